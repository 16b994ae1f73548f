// The bksim tool: showing the simulated host, changing a link (seen by every
// later process until a reset), and checking description files.
#include "sim_test_util.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace simtest;
using brenik::testing::ChildResult;
using brenik::testing::run_in_child;

namespace {

ChildResult bksim_tool(std::vector<std::string> args, const char* host_file = nullptr) {
    return run_in_child([&] {
        if (host_file != nullptr) ::setenv("BRENIK_SIM_HOST", host_file, 1);
        std::vector<char*> argv{const_cast<char*>(BKSIM_TOOL_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(BKSIM_TOOL_PATH, argv.data());
        return 127;
    });
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string line_with(const std::string& text, const std::string& needle) {
    const auto at = text.find(needle);
    if (at == std::string::npos) return {};
    const auto start = text.rfind('\n', at);
    const auto end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

constexpr const char* kVirtualWwpn = "21:01:00:1e:6b:61:04:12";
constexpr const char* kSecondPortWwpn = "21:00:00:1e:6b:61:04:13";

class Tool : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(bksim_tool({"reset"}).exit_code, 0); }
};

TEST_F(Tool, ShowListsThePortsOfTheBuiltInHost) {
    const ChildResult r = bksim_tool({"show"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(lines(r.stdout_text), 1 + bksim::ports().size());
    const std::string virt = line_with(r.stdout_text, kVirtualWwpn);
    EXPECT_NE(virt.find("5 "), std::string::npos) << virt;
    EXPECT_NE(virt.find("3 (virtual)"), std::string::npos) << virt;
    EXPECT_NE(virt.find(" up"), std::string::npos) << virt;
}

TEST_F(Tool, LinkChangePersistsAcrossProcessesUntilReset) {
    ChildResult r = bksim_tool({"link", kSecondPortWwpn, "down"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(line_with(bksim_tool({"show"}).stdout_text, kSecondPortWwpn).find("down"), std::string::npos);
    bool seen_here = false;
    for (const bksim::PortInfo& p : bksim::ports())
        if (p.host_no == 4) seen_here = !p.link_up;
    EXPECT_TRUE(seen_here) << "this process sees the change too";

    ASSERT_EQ(bksim_tool({"reset"}).exit_code, 0);
    EXPECT_NE(line_with(bksim_tool({"show"}).stdout_text, kSecondPortWwpn).find(" up"), std::string::npos);
}

TEST_F(Tool, CheckReportsTheOneErrorOfABadDescription) {
    const std::string good = brenik::paths::resolve("/tmp/good.json");
    const std::string bad = brenik::paths::resolve("/tmp/bad.json");
    std::ofstream(good) << kFixture;
    std::string broken(kFixture);
    broken.replace(broken.find("\"wwpn\": \"21:00:00:1e:6b:00:00:0b\""), 33, "\"wwpn\": \"21:00:00:1e:6b:00:00:0a\"");
    std::ofstream(bad) << broken;

    ChildResult r = bksim_tool({"check", good});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    r = bksim_tool({"check", bad});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, bad + ": adapters[0].functions[1].ports[0].wwpn: duplicate WWPN (also "
                                   "adapters[0].functions[0].ports[0])\n");
    r = bksim_tool({"check", bad + ".missing"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, bad + ".missing: file: cannot be read\n");

    r = bksim_tool({"show"}, bad.c_str());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines(r.stderr_text), 1u) << r.stderr_text;
}

TEST_F(Tool, ArgumentErrorsShowUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"show", "extra"},
        {"link", kSecondPortWwpn},
        {"link", kSecondPortWwpn, "sideways"},
        {"link", "21:00:00:1e:6b:61:04", "up"},
        {"check"},
    };
    for (const auto& args : cases) {
        const ChildResult r = bksim_tool(args);
        EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.stderr_text.find("usage: bksim"), std::string::npos) << ::testing::PrintToString(args);
    }
    const ChildResult unknown = bksim_tool({"link", "21:00:00:00:00:00:00:99", "up"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.stderr_text, "bksim: no port has WWPN 21:00:00:00:00:00:00:99\n");
}

}  // namespace
