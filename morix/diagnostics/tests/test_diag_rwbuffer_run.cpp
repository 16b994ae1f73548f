// The command line's read/write buffer test over the simulated host: the
// entries' refusals in their order, the console loop on the creator's
// worker thread (the passes counted from the driver's call journal, the
// displays, the abort key on a pseudo-terminal, the XML report), the
// exclusion list emptied after the run, and a run's error count that starts
// afresh with each run.
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/diagrwbuffer.h"
#include "morix/osd.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/pty.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::Pty;
using namespace consoletest;
using Wwn = std::array<std::uint8_t, 8>;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
constexpr std::uint64_t kCbScsi = 30;

Wwn target_wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }

// Port 1 with `targets` SCSI targets (WWPN 50:..:n), port 2 with none.
json run_host(std::uint32_t targets) {
    json remotes = json::array();
    for (std::uint32_t n = 1; n <= targets; ++n) remotes.push_back(scsi_target(n));
    return adapter_host("RW1", {bktest::phys_port(kPort, {{"remote_ports", remotes}}), bktest::phys_port(kBarePort)});
}

SDMTarget& first_target() { return *vhtest::port(kPort).DeviceTargetList.Head; }

// The standard table as the command line leaves it for the test.
void use_settings(const char* count, const char* increment = "1", const char* size = "16") {
    InitializeUserDiagnosticsTable(2);
    AddUserDiagnosticsData("TC", count);
    AddUserDiagnosticsData("TI", increment);
    AddUserDiagnosticsData("DS", size);
    AddUserDiagnosticsData("DP", "5A");
}

// What a call answered, sent and showed.
struct Outcome {
    std::uint32_t result = 0;
    std::size_t buffer_commands = 0;  // callback 30
    std::string console;              // every console sink, in order
    std::vector<Argv> commands;

    bool shows(const std::string& text) const { return console.find(text) != std::string::npos; }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (std::size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++n;
        return n;
    }
};

Outcome run_captured(const std::function<std::uint32_t()>& call, bool xml = false) {
    Outcome out;
    CommandLog runner;
    bXmlOutPut = xml ? 1 : 0;
    const auto calls = bktest::journal_calls(kCbScsi, [&] {
        out.console = console_text([&] { out.result = call(); });
    });
    bXmlOutPut = 0;
    out.buffer_commands = calls.size();
    out.commands = runner.commands;
    return out;
}

// A run's process: a pseudo-terminal as standard input, the host loaded and
// the inventory built.
void on_run_host(std::uint32_t targets, const std::function<void(Pty&)>& body) {
    vhtest::on_view_host(run_host(targets), [&] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        body(pty);
    });
}

void exclude(std::initializer_list<Wwn> names) {
    std::uint32_t number = 0;
    for (const Wwn& name : names) ASSERT_EQ(AddDeviceToDisableList(name.data(), number++, 0), 0u);
}

// ---- the entries -----------------------------------------------------------------

enum class Entry { run_here, check, run_on_worker };

struct EntryCase {
    const char* name;
    Entry entry;
    bool bare;
    std::vector<std::uint32_t> excluded;  // target numbers; 9 names no target
    std::uint32_t result;
    const char* message;  // null: none shown
};

class ReadWriteBufferEntries : public ::testing::TestWithParam<EntryCase> {};

// Each refusal is shown and nothing is sent.
TEST_P(ReadWriteBufferEntries, Refusals) {
    const EntryCase c = GetParam();
    on_run_host(2, [&c](Pty&) {
        for (const std::uint32_t n : c.excluded) ASSERT_EQ(AddDeviceToDisableList(target_wwpn(n).data(), n, 0), 0u);
        SDMDevice* device = &vhtest::port(c.bare ? kBarePort : kPort);
        const auto call = [&]() -> std::uint32_t {
            switch (c.entry) {
            case Entry::run_here: return RunDiagnosticsReadWriteBufferTest(device);
            case Entry::check: return CheckExDevicesToRunDiagnostics(device);
            case Entry::run_on_worker: return RunDiagnosticsRwBufferTest(device);
            }
            return 0;
        };
        for (const bool xml : {false, true}) {
            SCOPED_TRACE(xml ? "xml" : "console");
            const Outcome out = run_captured(call, xml);
            EXPECT_EQ(out.result, c.result);
            EXPECT_EQ(out.buffer_commands, 0u);
            if (c.message == nullptr) {
                EXPECT_EQ(out.console, "");
            } else if (xml) {
                EXPECT_TRUE(out.shows("<Status> 1 </Status>")) << out.console;
                EXPECT_TRUE(out.shows("<ErrorMsg> " + std::string(c.message) + " </ErrorMsg>")) << out.console;
            } else {
                EXPECT_EQ(out.console, std::string(c.message) + "\n");
            }
        }
        // A refused command keeps the exclusions.
        EXPECT_EQ(CountDisableDiagDeviceList(), c.excluded.size());
    });
}

const std::string kMissing = "Specified target device (" + bktest::wwn(0x50, 9) + ") is missing!";

INSTANTIATE_TEST_SUITE_P(
    Gates, ReadWriteBufferEntries,
    ::testing::Values(
        EntryCase{
            "NoTargets", Entry::run_here, true, {}, 46, "Unable to find any target device. Diagnostics test aborted!"},
        EntryCase{"AllExcluded", Entry::run_here, false, {9, 9}, 45, "All devices are currently disabled!"},
        EntryCase{"CheckNoTargets",
                  Entry::check,
                  true,
                  {},
                  119,
                  "Unable to find any target device. Diagnostics test aborted!"},
        EntryCase{"CheckMissingName", Entry::check, false, {1, 9, 2}, 46, kMissing.c_str()},
        EntryCase{"CheckAllNamed",
                  Entry::check,
                  false,
                  {2, 1},
                  45,
                  "Unable to run R/W buffer test (No fabric attached devices)!"},
        EntryCase{"CheckAllNamedBeforeAMissingOne",
                  Entry::check,
                  false,
                  {1, 2, 9},
                  45,
                  "Unable to run R/W buffer test (No fabric attached devices)!"},
        EntryCase{"CheckOneNamed", Entry::check, false, {1}, 0, nullptr},
        EntryCase{"CheckNoneNamed", Entry::check, false, {}, 0, nullptr},
        EntryCase{"WorkerRefusedByTheCheck", Entry::run_on_worker, false, {9}, 46, kMissing.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWriteBufferEntries, NoAdapter) {
    on_run_host(1, [](Pty&) {
        for (const auto entry :
             {RunDiagnosticsReadWriteBufferTest, CheckExDevicesToRunDiagnostics, RunDiagnosticsRwBufferTest}) {
            const Outcome out = run_captured([entry] { return entry(nullptr); });
            EXPECT_EQ(out.result, 8u);
            EXPECT_EQ(out.console, "");
        }
    });
}

// ---- the console loop --------------------------------------------------------------

// The command runs the loop once, on the creator's worker: passes of the
// test count's cycles per target, the table after each; then the
// exclusion list is emptied.
TEST(ReadWriteBufferRun, OnTheWorkerOnce) {
    on_run_host(2, [](Pty&) {
        enable_tool_log();
        use_settings("3");
        exclude({target_wwpn(2)});
        std::atomic<pid_t> pass_thread{0};
        bksim::on_call(kPort, kCbScsi, 1, [&] { pass_thread.store(static_cast<pid_t>(::gettid())); });
        const Outcome out = run_captured([] { return RunDiagnosticsRwBufferTest(&vhtest::port(kPort)); });
        EXPECT_EQ(out.result, 0u);
        // Three passes of three cycles on the one target left.
        EXPECT_EQ(out.buffer_commands, 18u);
        EXPECT_NE(pass_thread.load(), 0);
        EXPECT_NE(pass_thread.load(), static_cast<pid_t>(::gettid()));
        EXPECT_EQ(out.count("Diagnostics Test Configuration"), 3u);
        EXPECT_EQ(out.count("01:0a:01           0          0          0          0          0 Success\n"), 3u);
        EXPECT_TRUE(out.shows("Number of Pass           : 3\n")) << out.console;
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        EXPECT_EQ(g_TotalRun, 3);
        EXPECT_EQ(g_DiagState.load(), 1);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
        EXPECT_EQ(g_SDMDisableDiagDeviceList, nullptr);
        EXPECT_TRUE(logged("StartAdapterDiagnosticsReadWriteBufferTest: Ascii Abort Key=10"));
        EXPECT_TRUE(logged("\n\nDiagReadWriteBufferTest: Finished 2 iterations in 0 second(s)..."));
        EXPECT_TRUE(logged("CreateReadWriteBufferThreadTest: get_terminfo() returns 0"));
        EXPECT_TRUE(logged("CreateReadWriteBufferThreadTest: pthread_create OK."));
    });
}

// Every run counts its own failed targets: a failure in one run leaves the
// next, clean run at 0.
TEST(ReadWriteBufferRun, ErrorsCountedPerRun) {
    on_run_host(1, [](Pty&) {
        use_settings("2");
        first_target().TargetAbilityFlags &= ~0x80000000u;
        Outcome out = run_captured([] { return RunDiagnosticsRwBufferTest(&vhtest::port(kPort)); });
        EXPECT_EQ(out.result, 42u);
        EXPECT_EQ(g_iDiagTotalErrors, 2);  // one a pass
        EXPECT_TRUE(
            out.shows("01:0a:01           0          0          0          0          0 R/W Buffer not supported"))
            << out.console;

        first_target().TargetAbilityFlags |= 0x80000000u;
        out = run_captured([] { return RunDiagnosticsRwBufferTest(&vhtest::port(kPort)); });
        EXPECT_EQ(out.result, 0u);
        EXPECT_EQ(g_iDiagTotalErrors, 0);
        EXPECT_EQ(out.buffer_commands, 8u);

        // The loop called on the caller's thread starts afresh too.
        g_iDiagTotalErrors = 5;
        out = run_captured([] { return StartAdapterDiagnosticsReadWriteBufferTest(&vhtest::port(kPort)); });
        EXPECT_EQ(out.result, 0u);
        EXPECT_EQ(g_iDiagResult, 0);
    });
}

// The abort key typed during a continuous run's second pass ends it after
// that pass; the creator answers the state the loop ended with.
TEST(ReadWriteBufferRun, AbortKeyOnTheWorker) {
    on_run_host(1, [](Pty& pty) {
        enable_tool_log();
        use_settings("0");  // continuous: 100 cycles a pass
        bksim::on_call(kPort, kCbScsi, 250, [&] { ASSERT_TRUE(type_keys(pty, "\n")); });
        const Outcome out = run_captured([] { return CreateReadWriteBufferThreadTest(&vhtest::port(kPort)); });
        EXPECT_EQ(out.result, 1u);
        EXPECT_EQ(out.buffer_commands, 400u);
        EXPECT_EQ(g_TotalRun, 2);
        EXPECT_EQ(out.count("Diagnostics Test Configuration"), 2u);
        EXPECT_EQ(kbhit(), 0);
        EXPECT_TRUE(logged("DiagReadWriteBufferTest: Key press=0xa (10)"));
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
    });
}

// With XML output the run's last pass is the report: one document, no
// table.
TEST(ReadWriteBufferRun, XmlReport) {
    on_run_host(2, [](Pty&) {
        use_settings("2");
        const Outcome out =
            run_captured([] { return StartAdapterDiagnosticsReadWriteBufferTest(&vhtest::port(kPort)); }, true);
        EXPECT_EQ(out.result, 0u);
        EXPECT_EQ(out.buffer_commands, 16u);
        EXPECT_EQ(out.console.rfind("<?xml", 0), 0u) << out.console;
        EXPECT_EQ(out.count("<Target>"), 2u) << out.console;
        EXPECT_FALSE(out.shows("Diagnostics Test Configuration")) << out.console;
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
    });
}

}  // namespace
