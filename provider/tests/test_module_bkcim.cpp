// The query tool as a user runs it: the demo's requests on one load of the
// provider module, a failed request, and wrong arguments (one line each).
#include "fc_config_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/snia_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs bkcim in a child, over a copy of the SNIA registry (the provider's
// start of the unified API registers the FC library in it); `prepare` runs
// in the child first (an empty text when done, else why not).
brenik::testing::ChildResult bkcim(std::vector<std::string> args,
                                   const std::function<std::string()>& prepare = nullptr) {
    return brenik::testing::run_in_child([&] {
        std::string why = brenik::testing::snia::mount_fixture_copy();
        if (why.empty() && prepare) why = prepare();
        if (!why.empty()) {
            std::fprintf(stderr, "prepare: %s\n", why.c_str());
            return 126;
        }
        args.insert(args.begin(), BKCIM_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    });
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The provider's first inventory is there from its load on.
TEST(QueryTool, PrintsTheDemosServer) {
    const auto demo = bkcim({"enum", "Brenik_Server"});
    ASSERT_EQ(demo.exit_code, 0) << demo.stderr_text;
    EXPECT_TRUE(contains(demo.stdout_text, "brenik/cimv2:Brenik_Server.InstanceID=\"")) << demo.stdout_text;
    EXPECT_TRUE(contains(demo.stdout_text, "  InstrumentationVersion = \"1.7.40\"\n"));
    EXPECT_TRUE(contains(demo.stdout_text, "  NoOfFCAdapters = 2\n"));
    EXPECT_TRUE(contains(demo.stdout_text, "  NoOfCNAAdapters = 2\n"));  // the converged and the K4X NIC
    const auto refreshed = bkcim({"invoke", "Brenik_Server", "RefreshConfiguration", "--", "enum", "Brenik_Server"});
    ASSERT_EQ(refreshed.exit_code, 0) << refreshed.stderr_text;
    EXPECT_TRUE(contains(refreshed.stdout_text, "RefreshConfiguration returned 0\n")) << refreshed.stdout_text;
    EXPECT_TRUE(contains(refreshed.stdout_text, "  NoOfFCAdapters = 2\n"));
}

TEST(QueryTool, AFailedRequestEndsWithItsStatus) {
    const auto unknown = bkcim({"names", "Brenik_Server", "--", "get", "Brenik_Server", "InstanceID=no-such-host"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_TRUE(contains(unknown.stdout_text, "brenik/cimv2:Brenik_Server.InstanceID="));
    // The provider names its properties file on standard error first.
    const std::string failed =
        "bkcim: get Brenik_Server InstanceID=no-such-host: CMPI_RC_ERR_NOT_FOUND (6): no-such-host\n";
    EXPECT_TRUE(unknown.stderr_text.starts_with("Brenik_NIC_Properties::reload, properties file name: "))
        << unknown.stderr_text;
    EXPECT_TRUE(unknown.stderr_text.ends_with("\n" + failed)) << unknown.stderr_text;
    const auto undeclared = bkcim({"enum", "Brenik_Nothing"});
    EXPECT_EQ(undeclared.exit_code, 1);
    EXPECT_TRUE(contains(undeclared.stderr_text, "CMPI_RC_ERR_INVALID_CLASS (5)")) << undeclared.stderr_text;
}

// A set whose change waits for a reboot (FEC on a 16 Gb port) is done.
TEST(QueryTool, ASetThatNeedsARebootIsDone) {
    const std::string host = brenik::paths::resolve("/tmp/fec-host.json");
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/tmp"), false));
    ASSERT_TRUE(brenik::files::write_atomic(host, fcconfig::fec_host(0x2031, false).dump()));
    ::setenv("BRENIK_SIM_HOST", host.c_str(), 1);
    const auto names = bkcim({"names", "BrenikFC_Port"});
    ASSERT_EQ(names.exit_code, 0) << names.stderr_text;
    const std::string marker = "BrenikFC_Port.InstanceID=\"";
    const std::size_t at = names.stdout_text.find(marker);
    ASSERT_NE(at, std::string::npos) << names.stdout_text;
    const std::size_t start = at + marker.size();
    const std::string key = names.stdout_text.substr(start, names.stdout_text.find('"', start) - start);
    const auto set = bkcim({"set", "BrenikFC_Port", "InstanceID=" + key, "FECSupport=2"}, fcconfig::mount_shipped_templates);
    ::unsetenv("BRENIK_SIM_HOST");
    EXPECT_EQ(set.exit_code, 0) << set.stderr_text;
    EXPECT_TRUE(contains(set.stdout_text, "done; the change takes effect after a reboot\n")) << set.stdout_text;
}

TEST(QueryTool, WrongArgumentsGiveOneLine) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frob", "Brenik_Server"},
        {"names"},
        {"names", "Brenik_Server", "extra"},
        {"names", "Brenik_Server", "--"},
        {"get", "Brenik_Server", "InstanceID"},
        {"get", "Brenik_Server", "Colour=red"},
        {"get", "Brenik_Server", "NoOfFCAdapters=1"},
        {"set", "Brenik_Server", "NoOfFCAdapters=many"},
        {"invoke", "Brenik_Server"},
        {"invoke", "Brenik_Server", "RefreshConfiguration", "Force=uint32"},
        {"invoke", "Brenik_Server", "RefreshConfiguration", "Force=float:1"},
        {"invoke", "Brenik_Server", "RefreshConfiguration", "Force=uint8:256"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const auto wrong = bkcim(args);
        EXPECT_EQ(wrong.exit_code, 2);
        EXPECT_TRUE(wrong.stdout_text.empty()) << wrong.stdout_text;
        ASSERT_FALSE(wrong.stderr_text.empty());
        EXPECT_EQ(wrong.stderr_text.find('\n'), wrong.stderr_text.size() - 1) << wrong.stderr_text;
        EXPECT_TRUE(wrong.stderr_text.starts_with("bkcim: ")) << wrong.stderr_text;
    }
    const auto help = bkcim({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.stdout_text.starts_with("usage: bkcim <request>"));
}

}  // namespace
