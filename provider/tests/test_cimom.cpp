// The provider module inside a real CIM object manager (sfcb, built from
// the kit beside the project), queried with wbemcli as a user queries it:
// one table of rows for the classes it serves, bad requests that end in CIM
// errors while the provider process serves on, the simulated host reaching
// the forked provider, and a stop that leaves nothing behind. Without the
// kit, its build or a client the tests skip with one line saying why.
#include "cimom_stand.h"

#include "provider_schema.h"

#include "cmpitest/schema.h"

#include "bk_test_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace {

using cimomtest::Answer;
using cimomtest::ObjectManager;

// One wbemcli request: the operation, the object (a class or instance
// path in the provider's namespace, or a {name} an earlier row captured),
// what follows it (a method, a property list), and the lines the answer
// holds (a line ending in '*' is a prefix), or the CIM error it ends in.
// A row with `capture` names its first line that fits the first expected
// one, for the rows after it.
struct Row {
    const char* operation;
    const char* object;
    const char* arguments;
    std::vector<std::string> expected;
    const char* error = nullptr;
    const char* capture = nullptr;
};

// The server from its load on and after a refresh: the counts come from
// the simulated host the test names (one adapter of three FC ports).
const std::vector<Row> kRows{
    {"ein", "Brenik_Server", "", {"{ns}:Brenik_Server.InstanceID=\"*"}, nullptr, "{server}"},
    {"ei",
     "Brenik_Server",
     "",
     {"{server}", "-InstanceID=*", "-InstrumentationVersion=\"1.7.40\"", "-NoOfFCAdapters=1", "-NoOfCNAAdapters=0",
      "-NoOfNICAdapters=0", "-NoOfiSCSIAdapters=0"}},
    {"gi", "{server}", "", {"{server}", "-InstrumentationVersion=\"1.7.40\"", "-NoOfFCAdapters=1"}},
    {"gi", "{server}", "NoOfCNAAdapters", {"{server}", "-NoOfCNAAdapters=0"}},
    {"cm", "{server}", "RefreshConfiguration", {"{server} RefreshConfiguration: 0"}},
    {"ei", "Brenik_Server", "", {"{server}", "-NoOfFCAdapters=1", "-NoOfCNAAdapters=0", "-NoOfNICAdapters=0"}},
};

// Requests the object manager or the provider refuses, and requests the
// provider answers in its own way: a method it does not have returns 1, and
// the refresh takes no arguments, so one given is not read.
const std::vector<Row> kBadRows{
    {"ei", "Brenik_Nothing", "", {}, "(5) CIM_ERR_INVALID_CLASS"},
    {"gi", "Brenik_Server.InstanceID=\"no-such-host\"", "", {}, "(6) CIM_ERR_NOT_FOUND: no-such-host"},
    {"gi", "Brenik_Server.Colour=\"red\"", "", {}, "(6) CIM_ERR_NOT_FOUND"},
    {"gi", "Brenik_Nothing.InstanceID=\"x\"", "", {}, "(5) CIM_ERR_INVALID_CLASS"},
    {"cm", "{server}", "NoSuchMethod", {"{server} NoSuchMethod: 1"}},
    {"cm", "{server}", "RefreshConfiguration.Force=\"yes\"", {"{server} RefreshConfiguration: 0"}},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool fits(const std::string& line, const std::string& expected) {
    if (!expected.empty() && expected.back() == '*') return line.starts_with(expected.substr(0, expected.size() - 1));
    return line == expected;
}

class Cimom : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = cimomtest::unavailable(); !why.empty()) {
            // CI runs the tests where the launcher gives them namespaces.
            if (!brenik::testing::in_test_namespace() && std::getenv("CI") != nullptr) FAIL() << why;
            GTEST_SKIP() << why;
        }
        host_file_ = brenik::paths::resolve("/cimom-host.json");
        ASSERT_TRUE(brenik::files::write_atomic(host_file_, bktest::three_port_host().dump()));
        ::setenv("BRENIK_SIM_HOST", host_file_.c_str(), 1);
        om_ = std::make_unique<ObjectManager>();
        ASSERT_EQ(om_->error(), "");
        names_["{ns}"] = om_->url("").substr(std::string("http://").size());
        names_["{ns}"].pop_back();  // the ':' before the class
    }

    void TearDown() override {
        if (!om_) return;
        EXPECT_EQ(om_->stop(), "");
        EXPECT_TRUE(om_->processes().empty());
        for (const std::string& report : om_->sanitizer_reports()) ADD_FAILURE() << report;
    }

    std::string expand(std::string text) const {
        for (const auto& [name, value] : names_)
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
                text.replace(at, name.size(), value);
        return text;
    }

    Answer request(const Row& row) const {
        const std::string object = expand(row.object);
        std::vector<std::string> arguments{row.operation, "-nl",
                                           row.object[0] == '{' ? "http://" + object : om_->url(object)};
        if (*row.arguments != '\0') arguments.emplace_back(row.arguments);
        return om_->wbemcli(arguments);
    }

    // Sends the row and checks its answer.
    void check(const Row& row) {
        const std::string text = std::string(row.operation) + " " + row.object + " " + row.arguments;
        SCOPED_TRACE(text);
        const Answer answer = request(row);
        if (row.error != nullptr) {
            EXPECT_EQ(answer.exit_code, 16) << answer.out;
            EXPECT_NE(answer.err.find(row.error), std::string::npos) << answer.err;
            return;
        }
        ASSERT_EQ(answer.exit_code, 0) << answer.err;
        const std::vector<std::string> lines = lines_of(answer.out);
        for (const std::string& wanted : row.expected) {
            const std::string expected = expand(wanted);
            const auto found =
                std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return fits(l, expected); });
            EXPECT_NE(found, lines.end()) << "no line " << expected << " in:\n" << answer.out;
            if (row.capture != nullptr && found != lines.end() && &wanted == &row.expected.front())
                names_[row.capture] = *found;
        }
    }

    std::string host_file_;
    std::unique_ptr<ObjectManager> om_;
    std::map<std::string, std::string> names_;
};

TEST_F(Cimom, TheServedClassesAnswerThroughWbemcli) {
    for (const Row& row : kRows) check(row);
}

TEST_F(Cimom, BadRequestsEndInCimErrorsAndTheProviderServesOn) {
    check(kRows.front());
    const std::vector<pid_t> serving = om_->provider_processes();
    ASSERT_EQ(serving.size(), 1u);
    for (const Row& row : kBadRows) {
        check(row);
        SCOPED_TRACE(std::string("after ") + row.operation + " " + row.object + " " + row.arguments);
        check(kRows.front());
        EXPECT_EQ(om_->provider_processes(), serving);
    }
}

// BRENIK_ROOT and BRENIK_SIM_HOST pass from the test through sfcbd to the
// provider process it forks (the counts of kRows show the host is the
// named one, not the built-in one of two FC adapters).
TEST_F(Cimom, TheForkedProviderServesTheSimulatedHost) {
    check(kRows.front());
    const std::vector<pid_t> serving = om_->provider_processes();
    ASSERT_EQ(serving.size(), 1u);
    const std::string environ =
        brenik::files::read_file("/proc/" + std::to_string(serving.front()) + "/environ").value_or("");
    const std::vector<std::string> wanted{std::string("BRENIK_ROOT=") + std::getenv("BRENIK_ROOT"),
                                          "BRENIK_SIM_HOST=" + host_file_};
    for (const std::string& entry : wanted)
        EXPECT_NE(environ.find(std::string(1, '\0') + entry + '\0'), std::string::npos) << entry;
}

// What sfcb keeps of each created class: the Key qualifier of the keys a
// class declares first; those of a superclass it drops from a subclass,
// also where the subclass declares them again. Requests still name the
// keys: the provider's paths carry them.
TEST_F(Cimom, EachClassKeepsTheKeysItDeclaresFirst) {
    const cmpitest::Schema schema = cmpitest::Schema::parse(provider::kProviderMof);
    for (const cmpitest::ClassDecl& decl : schema.classes()) {
        SCOPED_TRACE(decl.name);
        const Answer answer = om_->wbemcli({"gc", "-t", om_->url(decl.name)});
        ASSERT_EQ(answer.exit_code, 0) << answer.err;
        const cmpitest::ClassDecl* parent = decl.superclass.empty() ? nullptr : schema.find(decl.superclass);
        for (const cmpitest::PropertyDecl& p : decl.properties) {
            const bool inherited = parent != nullptr && schema.property(*parent, p.name) != nullptr;
            const bool marked = answer.out.find(" " + p.name + "#=") != std::string::npos ||
                                answer.out.find("," + p.name + "#=") != std::string::npos;
            EXPECT_EQ(marked, p.key && !inherited) << p.name << " in " << answer.out;
        }
    }
}

}  // namespace
