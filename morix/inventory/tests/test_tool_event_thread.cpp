// The tool's event thread over the simulated host, each test in a fresh
// process on the virtual clock with TZ=UTC: the tool's event sweep on the
// tool device list (events raised on the simulator reach it through the FC
// library's event thread, which polls every 15 seconds), the thread loop's
// reports and forced requests, and the thread's start, end and terminal
// restore.
#include "morix/aen.h"
#include "morix/adapterlist.h"
#include "morix/corechange.h"
#include "morix/corestruc.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using std::chrono::seconds;

constexpr std::uint64_t kHostA = 1;  // instance 0
constexpr std::uint64_t kHostB = 2;  // instance 1
constexpr std::uint32_t kLinkDownEvent = 0x8012;
constexpr const char* kNotice = "Change detected, please refresh current configuration.";

// 2023-11-14 00:00:00 UTC, a Tuesday.
constexpr std::int64_t kMidnight = 1'699'920'000;

json two_port_host() {
    return bktest::host(json::array(
        {bktest::adapter("EVT1", 0x2261,
                         json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHostA)})),
                                      bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kHostB)}))}))}));
}

// What the console sink received; the event thread prints too.
std::mutex g_consoleMutex;
std::string g_console;

void capture(int, const char* text) {
    const std::lock_guard lock(g_consoleMutex);
    g_console += text;
}

std::string take_console() {
    const std::lock_guard lock(g_consoleMutex);
    return std::exchange(g_console, {});
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// This process on the virtual clock from `start`, local time UTC, over the
// host with both device lists built and the console captured.
void set_up_tool(std::int64_t start = brenik::timeseam::kVirtualEpochSeconds) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    brenik::timeseam::enable_virtual(start);
    morix::seams::set_host_facts_source([] {
        return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
    });
    bktest::use_host(two_port_host());
    bksim::reset_state();
    ASSERT_EQ(OSSInitCriticalSection(), 0);
    brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
    ASSERT_EQ(GetMyDeviceList()->Count, 2u);
    zefxSetCaptureHook(capture);
}

// The rebuild stops polling; a tool that starts the thread polls again.
void resume_polling() { OSSPreCorePollingLoop(); }

SDMDevice& tool_record(std::size_t instance) {
    SDMDevice* d = GetMyDeviceList()->Head;
    for (std::size_t i = 0; i < instance && d != nullptr; ++i) d = d->Next;
    if (d == nullptr) throw std::out_of_range("no such record");
    return *d;
}

std::string model_of(const SDMDevice& d) {
    return {d.DeviceNodeProperty.Model, strnlen(d.DeviceNodeProperty.Model, sizeof d.DeviceNodeProperty.Model)};
}

// The FC library's event thread takes the driver's events at its polls.
void let_the_library_poll() { brenik::testing::run_clock_for(seconds(15)); }

// ---- The tool's event sweep ------------------------------------------------------

TEST(ToolEventSweep, EachEventOnTheToolRecord) {
    struct Case {
        std::uint32_t driver_code;
        const char* text;
        std::uint32_t word;  // the tool record's word afterwards (from 0)
        int result;
    };
    const Case cases[] = {
        {0x8010, "Lip Occurred", 0x4, 0},
        {0x8011, "Link Up", 0x8, 0},
        {0x8012, "Link Down", 0x1001, CORE_REBUILD_REQUESTED},
        {0x8013, "Lip Reset Occurred", 0, 0},
        {0x8015, "SCR Update", 0x10, CORE_REBUILD_REQUESTED},
        {0x8014, "Device Update", 0x10, CORE_REBUILD_REQUESTED},
        {0x8060, "Firmware Restart Done", 0, 0},
        // The D-port bit marks only the change itself.
        {0x8080, "Diagnostics", 0, 0},
    };
    brenik::testing::expect_in_child([&] {
        set_up_tool();
        const std::string model = model_of(tool_record(0));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            tool_record(0).DeviceStatusFlags = 0;
            ASSERT_TRUE(bksim::raise_event(kHostA, c.driver_code));
            let_the_library_poll();
            take_console();
            EXPECT_EQ(handleAEN(), c.result);
            EXPECT_EQ(tool_record(0).DeviceStatusFlags, c.word);
            EXPECT_EQ(take_console(), "\nHBA 0-" + model + ": Event[0] (" + c.text + ")\n");
            EXPECT_EQ(GetDeviceList()->Head->DeviceStatusFlags, 0u);  // the core record is not the sweep's
        }
    });
}

TEST(ToolEventSweep, SkippedRecordsAndFailedFetches) {
    brenik::testing::expect_in_child([] {
        set_up_tool();
        const std::string model = model_of(tool_record(0));
        // Without bit 31 the record is not asked: its event waits.
        tool_record(0).DeviceFlags &= ~SDM_FLAG_EVENTS_ENABLED;
        ASSERT_TRUE(bksim::raise_event(kHostA, 0x8015));
        let_the_library_poll();
        take_console();
        EXPECT_EQ(handleAEN(), 0);
        EXPECT_EQ(take_console(), "");
        tool_record(0).DeviceFlags |= SDM_FLAG_EVENTS_ENABLED;
        EXPECT_EQ(handleAEN(), CORE_REBUILD_REQUESTED);
        EXPECT_EQ(tool_record(0).DeviceStatusFlags, 0x10u);

        // A port whose events were turned off fails its fetch, printed, and
        // keeps its word; the other record is still swept.
        ASSERT_EQ(SDDisableAen(tool_record(0).DeviceHandle), SD_ERR_NONE);
        ASSERT_TRUE(bksim::raise_event(kHostB, kLinkDownEvent));
        let_the_library_poll();
        take_console();
        EXPECT_EQ(handleAEN(), CORE_REBUILD_REQUESTED);
        const std::string console = take_console();
        EXPECT_NE(console.find("HBA 0-" + model + ": Unable to complete query AEN (0x20000073) ("), std::string::npos)
            << console;
        EXPECT_EQ(tool_record(0).DeviceStatusFlags, 0x10u);
        EXPECT_EQ(tool_record(1).DeviceStatusFlags, 0x1001u);
    });
}

// ---- The thread loop ---------------------------------------------------------------

// pollingEvents on a thread of its own, from the end of its first turn;
// stopped and joined when destroyed.
class ToolLoop {
public:
    ToolLoop() : thread_([this] { result_ = pollingEvents(); }) { brenik::testing::settle(thread_); }
    ~ToolLoop() { stop(); }
    ToolLoop(const ToolLoop&) = delete;
    ToolLoop& operator=(const ToolLoop&) = delete;

    void run_for(seconds d) { brenik::testing::run_clock_for(d, thread_); }
    int stop() {
        OSSStopCorePollingLoop();
        brenik::testing::run_clock_until_done(thread_);
        return result_;
    }

private:
    std::atomic<int> result_{1};
    brenik::testing::ClockedThread thread_;
};

// A link down that the loop's first pass finds, and the same again before
// its second pass 31 seconds later; what the console showed after the first
// pass.
std::string link_down_on_both_passes() {
    EXPECT_TRUE(bksim::raise_event(kHostA, kLinkDownEvent));
    let_the_library_poll();
    take_console();
    resume_polling();  // from here time moves only while the loop sleeps
    ToolLoop loop;
    const std::string first = take_console();
    EXPECT_EQ(count_of(first, kNotice), 0u) << first;  // the first pass reports nothing
    EXPECT_EQ(GetConfigChangeStatus(), 0);
    EXPECT_TRUE(bksim::raise_event(kHostA, kLinkDownEvent));
    loop.run_for(seconds(31));
    return take_console();
}

TEST(ToolEventLoop, AChangeIsReportedFromTheSecondPass) {
    struct Case {
        const char* name;
        bool single_user;
        bool skip_aen;
        bool reported;
    };
    const Case cases[] = {
        {"normal", false, false, true},
        {"single-user mode: the tool sweep still asks", true, false, true},
        {"AEN skipped: no event is fetched", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brenik::testing::expect_in_child([&] {
            set_up_tool();
            if (c.single_user) CoreBeginSingleUserMode();
            CoreSetSkipAen(c.skip_aen ? 1 : 0);
            const std::string console = link_down_on_both_passes();
            EXPECT_EQ(count_of(console, kNotice), c.reported ? 1u : 0u) << console;
            EXPECT_EQ(GetConfigChangeStatus(), c.reported ? 1 : 0);
            EXPECT_EQ(count_of(console, "(Link Down)"), c.skip_aen ? 0u : 1u) << console;
        });
    }
}

// The stamp is the standard text form of the local time with a 12-hour
// hour and no AM or PM mark.
TEST(ToolEventLoop, TheReportIsStampedOnATwelveHourClock) {
    struct Case {
        std::int64_t start;
        const char* stamp;  // up to the minutes' first digit
    };
    const Case cases[] = {
        {kMidnight + 30 * 60, "Tue Nov 14 12:3"},             // 00:30 and the passes' seconds
        {kMidnight + 13 * 3600 + 5 * 60, "Tue Nov 14 01:0"},  // 13:05 likewise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        brenik::testing::expect_in_child([&] {
            set_up_tool(c.start);
            const std::string console = link_down_on_both_passes();
            const std::regex line("\n" + std::string(c.stamp) + R"(\d:\d\d 2023: )" + kNotice);
            EXPECT_TRUE(std::regex_search(console, line)) << console;
        });
    }
}

TEST(ToolEventLoop, AForcedRequestIsAChangeWithoutASweep) {
    brenik::testing::expect_in_child([] {
        set_up_tool();
        resume_polling();
        ToolLoop loop;
        ASSERT_TRUE(bksim::raise_event(kHostA, kLinkDownEvent));
        loop.run_for(seconds(15));
        take_console();
        EXPECT_EQ(forceSingleRefresh(), 0);
        EXPECT_EQ(forceSingleRefresh(), 0);
        EXPECT_EQ(getRebuildDBRequest(), 1);
        loop.run_for(seconds(1));
        EXPECT_EQ(GetConfigChangeStatus(), 1);
        EXPECT_EQ(getRebuildDBRequest(), 0);
        EXPECT_EQ(take_console(), "");  // no notice, no event fetched
        loop.stop();
        // The event still waits for a sweep.
        EXPECT_EQ(handleAEN(), CORE_REBUILD_REQUESTED);
    });
}

// ---- The thread's start and end -----------------------------------------------

// Runs `body` in a child that must end within the deadline.
void in_child_with_deadline(const std::function<int()>& body) {
    const auto result = brenik::testing::run_in_child_within(body, std::chrono::seconds(30));
    if (result.hung) ADD_FAILURE() << "still running after the deadline";
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

// The runner's argument vectors.
std::vector<std::vector<std::string>> g_commands;
void record_commands() {
    morix::seams::set_runner([](const std::vector<std::string>& argv, morix::seams::Output) {
        g_commands.push_back(argv);
        return 0;
    });
}

// After a rebuild the polling flag is clear: the thread ends at once and
// the creator does not wait for a broadcast that came before its wait.
// Without a terminal the attributes can be neither saved nor restored, so
// the terminal is reset by command.
TEST(ToolEventThread, ReturnsAtOnceWhenPollingHasStoppedAndResetsAMissingTerminal) {
    in_child_with_deadline([] {
        const int null_input = ::open("/dev/null", O_RDONLY);
        CHILD_CHECK(null_input >= 0 && ::dup2(null_input, 0) == 0);
        set_up_tool();
        CHILD_CHECK(!::testing::Test::HasFailure());
        CHILD_CHECK(OSSContinueCorePollingLoop() == 0);
        record_commands();
        CHILD_CHECK(CreateGetAenThread() == 0);
        CHILD_CHECK((g_commands == std::vector<std::vector<std::string>>{{"stty", "icanon", "echo"}}));
        return 0;
    });
}

// The thread runs until polling stops; the creator then restores the
// terminal attributes it saved, whatever changed them meanwhile.
TEST(ToolEventThread, EndsWhenPollingStopsAndRestoresTheTerminal) {
    in_child_with_deadline([] {
        brenik::testing::Pty pty;
        CHILD_CHECK(pty.ok());
        set_up_tool();
        CHILD_CHECK(!::testing::Test::HasFailure());
        record_commands();
        const termios original = pty.attributes();
        CHILD_CHECK((original.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO));
        resume_polling();
        std::atomic<int> result{-5};
        std::thread creator([&] { result = CreateGetAenThread(); });
        // The thread is in its loop once it sleeps between turns.
        brenik::testing::run_clock_for(seconds(3));
        CHILD_CHECK(result == -5);
        termios changed = original;
        changed.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        CHILD_CHECK(::tcsetattr(0, TCSANOW, &changed) == 0);
        OSSStopCorePollingLoop();
        CHILD_CHECK(brenik::testing::spin_until([&] { return result != -5; }));
        creator.join();
        CHILD_CHECK(result == 0);
        CHILD_CHECK(pty.attributes().c_lflag == original.c_lflag);
        CHILD_CHECK(g_commands.empty());
        return 0;
    });
}

}  // namespace
