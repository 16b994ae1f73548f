// The FC change poll behind the API's configuration-change question: the
// event sweep, then the port-state sweep, and the configuration-changed
// flag when either asks for a rebuild. Over the simulated host in a fresh
// process each, on the virtual clock, the library log in its file.
#include "morix/api_services.h"
#include "morix/discovery.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using bktest::json;

constexpr std::uint64_t kHostA = 1;
constexpr std::uint64_t kHostB = 2;

constexpr const char* kEventsAsk = "FC_CorePollForAEN: CoreHandleAEN() requests a DB rebuild";
constexpr const char* kPortsAsk = "FC_CorePollForAEN: CoreHandlePortStateChange() requests a DB rebuild";
constexpr const char* kRebuilding = "FC_CorePollForAEN: Rebuilding CoreDB - Notifying clients of change";

json two_port_host() {
    return bktest::host(json::array(
        {bktest::adapter("POLL1", 0x2261,
                         json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHostA)})),
                                      bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kHostB)}))}))}));
}

// The library log's lines written while `call` ran.
std::string logged(const std::function<void()>& call) {
    const std::string path = brenik::paths::resolve("/var/tmp/morix.log");
    const std::string before = brenik::files::read_file(path).value_or("");
    call();
    return brenik::files::read_file(path).value_or("").substr(before.size());
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// In a fresh process on the virtual clock: the host loaded, the core list
// discovered, the library log in its file; then `body`.
void on_host(const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(two_port_host());
        bksim::reset_state();
        brenik::testing::seconds_with_clock([] { CoreInitializeDevices(); });
        ASSERT_EQ(GetDeviceList()->Count, 2u);
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
        InitializeLogMessageFile();
        guConfigChanged = 0;
        body();
    });
}

TEST(ConfigPoll, NothingChangedLeavesTheFlag) {
    on_host([] {
        const std::string log = logged(FC_CorePollForAEN);
        EXPECT_EQ(guConfigChanged, 0u);
        EXPECT_FALSE(contains(log, "FC_CorePollForAEN")) << log;
    });
}

TEST(ConfigPoll, OnlyThePortSweepAsking) {
    on_host([] {
        // A port down with no event: the event sweep has nothing to ask.
        bksim::set_port_state(kHostB, {.port_state = 1}, false);
        const std::string log = logged(FC_CorePollForAEN);
        EXPECT_EQ(guConfigChanged, 1u);
        EXPECT_FALSE(contains(log, kEventsAsk)) << log;
        EXPECT_TRUE(contains(log, kPortsAsk)) << log;
        EXPECT_TRUE(contains(log, kRebuilding)) << log;
        // The poll never clears the flag.
        EXPECT_FALSE(contains(logged(FC_CorePollForAEN), kRebuilding));
        EXPECT_EQ(guConfigChanged, 1u);
    });
}

TEST(ConfigPoll, OnlyTheEventSweepAsking) {
    on_host([] {
        ASSERT_TRUE(bksim::raise_event(kHostA, 0x8015));
        // The library's event thread fetches it at its next poll.
        brenik::testing::run_clock_for(std::chrono::seconds(15));
        const std::string log = logged(FC_CorePollForAEN);
        EXPECT_EQ(guConfigChanged, 1u);
        EXPECT_TRUE(contains(log, kEventsAsk)) << log;
        EXPECT_FALSE(contains(log, kPortsAsk)) << log;
        EXPECT_TRUE(contains(log, kRebuilding)) << log;
    });
}

}  // namespace
