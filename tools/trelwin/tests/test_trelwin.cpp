// The program trelwin as a user runs it: the build's program over the data
// files scripts/install puts under the test's root, run as (mapped) root in
// the test's private namespaces; and its own steps in this process with
// test commands of their own, for the exit statuses a command's result and
// a feature gate give.
#include "exit_status.h"
#include "trelwin.h"

#include "morix/optionstate.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/testing/source_tree.h"

#include "bksim/control.h"
#include "flash_family_hosts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <pty.h>
#include <span>
#include <sstream>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- the second pass, standing in --------------------------------------------

// What the stand-in second pass does: the library's own, or a command whose
// feature gate refused it (with this parse result), or a refusal without a
// status of its own.
enum class SecondPass { library, gate_refused, refused_without_status };
SecondPass g_second_pass = SecondPass::library;
int g_gate_parse_result = 0;

}  // namespace

extern "C" int __real_SecondPassParseArg(void);
extern "C" int __wrap_SecondPassParseArg(void) {
    switch (g_second_pass) {
    case SecondPass::library: break;
    case SecondPass::gate_refused: bOptionEnable = 0; return g_gate_parse_result;
    case SecondPass::refused_without_status: bParseErr = 1; return 0;
    }
    return __real_SecondPassParseArg();
}

namespace {

using brenik::testing::ChildResult;

const char* const kFolder = "/opt/Brenik_Corporation/VardonpanelCLI";

// The tool core's start loads the SNIA library, which loads the vendor
// libraries the host's registry names: the registry fixture stands in for it
// (it names the built FC library) for every program the test runs.
class WithRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(brenik::testing::snia::mount_fixture(), ""); }
};

// The data files of a fresh installation under the test's root.
class Program : public WithRegistryFixture {
public:
    void SetUp() override {
        WithRegistryFixture::SetUp();
        const ChildResult installed = run_program(
            {"/bin/bash", brenik::testing::source_path("scripts/install"), brenik::paths::root()},
            {{"BRENIK_BUILD", BRENIK_BUILD_DIR}});
        ASSERT_EQ(installed.exit_code, 0) << installed.stdout_text << installed.stderr_text;
        for (const char* file : {"trelwin", "libmorix.so", "libbksdm.so", "adapters_adapter_provider.properties",
                                 "dornix.properties", "kelvo-exitcodes.txt"})
            ASSERT_TRUE(brenik::files::read_file(in_folder(file)).has_value()) << file;
    }

    static std::string in_folder(const std::string& file) {
        return brenik::paths::resolve(std::string(kFolder) + "/" + file);
    }

    // Runs a program in the test's root; `prepare` runs in the child first.
    static ChildResult run_program(std::vector<std::string> args, const brenik::testing::Environment& env = {},
                                   const std::function<std::string()>& prepare = {}) {
        return brenik::testing::run_program(std::move(args), env, [&]() -> std::string {
            if (::chdir(brenik::paths::root().c_str()) != 0) return std::string("chdir: ") + std::strerror(errno);
            return prepare ? prepare() : std::string();
        });
    }
    static ChildResult trelwin(std::vector<std::string> args, const std::function<std::string()>& prepare = {}) {
        args.insert(args.begin(), TRELWIN_PATH);
        return run_program(std::move(args), {}, prepare);
    }
};

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> output;  // standard output, exactly
    std::string contains = "";          // or a part of it
};

TEST_F(Program, RunsAndTheirExitStatus) {
    const std::string disabled = "Option is currently disabled!\n";
    const std::vector<RunCase> cases = {
        {"output without its file", {"-o"}, 134, "Option requires additional input(s)!\n"},
        {"missing options file", {"-f", "missing"}, 1, "Unable to open file 'missing' for reading!\n"},
        {"only global switches: discovery", {"--force"}, 0, {}, "Found Brenik HBA - instance (0)"},
        {"no arguments", {}, 0, disabled},
        {"INT", {"INT"}, 0, disabled},
        {"unknown word", {"nosuchword"}, 137, "Unsupported command line option!\n"},
        {"help with XML", {"-x", "-h"}, 0, "Online help is not available with XML output!\n"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = trelwin(c.args);
        EXPECT_EQ(result.exit_code, c.status) << result.stderr_text;
        if (c.output) {
            EXPECT_EQ(result.stdout_text, *c.output);
        }
        EXPECT_NE(result.stdout_text.find(c.contains), std::string::npos) << result.stdout_text;
    }
}

// ---- help and usage screens ---------------------------------------------------------

std::string banner_line() { return "Copyright (c) Brenik. All rights reserved.\n"; }

TEST_F(Program, HelpShowsTheInstalledHelpFile) {
    const std::optional<std::string> help_file = brenik::files::read_file(in_folder("fc_contents.dat"));
    ASSERT_TRUE(help_file.has_value());
    const ChildResult result = trelwin({"-h"});
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_GE(result.stdout_text.size(), help_file->size());
    EXPECT_NE(result.stdout_text.find(banner_line()), std::string::npos);
    EXPECT_EQ(result.stdout_text.substr(result.stdout_text.size() - help_file->size()), *help_file);
    // The help file holds every command's forms as its screen shows them.
    EXPECT_NE(help_file->find("trelwin -vp <hba instance>|<hba wwpn> create <hex value>\n"), std::string::npos);
}

TEST_F(Program, HelpAndRefusalsShowTheCommandsScreen) {
    ChildResult result = trelwin({"-vp", "-h"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.stdout_text.find(banner_line()), std::string::npos);
    EXPECT_NE(result.stdout_text.find("NPIV Virtual Ports\n\nUSAGE:\ntrelwin -vp "), std::string::npos) << result.stdout_text;
    EXPECT_EQ(result.stdout_text.find("Command line help"), std::string::npos);

    result = trelwin({"-vp", "0", "create", "02"});
    EXPECT_EQ(result.exit_code, 255);
    const std::string refusal = "Current hexadecimal value is reserved for the physical HBA (02)!\n";
    EXPECT_EQ(result.stdout_text.rfind(refusal, 0), 0u) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("trelwin -vp <hba instance>|<hba wwpn> create auto [<count>]"), std::string::npos);

}

TEST_F(Program, OutputFileTakesTheConsoleTextAppended) {
    // A relative name, like every path of the program, is taken under the
    // root that BRENIK_ROOT names.
    const std::string out = brenik::paths::resolve("/out.txt");
    ASSERT_TRUE(brenik::files::write_atomic(out, std::string_view("before\n")));
    const ChildResult result = trelwin({"-o", "out.txt", "nosuchword"});
    EXPECT_EQ(result.exit_code, 137);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(brenik::files::read_file(out).value_or(""), "before\nUnsupported command line option!\n");
}

TEST_F(Program, FileNamesThatWouldBeCutAreRefused) {
    const std::string options(260, 'f');
    const ChildResult read = trelwin({"-f", options});
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.stdout_text, ("Unable to open file '" + options + "' for reading!").substr(0, 255) + "\n");

    const std::string output(256, 'o');
    const ChildResult written = trelwin({"-o", output, "nosuchword"});
    EXPECT_EQ(written.exit_code, 1);
    EXPECT_EQ(written.stdout_text, ("Unable to open file '" + output + "' for writing!").substr(0, 255) + "\n");
    for (const std::string& cut : {output, output.substr(0, 255)})
        EXPECT_FALSE(brenik::files::read_file(brenik::paths::resolve("/" + cut)).has_value());
}

// Another user: this process's user namespace seen from a new one in which
// its user id is not 0.
std::string as_another_user() {
    const uid_t outer = ::geteuid();
    if (::unshare(CLONE_NEWUSER) != 0) return std::string("unshare: ") + std::strerror(errno);
    const std::string map = "4242 " + std::to_string(outer) + " 1\n";
    const int fd = ::open("/proc/self/uid_map", O_WRONLY);
    if (fd < 0) return std::string("uid_map: ") + std::strerror(errno);
    const bool mapped = ::write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
    ::close(fd);
    if (!mapped || ::getuid() != 4242) return "the uid map was not taken";
    return {};
}

TEST_F(Program, AnotherUserIsRefusedAtTheStart) {
    const ChildResult result = trelwin({"--force"}, as_another_user);
    if (result.exit_code == 126) {
        if (std::getenv("CI") != nullptr) FAIL() << result.stderr_text;
        GTEST_SKIP() << result.stderr_text;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.stderr_text.find("Error: You must be root to use this program.\n"), std::string::npos)
        << result.stderr_text;
}

TEST_F(Program, RunsOnTheSharedLibrary) {
    const ChildResult result = run_program({"/usr/bin/ldd", TRELWIN_PATH});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("libmorix.so => "), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("libbksdm.so => "), std::string::npos) << result.stdout_text;
}

// ---- the program's steps with test commands ------------------------------------

int g_row_result = 0;
int row() { return g_row_result; }
// A command the first pass alone selects: its flag is a global switch's.
const trelwin::CommandRow kTestRows[] = {{&bEnablePelko, CLI_NO_OPERATION, row}};

int run_steps(std::vector<std::string> args, std::span<const trelwin::CommandRow> rows = kTestRows) {
    args.insert(args.begin(), "trelwin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return trelwin::run(static_cast<int>(args.size()), argv.data(), rows);
}

using ExitStatus = WithRegistryFixture;

TEST_F(ExitStatus, ResultsAboveTheOwnStatusesEndWith255) {
    struct Case {
        int result;
        int status;
    };
    for (const Case c : {Case{0, 0}, Case{134, 134}, Case{254, 254}, Case{255, 255}, Case{282, 255}, Case{-1, 255},
                         Case{0x20000001, 255}, Case{INT_MIN, 255}}) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(trelwin::exit_status(c.result), c.status);
        // Through the program: the command's result is the run's.
        const ChildResult run = brenik::testing::run_in_child([&] {
            g_row_result = c.result;
            return run_steps({"-plk"});
        });
        EXPECT_EQ(run.exit_code, c.status) << run.stderr_text;
    }
}

struct GateCase {
    const char* name;
    SecondPass second_pass;
    std::vector<std::string> args;
    int parse_result;
    int status;
    std::string output;
};

TEST_F(ExitStatus, RefusalsAreNoSuccess) {
    const std::string disabled = "Option is currently disabled!\n";
    const std::vector<GateCase> cases = {
        {"a command its gate refused", SecondPass::gate_refused, {"-cmd"}, 0, 136, disabled},
        {"a refused gate keeps a parse result", SecondPass::gate_refused, {"-cmd"}, 5, 5, disabled},
        {"menu mode", SecondPass::gate_refused, {"int"}, 0, 0, disabled},
        {"a refusal without a status", SecondPass::refused_without_status, {"-cmd"}, 0, 135, ""},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult run = brenik::testing::run_in_child([&] {
            g_second_pass = c.second_pass;
            g_gate_parse_result = c.parse_result;
            return run_steps(c.args);
        });
        EXPECT_EQ(run.exit_code, c.status) << run.stderr_text;
        EXPECT_EQ(run.stdout_text, c.output);
    }
}

}  // namespace

namespace {

// ---- the commands over the built-in host ------------------------------------------

// The port names of the built-in host's FC functions, except those of the
// converged adapter (its FCoE functions have their own views).
std::vector<std::string> fc_port_names() {
    std::vector<std::string> names;
    const nlohmann::json host = nlohmann::json::parse(bksim::builtin_description());
    for (const auto& adapter : host["adapters"]) {
        if (adapter.contains("nic_adapter")) continue;
        for (const auto& function : adapter["functions"])
            for (const auto& port : function.value("ports", nlohmann::json::array()))
                names.push_back(port["wwpn"].get<std::string>());
    }
    return names;
}

// The value of a "Label : value" line of a display, or none.
std::optional<std::string> labelled(const std::string& text, const std::string& label) {
    const std::size_t at = text.find("\n" + label + " ");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t colon = text.find(": ", at);
    const std::size_t end = text.find('\n', colon);
    return text.substr(colon + 2, end - colon - 2);
}

TEST_F(Program, GeneralInformationOfEveryPort) {
    const ChildResult result = trelwin({"-i"});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::vector<std::string> names = fc_port_names();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_NE(result.stdout_text.find("Port Name                      : " + name), std::string::npos) << name;
    EXPECT_NE(result.stdout_text.find("HBA Model                      : BK2772-32G"), std::string::npos);
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shown;  // texts the output holds
};

const std::string kFirstPort = "HBA 0 (BK2772-32G)";

// Each command line in a new process: its exit status and texts.
void run_command_cases(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = Program::trelwin(c.args);
        EXPECT_EQ(result.exit_code, c.status) << result.stdout_text.substr(0, 4000) << result.stderr_text;
        for (const std::string& text : c.shown) EXPECT_NE(result.stdout_text.find(text), std::string::npos) << text;
    }
}

TEST_F(Program, CommandsOverTheBuiltInHost) {
    const std::vector<CommandCase> cases = {
        {"PCI functions of one port", {"-i", "0", "--pci"}, 0, {}},
        {"parameters of every port", {"-c"}, 0, {"Data Rate"}},
        {"parameters of one port", {"-c", "0"}, 0, {"Data Rate                      : 1 Gbps"}},
        {"targets", {"-t"}, 0, {"50:06:0e:80:12:34:56:01"}},
        // The port's last target has no LUN: the display's own status.
        {"LUNs of one port", {"-l", "0"}, 118, {"Namespace ID", "has no LUN(s)!"}},
        {"all information", {"-z"}, 0, {"Port Name                      : 21:00:00:1e:6b:61:04:12"}},
        {"host information", {"-g"}, 0, {"Host Name"}},
        {"exit codes", {"-ei"}, 0, {"136"}},
        {"version", {"-v"}, 0, {"Version "}},
        {"an instance beyond the range", {"-i", "129"}, 135, {"Unsupported command line option '129'!\n"}},
        {"a data rate beyond the table", {"-n", "0", "DR", "8"}, 255,
         {"Invalid input, data rate value must be from 0 to 7!\n"}},
        // The port is a 32 Gb one: 64 Gb is the engine's refusal.
        {"a rate the port lacks", {"-n", "0", "DR", "7"}, 60, {"Invalid HBA parameter setting for HBA 0 (DataRate=7)!"}},
        {"an unknown flash region", {"-b", "0", "-rg", "xyz", "f"}, 36, {"Unknown flash update region!\n"}},
        {"a missing image", {"-b", "0", "missing.bin"}, 1, {"Unable to open boot/multi-boot image file (missing.bin)!"}},
        {"a gated command with its key 0", {"-tp"}, 136, {"Option is currently disabled!\n"}},
    };
    run_command_cases(cases);
}

TEST_F(Program, XmlOutputIsOneDocument) {
    const ChildResult result = trelwin({"-x", "-i"});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string& xml = result.stdout_text;
    const std::size_t start = xml.find("<?xml");
    ASSERT_NE(start, std::string::npos) << xml;
    const std::size_t end = xml.rfind("</Brenik>");
    ASSERT_NE(end, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<?xml", start + 1), std::string::npos);
    // Elements open and close in pairs.
    std::size_t opened = 0;
    std::size_t closed = 0;
    for (std::size_t at = xml.find('<', start); at != std::string::npos; at = xml.find('<', at + 1)) {
        if (xml.compare(at, 2, "<?") == 0) continue;
        const std::size_t close = xml.find('>', at);
        ASSERT_NE(close, std::string::npos);
        if (xml[at + 1] == '/')
            ++closed;
        else if (xml[close - 1] != '/')
            ++opened;
    }
    EXPECT_EQ(opened, closed) << xml;
}

TEST_F(Program, ParametersAndNvramSaveReachTheAdapter) {
    const ChildResult changed = trelwin({"-n", "0", "DR", "2"});
    EXPECT_EQ(changed.exit_code, 0) << changed.stdout_text.substr(0, 4000);
    // A new process reads the port's NVRAM afresh.
    const ChildResult shown = trelwin({"-c", "0"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(labelled(shown.stdout_text, "Data Rate").value_or("none"), "Auto");

    const ChildResult saved = trelwin({"-r", "0", "save", "n.bin"});
    EXPECT_EQ(saved.exit_code, 0) << saved.stdout_text.substr(0, 4000);
    EXPECT_NE(saved.stdout_text.find("HBA Parameters saved successfully (HBA 0 - n.dat)."), std::string::npos);
    EXPECT_TRUE(brenik::files::read_file(brenik::paths::resolve("/n.dat")).has_value());
    EXPECT_FALSE(brenik::files::read_file(brenik::paths::resolve("/n.bin")).has_value());
}

// The console text of the case `index` of a run of rows.
std::string console_file(std::size_t index) { return "row-" + std::to_string(index) + ".txt"; }

// Every case's command line in one process, one run after another, through
// the program's own steps and command table: each run's exit status, and
// the texts in its console text (which "-o" puts into a file of its own).
// With a keyboard the runs are on the virtual clock, which moves whenever
// the process's thread sleeps on it, and standard input is a pipe that
// receives `keys` before each run (nothing: no key is ever waiting).
struct Keyboard {
    std::string keys;
};
void run_rows_in_one_process(const std::vector<CommandCase>& cases, const std::optional<Keyboard>& keyboard = {}) {
    const std::string statuses = brenik::paths::resolve("/row-statuses.txt");
    // A console loop that never ends fails the test rather than blocking it.
    const ChildResult run = brenik::testing::run_in_child_within([&] {
        if (::chdir(brenik::paths::root().c_str()) != 0) return 126;
        int keys[2] = {-1, -1};
        std::optional<brenik::testing::ClockFollower> clock;
        if (keyboard) {
            if (::pipe(keys) != 0 || ::dup2(keys[0], STDIN_FILENO) < 0) return 126;
            brenik::timeseam::enable_virtual();
            clock.emplace();
        }
        std::string results;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (keyboard && !keyboard->keys.empty() &&
                ::write(keys[1], keyboard->keys.data(), keyboard->keys.size()) < 0)
                return 126;
            std::vector<std::string> args = {"-o", console_file(i)};
            std::filesystem::remove(console_file(i));
            args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
            results += std::to_string(run_steps(std::move(args), trelwin::commands())) + "\n";
        }
        return brenik::files::write_atomic(statuses, results) ? 0 : 1;
    }, brenik::testing::kClockGuard);
    ASSERT_FALSE(run.hung);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text.substr(0, 4000);
    std::istringstream results(brenik::files::read_file(statuses).value_or(""));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CommandCase& c = cases[i];
        SCOPED_TRACE(c.name);
        int status = -1;
        ASSERT_TRUE(results >> status);
        const std::string console = brenik::files::read_file(brenik::paths::resolve("/" + console_file(i))).value_or("");
        EXPECT_EQ(status, c.status) << console.substr(0, 4000);
        for (const std::string& text : c.shown) EXPECT_NE(console.find(text), std::string::npos) << text;
    }
}

// Every row of the command table over the built-in host: the command's
// status and text are its engine operation's (for this host's first port
// many are the engine's refusals), and what an operation writes is there.
TEST_F(Program, InformationRowsReachTheirEngineOperations) {
    run_rows_in_one_process({
        {"VPD of one port", {"-i", "0", "vpd"}, 0, {}},
        {"flash components of one port", {"-i", "0", "flash"}, 0, {}},
        {"DMI general information", {"-dm", "0", "gen"}, 0, {}},
        {"DMI details", {"-dm", "0", "det"}, 0, {}},
        {"DMI save", {"-dm", "0", "save", "sfp.txt"}, 0, {}},
        {"firmware dump", {"-fwdump", "0", "dump"}, 255, {}},
        {"firmware dump as text", {"-fwdump", "0", "dump.txt", "--type", "txt"}, 255, {}},
        {"temperature", {"-tr", "0", "--info"}, 0, {}},
        {"MPI dump trigger", {"-mpidump", "0", "--trigger"}, 255,
         {"Unable to force mpi firmware dump command to " + kFirstPort}},
        {"MPI dump save", {"-mpidump", "0", "--save", "mpi.bin"}, 255,
         {"Failed to retrieve MPI firmware dump of " + kFirstPort + "!"}},
        {"serdes parameters", {"-sd", "0"}, 255, {"Unable to read serdes parameter of adapter instance 0"}},
        // No transceiver in the port: the check's own result (above the
        // program's statuses).
        {"SFP modules of one port", {"-i", "0", "sfp"}, 255, {"Optics SFP Transceiver Status  : SFP Not Present"}},
        {"FCE trace", {"-fcetrace", "0", "fce.bin"}, 0,
         {"FCE trace of HBA instance 0 (BK2772-32G) has been saved successfully as fce.bin"}},
        {"personality", {"-pc", "0", "--info"}, 121, {"Operation is not supported with current " + kFirstPort + "!"}},
    });
    EXPECT_TRUE(brenik::files::read_file(brenik::paths::resolve("/sfp.txt")).has_value());
    EXPECT_TRUE(brenik::files::read_file(brenik::paths::resolve("/fce.bin")).has_value());
}

TEST_F(Program, NvramAndBootRowsReachTheirEngineOperations) {
    run_rows_in_one_process({
        {"parameter defaults", {"-n", "0", "default"}, 10, {kFirstPort + " subsystem vendor/device id mismatched!"}},
        {"an OEM template", {"-n", "0", "yrm"}, 61, {"Operation is not supported with current " + kFirstPort + "!"}},
        {"NVRAM save", {"-r", "0", "save", "nv.bin"}, 0, {"HBA Parameters saved successfully (HBA 0 - nv.dat)."}},
        {"raw NVRAM load", {"-r", "0", "nv.dat"}, 0, {}},
        {"global NVRAM", {"-gnvl", "0", "nv.dat"}, 5, {"Update aborted (Invalid file)."}},
        {"adapter alias", {"-ha", "0", "boardalias"}, 3, {"Failed to update alias of HBA WWNN 20:00:00:1e:6b:61:04:12!"}},
        {"port alias", {"-pa", "0", "portalias"}, 1, {"Failed to update alias of HBA WWPN 21:00:00:1e:6b:61:04:12!"}},
        // Without an alias file the displays name no alias.
        {"alias display", {"-ha", "0", "info"}, 0, {"HBA alias 20:00:00:1e:6b:61:04:12 is \n"}},
        {"port alias display", {"-pa", "0", "view"}, 0, {"HBA port alias 21:00:00:1e:6b:61:04:12 is \n"}},
        {"boot view", {"-e", "0", "view"}, 0, {}},
        {"boot enable", {"-e", "0", "Enable"}, 0, {}},
    });
}

TEST_F(Program, FlashAndTableRowsReachTheirEngineOperations) {
    ASSERT_TRUE(brenik::files::write_atomic(
        in_folder("dornix.properties"),
        std::string_view("node.hba.utility.fwtable.enable=1\nnode.hba.nvram.program.enable=1\n")));
    ASSERT_TRUE(brenik::files::write_atomic(brenik::paths::resolve("/global.dat"), std::string_view("nvram")));
    run_rows_in_one_process({
        {"flash save", {"-b", "0", "save", "flash.bin"}, 7, {"Flash save option is unsupported with this " + kFirstPort + "!"}},
        {"serdes table version", {"-sp", "0", "/version"}, 37, {}},
        {"serdes table save", {"-sp", "0", "save", "serdes"}, 36, {"Failed to save FC board config table of HBA 0"}},
        {"preload table version", {"-u", "0", "/version"}, 37,
         {"Unable to query fw preload area version of HBA instance 0"}},
        {"preload table save", {"-u", "0", "save", "fwt"}, 37, {"Unable to save firmware preload settings of HBA 0 to fwt.dat!"}},
        {"preload table load", {"-u", "0", "fwt.dat"}, 1, {"Unable to open file 'fwt.dat' for reading!"}},
        {"multi-boot version of the adapter", {"-mbiv", "0", "--mbi"}, 37, {"Unable to read MBI version of HBA instance 0"}},
        {"multi-boot version of an image", {"-mbiv", "0", "missing.bin"}, 1,
         {"Unable to read multiboot version from image file missing.bin"}},
        {"CRBInit version", {"-mbiv", "0", "--crbinit"}, 0, {}},
        {"family firmware version", {"-mbiv", "0", "--ffv"}, 37, {"Unable to read FFV version of HBA instance 0"}},
        {"board configuration version", {"-pcl", "0", "/version"}, 8,
         {"Unable to read DUV board cfg version of HBA instance 0"}},
        // The installation has no flash version file.
        // One port compares the versions first: a file it cannot read has
        // none newer than the adapter's.
        {"board configuration load", {"-pcl", "0", "duv.dat"}, 213,
         {"Update not needed. HBA 0 (BK2772-32G) already has latest version."}},
        {"board configuration load on every port", {"-pcl", "all", "duv.dat"}, 1,
         {"Unable to open file 'duv.dat' for reading!"}},
        {"flash version file update", {"-b", "0", "-op", "0"}, 255, {"flashcfg.properties' for reading!"}},
        {"flash version file update of every port", {"-b", "all", "-op", "0"}, 255, {"flashcfg.properties' for reading!"}},
        // The port's subsystem ids have no NVRAM definition file of their own.
        {"NVRAM programming", {"-pn", "0", "SN", "abc1234b00017"}, 84, {"Failed to program HBA parameters (HBA 0)!"}},
        {"serdes table load", {"-sp", "0", "serdes.dat"}, 1, {"Cannot open default/template file!"}},
        {"personality change", {"-pc", "0", "--type", "fc"}, 121,
         {"Operation is not supported with current " + kFirstPort + "!"}},
        {"forced NVRAM load", {"--force", "-r", "0", "missing.dat"}, 1, {"Unable to open NVRAM file (missing.dat)!"}},
        {"Varnick version", {"-mbiv", "0", "--varnick"}, 0, {}},
        {"a command no engine function serves", {"-mbiv", "0"}, 137, {"Unsupported command line option!\n"}},
        {"a flash form without its image", {"-b", "0", "-gnvl", "global.dat", "x"}, 137,
         {"Unsupported command line option!\n"}},
    });
}

// The program over the host of `host_file` on the virtual clock: the clock
// moves to the next deadline whenever the program sleeps on it (the flash
// updates pause between their steps), so no real time passes.
ChildResult trelwin_on_the_clock(const std::vector<std::string>& args, const std::string& host_file) {
    namespace ts = brenik::timeseam;
    ts::enable_virtual();
    brenik::testing::Child program([&]() -> int {
        if (::chdir(brenik::paths::root().c_str()) != 0 || ::setenv("BRENIK_SIM_HOST", host_file.c_str(), 1) != 0)
            return 126;
        std::vector<char*> argv{const_cast<char*>(TRELWIN_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TRELWIN_PATH, argv.data());
        return 127;
    });
    const int pid = program.pid();
    // Looks again at short real intervals, since the program's end is no
    // event of the clock.
    constexpr std::chrono::milliseconds kLook{20};
    while (!brenik::testing::process_ends_within(pid, std::chrono::milliseconds{0}))
        if (ts::wait_for_clock_event([&] { return ts::process_asleep(pid) && ts::periodic_threads_asleep(); }, kLook))
            ts::advance_to_next_deadline();
    ts::forget_process(pid);
    return program.wait();
}

// A board whose flash takes an image: the Pelko board of the flash family
// hosts, listed enabled for the engine; the image of the flash image
// builders' preset for it.
TEST_F(Program, FlashUpdateReachesTheBoard) {
    const char* const serial = "FLASHCLI1";
    famhost::Family13Spec spec;
    spec.serial = serial;
    spec.hosts = {1};
    spec.device_id = famhost::kFamily13PelkoDevice;
    nlohmann::json adapter = famhost::family13_adapter(spec);
    adapter["update_capabilities"] = 0;  // no online update: the image is written at once
    const std::string host = bktest::host(nlohmann::json::array({adapter})).dump();
    const std::string host_file = brenik::paths::resolve("/flash-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(host_file, host));

    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    char listed[64];
    std::snprintf(listed, sizeof listed, "0x%04X,0x%04X,0x%04X,Flashed board,TRUE\n", preset.subsystem_device,
                  preset.subsystem_vendor, preset.device_id);
    ASSERT_TRUE(brenik::files::write_atomic(in_folder("adapters_adapter_provider.properties"), std::string(listed)));
    const flashfix::Bytes image = flashfix::family_image(preset);
    ASSERT_TRUE(brenik::files::write_atomic(
        brenik::paths::resolve("/image.bin"),
        std::string_view(reinterpret_cast<const char*>(image.data()), image.size())));

    const flashfix::Bytes& firmware = preset.components[flashfix::region_index(preset, famhost::kF13Firmware.code)];
    const auto board_firmware = [&] {
        bksim::use_description(host);
        std::vector<std::uint8_t> held = bksim::flash_read(serial, famhost::kF13Firmware.start, firmware.size());
        bksim::use_default_description();
        return held;
    };
    ASSERT_NE(board_firmware(), firmware);

    const ChildResult flashed = trelwin_on_the_clock({"-b", "0", "image.bin"}, host_file);
    EXPECT_EQ(flashed.exit_code, 0) << flashed.stdout_text.substr(0, 4000) << flashed.stderr_text;
    EXPECT_NE(flashed.stdout_text.find("Flash update complete. Changes have been saved to adapter."), std::string::npos);
    // Another process reads the board's flash: the image's firmware is there.
    EXPECT_EQ(board_firmware(), firmware);
}

TEST_F(Program, GatedCommandRunsWithItsKeyOn) {
    const std::string config = in_folder("dornix.properties");
    ASSERT_TRUE(brenik::files::write_atomic(config, std::string_view("node.agent.fabric.scanning.enable=1\n")));
    const ChildResult result = trelwin({"-tp"});
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text.substr(0, 4000);
    EXPECT_EQ(result.stdout_text.find("Option is currently disabled!"), std::string::npos);
}

// ---- EDif configuration requests ------------------------------------------------

constexpr const char* kEdifFolder = "/etc/swanctl/conf.d";
constexpr const char* kTypedSecret = "Kp9-unique-typed-secret";
constexpr int kUpdatedNotReloaded = 201;

class EdifProgram : public Program {
public:
    void SetUp() override {
        Program::SetUp();
        ASSERT_TRUE(brenik::files::write_atomic(
            in_folder("dornix.properties"),
            "node.agent.edif.config.path=" + std::string(kEdifFolder) + "\nnode.app.messages.trace.enable=1\n"));
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve(kEdifFolder), false));
        const auto sample =
            brenik::files::read_file(brenik::testing::source_path("morix/edif/tests/data/auth-els-full.conf"));
        ASSERT_TRUE(sample.has_value());
        ASSERT_TRUE(brenik::files::write_atomic(config_file(), *sample));
    }

    static std::string config_file() { return brenik::paths::resolve(std::string(kEdifFolder) + "/auth-els.conf"); }
    static std::string config() { return brenik::files::read_file(config_file()).value_or("<no file>"); }

    // The program with standard input read from `input`.
    static ChildResult with_input(std::vector<std::string> args, const std::string& input) {
        const std::string file = brenik::paths::resolve("/stdin.txt");
        EXPECT_TRUE(brenik::files::write_atomic(file, input));
        return trelwin(std::move(args), [file]() -> std::string {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) return "stdin";
            ::close(fd);
            return {};
        });
    }

    // Files under the root other than the configuration, the input and the
    // installed programs that hold `text`.
    static std::vector<std::string> files_holding(const std::string& text) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(brenik::paths::root())) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path == config_file() || path.ends_with("/stdin.txt") ||
                path.ends_with(".so") || path.ends_with("/trelwin") || entry.file_size() > (8u << 20))
                continue;
            if (brenik::files::read_file(path).value_or("").find(text) != std::string::npos) found.push_back(path);
        }
        return found;
    }
};

TEST_F(EdifProgram, EachRequestRunsItsCommand) {
    const std::string wwpn = "21:00:00:24:ff:7a:1b:09";
    struct EdifCase {
        const char* name;
        std::vector<std::string> args;
        std::string shown;     // in standard output
        std::string in_file;   // in the configuration afterwards ("" none)
        std::string gone = ""; // no longer in it
    };
    const std::vector<EdifCase> cases = {
        {"list a whole group", {"-ec", "--list", "auth", "all"}, "load", ""},
        {"list one key", {"-ec", "--list", "rekey", "-rekeytime"}, "28800", ""},
        {"set", {"-ec", "--set", "rekey", "-reauthtime", "90000"}, "", "reauth_time = 90000"},
        {"add a remote port", {"-ec", "--add", "-wwpn", wwpn}, "", wwpn},
        {"delete a remote port", {"-ec", "--del", "remote_1", "21:00:00:24:ff:7a:1b:01"}, "", "remote_4",
         "21:00:00:24:ff:7a:1b:01"},
        {"add a shared secret", {"-ec", "--add", "sharedsecret", "-secretkey", "x"}, "", "shared_secret"},
    };
    for (const EdifCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = trelwin(c.args);
        const std::string text = config();
        EXPECT_NE(result.stdout_text.find(c.shown), std::string::npos) << result.stdout_text;
        EXPECT_NE(text.find(c.in_file), std::string::npos) << result.stdout_text << text;
        if (!c.gone.empty()) {
            EXPECT_EQ(text.find(c.gone), std::string::npos) << result.stdout_text << text;
        }
        // The planted secret never shows.
        EXPECT_EQ(result.stdout_text.find("S3cretPlanted"), std::string::npos);
    }
    const ChildResult listed = trelwin({"-ec", "--list", "auth", "all"});
    EXPECT_EQ(listed.exit_code, 0) << listed.stdout_text;
}

TEST_F(EdifProgram, SecretFromAPipeReachesOnlyTheFile) {
    const ChildResult result =
        with_input({"-ec", "--set", "sharedsecret", "-secretkey", "-"}, std::string(kTypedSecret) + "\n");
    EXPECT_NE(config().find("shared_secret = " + std::string(kTypedSecret)), std::string::npos)
        << result.stdout_text << config();
    EXPECT_EQ(result.stdout_text.find(kTypedSecret), std::string::npos);
    EXPECT_EQ(result.stderr_text.find(kTypedSecret), std::string::npos);
    EXPECT_EQ(files_holding(kTypedSecret), std::vector<std::string>{});
}

TEST_F(EdifProgram, RefusedSecretsLeaveTheFileAsItWas) {
    const std::string before = config();
    for (const std::string& input : {std::string("\n"), std::string(1 << 20, 'm')}) {
        const ChildResult result = with_input({"-ec", "--set", "sharedsecret", "-secretkey", "-"}, input);
        EXPECT_EQ(result.exit_code, 225);
        // The refusal, then the command's usage screen.
        EXPECT_EQ(result.stdout_text.rfind("Invalid command line input!\n", 0), 0u) << result.stdout_text;
        EXPECT_NE(result.stdout_text.find("trelwin -ec <command>"), std::string::npos);
        EXPECT_EQ(config(), before);
    }
}

TEST_F(EdifProgram, SecretTypedOnATerminal) {
    struct TypedCase {
        const char* name;
        std::string keys;
        int status;
        std::string stored;  // "" none
        std::string masks;   // what the prompt showed after its text
    };
    const std::vector<TypedCase> cases = {
        // The file is updated; the command's own status says the IPsec
        // service was not reloaded.
        {"typed", "ab\bc-typed-99\n", kUpdatedNotReloaded, "ac-typed-99", "**\b \b**********\n"},
        {"empty", "\n", 225, "", "\n"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = config();
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios keys{};
        ASSERT_EQ(::tcgetattr(slave, &keys), 0);
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &keys), 0);
        ASSERT_EQ(::write(master, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        const ChildResult result = trelwin({"-ec", "--set", "sharedsecret", "-secretkey", "-"}, [slave]() -> std::string {
            if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0 || ::dup2(slave, STDIN_FILENO) < 0) return "tty";
            return {};
        });
        ::close(slave);
        ::close(master);
        EXPECT_EQ(result.exit_code, c.status) << result.stdout_text;
        const std::size_t prompt = result.stdout_text.find("Shared secret: ");
        ASSERT_NE(prompt, std::string::npos) << result.stdout_text;
        EXPECT_EQ(result.stdout_text.substr(prompt + 15, c.masks.size()), c.masks);
        if (c.stored.empty()) {
            EXPECT_EQ(config(), before);
        } else {
            EXPECT_NE(config().find("shared_secret = " + c.stored), std::string::npos) << config();
            EXPECT_EQ(result.stdout_text.find(c.stored), std::string::npos);
            EXPECT_EQ(files_holding(c.stored), std::vector<std::string>{});
        }
    }
}

// ---- targets, binding, link speed and virtual ports -----------------------------

TEST_F(Program, TargetAndVirtualPortRowsReachTheirEngineOperations) {
    run_command_cases({
        {"binding view", {"-p", "0", "view"}, 0, {}},
        // The built-in host keeps no persistent target data: the engine's
        // own status.
        {"automatic binding", {"-p", "0", "bind", "all"}, 114, {}},
        {"virtual ports listed", {"-vp", "0", "list", "all"}, 0, {"Virtual Port"}},
        {"a reserved virtual port byte", {"-vp", "0", "create", "02"}, 255,
         {"Current hexadecimal value is reserved for the physical HBA (02)!\n"}},
        {"speeds of all targets set", {"-q", "0", "-t", "8"}, 0, {}},
        // No persistent LUN data, and a driver without LUN names, on the
        // built-in host: the engine's own statuses.
        {"selective LUN view", {"-m", "0", "view"}, 114, {}},
        {"LUN names", {"-pl", "0", "--info"}, 120, {}},
        // The engine's own statuses on the built-in host: its port's last
        // target is offline (119), it keeps no persistent target or LUN data
        // (114; 117 nothing bound to remove), its driver has no LUN names
        // (120), no LUN QoS to save (108) and refuses the driver setting
        // (103).
        {"speeds shown", {"-q", "0"}, 119, {}},
        {"speeds shown, the targets named", {"-q", "0", "-t"}, 119, {}},
        {"speed of one target", {"-q", "0", "50:06:0e:80:12:34:56:01"}, 0, {}},
        {"bindings set", {"-p", "0", "50:06:0e:80:12:34:56:00", "50:06:0e:80:12:34:56:01", "010400", "5"}, 114, {}},
        {"binding removed", {"-p", "0", "remove", "50:06:0e:80:12:34:56:00"}, 117, {}},
        {"bindings removed", {"-p", "0", "remove", "all"}, 114, {}},
        {"every LUN selected", {"-m", "0", "select", "all"}, 114, {}},
        {"a target's LUNs unselected", {"-m", "0", "unselect", "50:06:0e:80:12:34:56:00", "50:06:0e:80:12:34:56:01"},
         114, {}},
        {"LUNs selected by list", {"-m", "0", "50:06:0e:80:12:34:56:00", "50:06:0e:80:12:34:56:01", "0", "1"}, 114, {}},
        {"one LUN's selection", {"-m", "0", "50:06:0e:80:12:34:56:00", "50:06:0e:80:12:34:56:01", "0", "view"}, 114, {}},
        {"LUN QoS shown", {"-lunqos", "0", "--info", "50:06:0e:80:12:34:56:01"}, 0, {}},
        {"LUN QoS saved", {"-lunqos", "0", "--save"}, 108, {}},
        {"requested LUN names", {"-pl", "0", "--info", "1", "0"}, 120, {}},
        {"a LUN name deleted", {"-pl", "0", "--del", "1", "0", "disk_a"}, 120, {}},
        {"driver features shown", {"-fg", "0", "view"}, 0, {}},
        {"driver features set", {"-fs", "0", "NO", "1"}, 103, {}},
        // No engine operation shows one virtual port's QoS.
    });
}

TEST_F(Program, QosRowsReachTheirEngineOperations) {
    ASSERT_TRUE(brenik::files::write_atomic(in_folder("dornix.properties"),
                                            std::string_view("node.hba.virtual.qos.enable=1\n")));
    run_command_cases({
        {"virtual fabric QoS shown", {"-qos", "0", "info", "--vf", "all"}, 0, {}},
        {"a virtual port's QoS shown", {"-qos", "0", "info", "--vp", "21:00:00:1e:6b:61:04:12"}, 137,
         {"Unsupported command line option!\n"}},
    });
}

// ---- beaconing, statistics and link status --------------------------------------

TEST_F(Program, BeaconAndCounterRowsReachTheirEngineOperations) {
    run_command_cases({
        // The built-in host's port has no beacon: the engine's own refusal.
        {"adapter LED switched", {"-a", "0"}, 243, {"Port beaconing is not supported with current HBA 0"}},
        {"adapter LED shown", {"-a", "0", "view"}, 243, {"Port beaconing is not supported with current HBA 0"}},
        {"statistics reset", {"-gs", "0", "--reset"}, 0, {}},
        {"link status reset", {"-ls", "0", "--reset"}, 0, {}},
        {"loopback test", {"-kl", "0", "TC", "2"}, 0, {"Diagnostics - Loopback Test Result"}},
        {"D-port information", {"-dport", "0", "--info"}, 0, {"DPort  : Disable"}},
    });
}

// ---- diagnostics and monitoring -------------------------------------------------

// The gated tests and the temperature monitor with their keys on.
class DiagnosticsProgram : public Program {
public:
    void SetUp() override {
        Program::SetUp();
        ASSERT_TRUE(brenik::files::write_atomic(in_folder("dornix.properties"),
                                                std::string_view("node.hba.diagnostics.fcping.enable=1\n"
                                                                 "node.hba.diagnostics.lcb.enable=1\n"
                                                                 "node.host.monitor.temperature.enable=1\n")));
    }
};

// Each test and setting reaches its engine operation: its status and text
// are the operation's over the built-in host's first port (many of them the
// engine's refusals for this port), and a setting shows in the next view.
TEST_F(DiagnosticsProgram, TestAndSettingRowsReachTheirEngineOperations) {
    const std::string port = "HBA 0 (BK2772-32G)";
    const std::string saved = "HBA Parameters update complete. Changes have been saved to HBA 0.";
    const std::string glenwick = "Failed to query Glenwick driver parameter setting!";
    const std::string fec_refused = "Enabling or disabling FEC setting is not allowed with " + port;
    run_rows_in_one_process(
        {
            {"loopback", {"-kl", "0", "TC", "2"}, 0,
             {"Diagnostics - Loopback Test Result", "Number of tests (1-65535): 2"}},
            {"read/write buffer", {"-kr", "0", "TC", "2"}, 0, {"Diagnostics Mode         : R/W Buffer"}},
            {"FC ping", {"-fcping", "0", "TC", "2"}, 0, {"Diagnostics Mode         : FC Ping"}},
            {"CT ping", {"-ctping", "0", "TC", "2"}, 0, {"Diagnostics Mode         : CT Ping"}},
            {"trace route", {"-ftr", "0", "TC", "2"}, 0, {"Diagnostics Mode         : CT FTR"}},
            {"ELS echo", {"-fcep", "0", "-C", "2"}, 0, {"Diagnostics Mode         : FC Ping ELS Echo"}},
            {"RDP", {"-rdp", "0", "--info"}, 0, {"Diagnostics Parameters Descriptor List Length: 192 Bytes"}},
            {"D-port option", {"-dport", "0", "--info"}, 0, {"DPort  : Disable"}},
            {"D-port enabled", {"-dport", "0", "--enable"}, 0, {saved}},
            {"D-port option enabled", {"-dport", "0", "--info"}, 0, {"DPort  : Enable"}},
            {"D-port test", {"-dport", "0", "--show"}, 98,
             {"Unable to start Diagnostics Port test on " + port + ". No valid SFP module detected!"}},
            {"D-port disabled", {"-dport", "0", "/disable"}, 0, {saved}},
            {"D-port option disabled", {"-dport", "0", "--info"}, 0, {"DPort  : Disable"}},
            {"switch-port beacon", {"-lcb", "0", "-BC", "on"}, 105,
             {"Failed to enable/disable switch port beacon from HBA 0 (BK2772-32G)"}},
            {"congestion check", {"-scm", "0", "--chk"}, 255,
             {"Congestion Management not available on connected fabric"}},
            {"congestion option", {"-scm", "0", "--config"}, 255,
             {"Port Name                      : 21:00:00:1e:6b:61:04:12"}},
            {"congestion status", {"-scm", "0", "--hba"}, 0,
             {"Node Name                      : 20:00:00:1e:6b:61:04:12"}},
            {"congestion enabled", {"-scm", "0", "--enable"}, 0, {saved}},
            {"congestion cleared", {"-scm", "0", "--clear"}, 120, {"Command aborted (Unsupported OS or driver)!"}},
            {"congestion disabled", {"-scm", "0", "--disable"}, 0, {saved}},
            {"congestion profile", {"-scm", "0", "--profile", "AC", "1"}, 120,
             {"Command aborted (Unsupported OS or driver)!"}},
            {"credit recovery information", {"-bbcr", "0", "--info"}, 37,
             {"Unable to read current BB CR of HBA 0 BK2772-32G"}},
            {"credit recovery enabled", {"-bbcr", "0", "--enable", "8"}, 37,
             {"Unable to update settings of HBA 0 BK2772-32G"}},
            {"credit recovery disabled", {"-bbcr", "0", "--disable", "8"}, 37,
             {"Unable to update settings of HBA 0 BK2772-32G"}},
            {"FEC information", {"-fec", "0", "--info"}, 37,
             {"Unable to read current FEC settings of HBA 0 BK2772-32G"}},
            {"FEC enabled", {"-fec", "0", "--enable"}, 255, {fec_refused}},
            {"FEC disabled", {"-fec", "0", "--disable"}, 255, {fec_refused}},
            {"FEC counters", {"-fec", "0", "--stats"}, 0, {"Received Correctable FEC Errors  :"}},
            {"FEC counters cleared", {"-fec", "0", "--clear"}, 0,
             {"FEC counters of " + port + " have been reset successfully"}},
            {"SAN management status", {"-ss", "0", "--info"}, 255, {glenwick}},
            {"SAN management enabled", {"-ss", "0", "--enable"}, 255, {glenwick}},
            {"SAN management disabled", {"-ss", "0", "--disable"}, 255, {glenwick}},
            // The forms for every adapter.
            {"FEC of every adapter", {"-fec", "all", "--info"}, 37,
             {"Unable to read current FEC settings of HBA 0", "Unable to read current FEC settings of HBA 2"}},
            {"FEC counters of every adapter", {"-fec", "all", "--clear"}, 0,
             {"FEC counters of " + port, "FEC counters of HBA 2 (BK2772-32G) have been reset successfully"}},
            {"credit recovery of every adapter", {"-bbcr", "all", "--info"}, 37,
             {"Unable to read current BB CR of HBA 2 BK2772-32G"}},
            {"SAN management of every adapter", {"-ss", "all", "--info"}, 255, {glenwick}},
            // The last port's status.
            {"congestion option of every port", {"-scm", "all", "--config"}, 121,
             {"Port Name                      : 21:00:00:1e:6b:61:04:12"}},
            {"an instance without a port", {"-scm", "9", "--hba"}, 8,
             {"Unable to locate the specified HBA (Instance 9)!"}},
        },
        Keyboard{});
}

// The console loops with a count end at it, their waits on the virtual
// clock (the statistics 5 seconds apart); without a count (0) they run
// until the abort key, the line feed, comes on standard input.
TEST_F(DiagnosticsProgram, ConsoleLoopsEndAtTheirCountOrTheAbortKey) {
    const std::string unsupported = "Command aborted (Unsupported OS or driver)!";
    run_rows_in_one_process(
        {
            {"statistics", {"-gs", "0", "AP", "3", "SR", "5"}, 0, {"22:13:20", "22:13:25", "22:13:30"}},
            {"link status", {"-ls", "0", "AP", "3", "SR", "5"}, 0, {"AutoPoll (AP): 3", "50:06:0e:80:12:34:56:01"}},
            {"temperature", {"-tm", "0", "AP", "3", "SR", "5"}, 0,
             {"HBA Board Thermal Temperature", "BKF2261A0412      45"}},
            {"congestion statistics", {"-scm", "0", "--stats", "AP", "3", "SR", "5"}, 120, {unsupported}},
            {"congestion target statistics", {"-scm", "0", "--tgtstats"}, 120, {unsupported}},
            {"credit recovery statistics", {"-bbcr", "0", "--stats", "AP", "3", "SR", "5"}, 0, {"HBA BBC Recovery"}},
        },
        Keyboard{});
    run_rows_in_one_process(
        {
            {"statistics without end", {"-gs", "0", "AP", "0", "SR", "5"}, 0, {"ENTER - Stop"}},
            {"link status without end", {"-ls", "0", "AP", "0", "SR", "5"}, 0, {"AutoPoll (AP): 0"}},
            {"temperature without end", {"-tm", "0", "AP", "0", "SR", "5"}, 0, {"HBA Board Thermal Temperature"}},
            {"temperature of every adapter", {"-tm", "all", "AP", "0", "SR", "5"}, 0, {"BK8362-CNA  BKC8031C0150"}},
            // Its period counts passes: 3602 of them, one an hour.
            {"bandwidth", {"-scm", "0", "--mon", "-P", "3600", "-I", "3600"}, 0, {}},
            {"target beacon", {"-tb", "0", "50:06:0e:80:12:34:56:01", "on"}, 0,
             {"50:06:0e:80:12:34:56:01    On - Active"}},
        },
        Keyboard{"\n"});
}

// ---- converged adapters, the FCoE engine and the transceiver EDC firmware ----------

// The built-in host's converged port is instance 4; its board carries no
// FCoE engine chip, so the FCoE engine's port list is empty.
TEST_F(Program, ConvergedRowsReachTheirEngineOperations) {
    run_rows_in_one_process({
        {"converged information", {"-cna", "4", "--geninfo"}, 0, {"BK8362-CNA"}},
        {"converged information of an FC port", {"-cna", "0", "--geninfo"}, 8,
         {"Adapter 0 (BK2772-32G) is not a Converged Network Adapter type!"}},
        {"TLVs", {"-cna", "4", "--tlv", "--detail"}, 0, {}},
        {"raw TLVs", {"-cna", "4", "--tlv", "--raw"}, 0, {}},
        {"FCF VLAN", {"-cna", "4", "--fcf", "--info"}, 0, {}},
        // Engine refusals of this board: the table families it lacks.
        {"DCB settings", {"-cna", "4", "--dcb", "--info"}, 37, {}},
        {"MPI table saved", {"-cna", "4", "--savecfg", "mpi.dat"}, 7, {"Option is unsupported with HBA 4 (BK8362-CNA)!"}},
        {"board configuration saved", {"-cna", "4", "--savebrdcfg", "brd.dat"}, 121,
         {"Unable to save current board config of HBA 4 (BK8362-CNA) to the specific file!"}},
        // No engine operation verifies a file.
        {"iSCSI parameters verified", {"-cna", "4", "--verifyiscsipara", "isc.dat"}, 137,
         {"Unsupported command line option!\n"}},
        {"FCoE engine information", {"-fcoe", "4", "--info"}, 8, {"Unable to locate the specified HBA (Instance 4)!"}},
        {"FCoE engine statistics without port", {"-fcoe", "4", "--mon", "--fc", "x"}, 137,
         {"Unsupported command line option!\n"}},
    });
}

TEST_F(Program, CommandWordsWithoutGrammarAreUnrecognised) {
    const ChildResult result = trelwin({"-nvme", "all", "--list"});
    EXPECT_EQ(result.exit_code, 137);
    // Without a command of its own it has no usage screen either.
    EXPECT_EQ(result.stdout_text, "Unsupported command line option!\n");
}

}  // namespace
