// The core polling loop over the simulated host, on a thread of its own in a
// fresh process on the virtual clock: when its passes come (the polling
// interval, forced refreshes, an empty core list), which sweep results
// rebuild, the beacon step between passes, and how it stops.
//
// A port held down raises a status-change alarm on every sweep pass, so the
// alarms tell when passes ran; a rebuild announces itself with an alarm of
// kind 1.
#include "morix/api_services.h"
#include "morix/corechange.h"
#include "morix/coreinit.h"
#include "morix/corestruc.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "discovery_port.h"

#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using bktest::json;
using std::chrono::seconds;

constexpr std::uint32_t kStatusChange = 0;
constexpr std::uint32_t kRebuilt = 1;
constexpr std::uint64_t kFirstPort = 1;  // host number of the first port
constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint16_t kOnline = 0;  // record 19's port state
constexpr std::uint16_t kLinkDown = 2;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Virtual seconds since the clock was enabled.
std::int64_t clock_seconds() { return brenik::timeseam::now() - brenik::timeseam::kVirtualEpochSeconds; }

// The alarms of one kind, by the virtual second they came at; the loop's
// thread raises them while the test reads them between turns.
class AlarmTimes {
public:
    AlarmTimes() {
        instance_ = this;
        gAlarmCallbacks[0] = take;
    }
    ~AlarmTimes() {
        gAlarmCallbacks[0] = nullptr;
        instance_ = nullptr;
    }
    AlarmTimes(const AlarmTimes&) = delete;
    AlarmTimes& operator=(const AlarmTimes&) = delete;

    std::vector<std::int64_t> of_kind(std::uint32_t kind) const {
        const std::lock_guard lock(mutex_);
        std::vector<std::int64_t> times;
        for (const auto& [k, at] : alarms_)
            if (k == kind) times.push_back(at);
        return times;
    }
    // Sweep passes that saw a port held down.
    std::vector<std::int64_t> passes() const { return of_kind(kStatusChange); }
    std::vector<std::int64_t> rebuilds() const { return of_kind(kRebuilt); }

private:
    static void take(std::uint32_t, std::uint32_t kind, std::uint32_t, std::int64_t) {
        const std::lock_guard lock(instance_->mutex_);
        instance_->alarms_.emplace_back(kind, clock_seconds());
    }

    static inline AlarmTimes* instance_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::int64_t>> alarms_;
};

// CorePollingLoop on a thread of its own, from the end of its first turn;
// stopped and joined when destroyed.
class PollingLoop {
public:
    PollingLoop() : thread_([] { CorePollingLoop(); }) { brenik::testing::settle(thread_); }
    ~PollingLoop() { stop(); }
    PollingLoop(const PollingLoop&) = delete;
    PollingLoop& operator=(const PollingLoop&) = delete;

    void run_for(seconds d) { brenik::testing::run_clock_for(d, thread_); }
    bool asleep() const { return thread_.asleep(); }
    bool done() const { return thread_.done(); }
    void stop() {
        OSSStopCorePollingLoop();
        brenik::testing::run_clock_until_done(thread_);
    }

private:
    brenik::testing::ClockedThread thread_;
};

// Runs `body` in a fresh process on the virtual clock over `description`,
// with the OS layer's configuration path and critical section as a host
// program sets them up before it starts the loop. The test fails with any
// failure of the body; returns what the process logged.
std::string in_core_process(const json& description, const std::function<void()>& body) {
    const auto result = brenik::testing::run_in_child([&] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(description);
        bksim::reset_state();
        std::snprintf(g_configurationPath, sizeof g_configurationPath, "%s", "/etc/");
        EXPECT_EQ(OSSInitCriticalSection(), 0);
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    return result.stdout_text + result.stderr_text;
}

// One port without targets (no SCSI command, so no pause, in a build).
json one_port_host() { return bktest::inventory_host(1, 0, 0); }

void set_port_state(std::uint16_t state, bool with_event = false) {
    bksim::set_port_state(kFirstPort, bksim::PortStateChange{.port_state = state}, with_event);
}

struct IntervalCase {
    const char* name;
    const char* preferences;  // null: no preference file
    std::int64_t interval;
};

TEST(PollingLoop, PassesComeWhenMoreThanTheIntervalHasPassed) {
    const IntervalCase cases[] = {
        {"no preference file", nullptr, 30},
        {"interval key", "node.agent.polling.interval=10\n", 10},
        {"interval key below 1", "node.agent.polling.interval=0\n", 30},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_core_process(one_port_host(), [&] {
            std::unique_ptr<disctest::PreferenceFile> preferences;
            if (c.preferences != nullptr) preferences = std::make_unique<disctest::PreferenceFile>(c.preferences);
            CorePreInitialize();
            bksim::set_link(kFirstPort, false);
            const AlarmTimes alarms;
            PollingLoop loop;
            EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0}));  // the first turn's pass
            loop.run_for(seconds(c.interval));
            EXPECT_EQ(alarms.passes().size(), 1u);
            loop.run_for(seconds(c.interval + 2));
            EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0, c.interval + 1, 2 * c.interval + 2}));
            EXPECT_TRUE(alarms.rebuilds().empty());
        });
    }
}

TEST(PollingLoop, ASweepsRebuildRequestCountsFromTheSecondPass) {
    const std::string log = in_core_process(one_port_host(), [] {
        CorePreInitialize();
        bksim::set_link(kFirstPort, false);
        const AlarmTimes alarms;
        PollingLoop loop;
        // The first pass sees the port down and asks for a rebuild: not done.
        EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0}));
        EXPECT_TRUE(alarms.rebuilds().empty());
        // The tool's own list, built over the loop's core list.
        EXPECT_EQ(BuildTUVODevices(), 0);
        EXPECT_EQ(GetMyDeviceList()->Count, 1u);
        loop.run_for(seconds(5));
        set_port_state(kOnline);
        loop.run_for(seconds(26));
        EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0, 31}));
        EXPECT_EQ(alarms.rebuilds(), (std::vector<std::int64_t>{31}));
        // The core rebuild leaves the tool list to the tool's own rebuild.
        EXPECT_EQ(GetDeviceList()->Count, 1u);
        EXPECT_EQ(GetMyDeviceList()->Count, 0u);
    });
    EXPECT_EQ(count_of(log, "Info: CorePollingLoop:  Rebuilding CoreDB - Notifying clients of change"), 1u) << log;
    EXPECT_EQ(count_of(log, "Debug: CorePollingLoop() starting..."), 1u);
    EXPECT_EQ(count_of(log, "Debug: CorePollingLoop() ending..."), 1u);
}

TEST(PollingLoop, AForcedRefreshRebuildsAtTheNextTurnWithoutSweeps) {
    const std::string log = in_core_process(one_port_host(), [] {
        CorePreInitialize();
        bksim::set_link(kFirstPort, false);
        const AlarmTimes alarms;
        PollingLoop loop;
        loop.run_for(seconds(10));
        EXPECT_EQ(CoreForceSingleRefresh(), 0);
        EXPECT_EQ(CoreForceSingleRefresh(), -1);
        loop.run_for(seconds(1));
        EXPECT_EQ(alarms.rebuilds(), (std::vector<std::int64_t>{11}));
        EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0}));  // no sweep at 11
        EXPECT_EQ(CoreDoSingleRefresh(), 0);
        // The forced pass counts as a pass: the next sweeps come an interval later.
        loop.run_for(seconds(31));
        EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{0, 42}));
        EXPECT_EQ(alarms.rebuilds().size(), 1u);
    });
    EXPECT_EQ(count_of(log, "Info: CorePollingLoop: Forcing rebuild of CoreDB - Notifying clients of change"), 1u)
        << log;
}

TEST(PollingLoop, InSingleUserModeAForcedPassOnlyMarksTheChange) {
    in_core_process(one_port_host(), [] {
        CorePreInitialize();
        const AlarmTimes alarms;
        PollingLoop loop;
        CoreBeginSingleUserMode();
        g_configChange = 0;
        CoreForceSingleRefresh();
        loop.run_for(seconds(1));
        EXPECT_TRUE(alarms.rebuilds().empty());
        EXPECT_EQ(g_configChange, 1);
        EXPECT_EQ(CoreDoSingleRefresh(), 0);
        // Leaving the mode hands the change back to the loop.
        CoreEndSingleUserMode();
        loop.run_for(seconds(1));
        EXPECT_EQ(alarms.rebuilds(), (std::vector<std::int64_t>{2}));
    });
}

TEST(PollingLoop, WithAenSkippedOnlyForcedRefreshesRebuild) {
    const std::string log = in_core_process(one_port_host(), [] {
        CorePreInitialize();
        CoreSetSkipAen(1);
        const AlarmTimes alarms;
        PollingLoop loop;
        loop.run_for(seconds(1));
        // Down with its link-down event: neither the event (never fetched)
        // nor the port sweep (which may not ask) rebuilds.
        set_port_state(kLinkDown, true);
        loop.run_for(seconds(30));
        EXPECT_EQ(alarms.passes(), (std::vector<std::int64_t>{31}));
        EXPECT_TRUE(alarms.rebuilds().empty());
        CoreForceSingleRefresh();
        loop.run_for(seconds(1));
        EXPECT_EQ(alarms.rebuilds(), (std::vector<std::int64_t>{32}));
    });
    // One for each sweep pass: the first turn's and the one at 31.
    EXPECT_EQ(count_of(log, "Debug: CorePollingLoop: Skipping AEN"), 2u) << log;
    EXPECT_EQ(count_of(log, "Rebuilding CoreDB - Notifying"), 0u);
}

TEST(PollingLoop, AnEmptyListRebuildsEveryTurnUntilPortsAppear) {
    const std::string log = in_core_process(one_port_host(), [] {
        CorePreInitialize();
        // The FC interface does not open: every instance is skipped.
        bksim::fail_interface_open("bknativefc", 1 << 20);
        const AlarmTimes alarms;
        PollingLoop loop;  // no signal ends the process over the empty list
        EXPECT_EQ(GetDeviceList()->Count, 0u);
        loop.run_for(seconds(3));
        EXPECT_EQ(CoreDoSingleRefresh(), 0);
        bksim::clear_injections();
        loop.run_for(seconds(1));
        EXPECT_EQ(GetDeviceList()->Count, 1u);
        EXPECT_EQ(alarms.rebuilds(), (std::vector<std::int64_t>{4}));
        loop.run_for(seconds(3));
        EXPECT_EQ(alarms.rebuilds().size(), 1u);
    });
    EXPECT_EQ(count_of(log, "Error: **NO** compatible HBAs found during scan - Terminating..."), 1u) << log;
    // The turns at 1 to 4 (not the first one) found the list empty.
    EXPECT_EQ(count_of(log, "Debug: No Fibre Channel Adapters found need refresh."), 4u);
    EXPECT_EQ(count_of(log, "CorePollingLoop: Forcing rebuild of CoreDB"), 4u);
}

TEST(PollingLoop, BeaconStepRunsEachTurnFromTheSixthSecondAfterAPass) {
    in_core_process(bktest::inventory_host(1, 1, 1), [] {
        char key[CORE_KEY_BUFFER_SIZE] = {};
        CoreBuildTargetBeaconKey(key, 0, bktest::inventory_target_wwpn(0, 0).data());
        const disctest::PreferenceFile preferences(std::string(key) + "=1\n");
        CorePreInitialize();
        PollingLoop loop;
        // A beacon step sends three INQUIRYs to the target.
        const auto inquiries_within = [&](int turns) {
            bksim::start_journal();
            loop.run_for(seconds(turns));
            std::size_t n = 0;
            for (const bksim::JournalEntry& e : bksim::stop_journal()) n += e.callback_id == kCbScsi ? 1 : 0;
            return n;
        };
        struct Stretch {
            int turns;
            std::size_t inquiries;
        };
        // Passes at 0 and 31.
        const Stretch stretches[] = {{5, 0}, {1, 3}, {24, 72}, {1, 3}, {5, 0}, {1, 3}};
        int at = 0;
        for (const Stretch& s : stretches) {
            at += s.turns;
            EXPECT_EQ(inquiries_within(s.turns), s.inquiries) << "up to second " << at;
        }
    });
}

TEST(PollingLoop, StoppingEndsTheLoopAtOnceInItsPause) {
    const std::string log = in_core_process(one_port_host(), [] {
        CorePreInitialize();
        PollingLoop loop;
        loop.run_for(seconds(3));
        ASSERT_TRUE(loop.asleep());
        const std::int64_t before = clock_seconds();
        OSSStopCorePollingLoop();
        // The clock stands still: only a pause cut short lets the loop end.
        EXPECT_TRUE(brenik::testing::spin_until([&] { return loop.done(); }));
        EXPECT_EQ(clock_seconds(), before);
        EXPECT_EQ(OSSContinueCorePollingLoop(), 0);
    });
    EXPECT_EQ(count_of(log, "Debug: CorePollingLoop() ending..."), 1u) << log;
}

}  // namespace
