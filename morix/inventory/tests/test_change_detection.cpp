// Change detection: the sweeps' decisions as tables of event batches, port
// states and path answers; then the three sweeps over the simulated host's
// core list in a fresh process each, on the virtual clock (events through
// the library's event thread, port states set on the simulator, LUN paths
// over the legacy-entry fake's failover driver), alarms seen in the API's
// alarm table.
#include "morix/api_services.h"
#include "morix/bkfoapi.h"
#include "morix/corechange.h"
#include "morix/coreinit.h"
#include "morix/corestruc.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "../src/change_detection.h"
#include "legacy_fake.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace morix::change;
using bktest::json;
using Words = std::vector<std::uint32_t>;

// Takes over the process's standard output through googletest's internal capture. One capture can
// be active at a time, so calls to it must not be nested.
std::string captured_stdout(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Copied into a vector so that a failed comparison lists both sets of words.
Words alarm_words(const Decision& d) { return {d.alarms().begin(), d.alarms().end()}; }

// ---- Event batches -----------------------------------------------------------

std::array<ASYNCEVENT, kEventsPerFetch> batch_of(const Words& codes) {
    // Records past the given codes hold code 0, and at() throws if a case lists more codes than
    // one fetch can carry.
    std::array<ASYNCEVENT, kEventsPerFetch> batch{};
    for (std::size_t i = 0; i < codes.size(); ++i) batch.at(i).EventCode = codes[i];
    return batch;
}

TEST(EventDecisions, BatchesOverAPortWord) {
    // "word" is the port's status word before the batch and "after" the word that is kept. The
    // alarm may carry bit 0x8000 as well, which the kept word does not have.
    struct Case {
        const char* name;
        std::uint32_t word;
        Words codes;
        std::uint32_t after;
        Words alarms;
        bool rebuild;
    };
    // The codes are applied in order to bits collected for the batch. {3, 2}: down gives 0x1001,
    // up takes that away and leaves 0x8, announced as 0x8008. {2, 3}: the up bit 0x8 stays and
    // down adds 0x1001, giving 0x1009 without 0x8000. All nine codes add up to 0x4 + 0x8 + 0x1001
    // + 0x10 + 0x200 + 0x10000 = 0x1121D. A batch that sets no bits leaves the old word as it was.
    const Case cases[] = {
        {"LIP reset and firmware restart set nothing", 0x1021, {4, 7, 4}, 0x1021, {}, false},
        {"codes 0 and above 9 are unknown", 0x20, {0, 10, 0x8012, 0xFFFFFFFF}, 0x20, {}, false},
        {"link down then up", 0, {3, 2}, 0x8, {0x8008}, true},
        {"link up then down", 0, {2, 3}, 0x1009, {0x1009}, true},
        {"new bits replace the sweep's bits", 0x11320, {1}, 0x4, {0x8004}, false},
        {"a repeated link down on 0x1001 is a change", 0x1001, {3}, 0x1001, {0x1001}, true},
        {"bits equal to the whole word are no change", 0x10, {5, 6}, 0x10, {}, true},
        {"SCR update", 0x8, {5}, 0x10, {0x8010}, true},
        {"device update", 0, {6}, 0x10, {0x8010}, true},
        {"D-port diagnosis and FEC", 0x1, {8, 9}, 0x10200, {0x18200}, false},
        {"every code once", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x1121D, {0x1121D}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto batch = batch_of(c.codes);
        // A new object for each row, so no bits carry over. The count is the number of codes and
        // not the size of the array; the zero records behind them are not looked at.
        const Decision d = StatusDecisions(3, false).events(c.word, batch, static_cast<std::uint32_t>(c.codes.size()));
        EXPECT_EQ(d.word, c.after);
        EXPECT_EQ(alarm_words(d), c.alarms);
        EXPECT_EQ(d.rebuild, c.rebuild);
    }
}

TEST(EventDecisions, CountsAboveSixtyFourReadSixtyFourRecords) {
    // 63 LIPs and a link down in the last record: a count of 64 or more
    // applies all 64, never more.
    Words codes(kEventsPerFetch, 1);
    // The link down sits at index 63, so its bits show up only if the very last record is read.
    codes.back() = 3;
    const auto batch = batch_of(codes);
    // 64 is the largest count taken as it is. 65 is the first to be cut down, and the largest
    // 32-bit value shows that the limit is applied before the count is used.
    for (const std::uint32_t count : {64u, 65u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Decision d;
        const std::string log = captured_stdout([&] { d = StatusDecisions(7, false).events(0, batch, count); });
        // 0x4 from the 63 LIPs together with 0x1001 from the link down.
        EXPECT_EQ(d.word, 0x1005u);
        EXPECT_TRUE(d.rebuild);
        EXPECT_EQ(contains(log, "Debug: CoreHandleAEN: Device [7] ajusted count to 64"), count > 64) << log;
        EXPECT_TRUE(contains(log, "Debug: CoreHandleAEN: Device [7] has (64) events"));
        EXPECT_TRUE(contains(log, "Info: CoreHandleAEN: Device[7].Event[63]: (Link Down)"));
        EXPECT_FALSE(contains(log, "Event[64]"));
    }
    // A count below the records leaves the rest unread; 0 logs nothing.
    Decision d;
    const std::string log = captured_stdout([&] { d = StatusDecisions(7, false).events(0, batch, 0); });
    EXPECT_EQ(d.word, 0u);
    EXPECT_FALSE(d.rebuild);
    EXPECT_EQ(log, "");
}

TEST(EventDecisions, EachCodeIsLoggedWithItsText) {
    // One code on each side of the known range 1 to 9, so both ends must give the unknown text.
    const Words codes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto batch = batch_of(codes);
    const std::string log =
        captured_stdout([&] { StatusDecisions(0, false).events(0, batch, static_cast<std::uint32_t>(codes.size())); });
    // Indexed by event code, which here is also the record index, so the loop can use one counter
    // for both.
    const char* texts[] = {"**Unknown**",        "Lip Occurred", "Link Up",       "Link Down",
                           "Lip Reset Occurred", "SCR Update",   "Device Update", "Firmware Restart Done",
                           "Dport Diagnosis",    "FEC Active",   "**Unknown**"};
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_TRUE(
            contains(log, "Info: CoreHandleAEN: Device[0].Event[" + std::to_string(i) + "]: (" + texts[i] + ")\n"))
            << i << "\n"
            << log;
    // The unknown codes add nothing, so the word is the same 0x1121D as for the nine known codes,
    // printed in hex without a prefix.
    EXPECT_TRUE(contains(log, "Debug: CoreHandleAEN: Notification status Device[0] = [1121d]"));
}

// ---- Port states ---------------------------------------------------------------

struct PortReading {
    // The link states default to 0, so a table row names just what it needs: {2, 0, 4} is port
    // state 2 with link state 2 set to 4.
    std::uint8_t state;
    std::uint16_t ls1 = 0;
    std::uint16_t ls2 = 0;
    std::uint16_t ls3 = 0;
};

// Zero-initialised first, so the fields a case does not mention have a fixed value.
DEVICEPORTPROPERTY property_of(const PortReading& r) {
    DEVICEPORTPROPERTY p{};
    p.PortState = r.state;
    p.LinkState1 = r.ls1;
    p.LinkState2 = r.ls2;
    p.LinkState3 = r.ls3;
    return p;
}

TEST(PortStateDecisions, StatesOverAPortWord) {
    // "alarms" is a list because one reading can raise two. A single alarm with word 0 is not the
    // same as an empty list: it tells clients that the marks are gone.
    struct Case {
        const char* name;
        std::uint32_t word;
        PortReading port;
        bool skip_aen;
        std::uint32_t after;
        Words alarms;
        bool rebuild;
    };
    // Down in state 3 on word 0x8: the old bit stays, down adds 0x1001, link state 1 = 2 adds
    // 0x200 and link state 2 = 6 adds 0x100, giving 0x1309. Online on 0x3E0 with {1, 2, 4}: 0x200
    // and 0x40 still hold and 0x20, 0x80 and 0x100 go, giving 0x240. FEC needs link state 1 = 3
    // and bit 0x8000 of link state 3; 0x8001 counts as well, so the bit is tested and not the
    // whole value.
    const Case cases[] = {
        {"goes down", 0, {2}, false, 0x1001, {0x1001}, true},
        {"still down: announced once, an alarm each sweep", 0x1001, {2}, false, 0x1001, {0x1001}, false},
        {"down in state 3 with a transceiver fault in D-port", 0x8, {3, 2, 6}, false, 0x1309, {0x1309}, true},
        {"down replaces the transceiver bits", 0x11121, {2, 0, 4}, false, 0x11041, {0x11041}, false},
        {"down, AEN handling skipped", 0, {2}, true, 0x1001, {0x1001}, false},
        {"comes back up", 0x1001, {1}, false, 0, {0}, true},
        {"comes back up, AEN handling skipped", 0x1001, {1}, true, 0, {0}, false},
        {"up after a down the event sweep left unannounced", 0x1, {1}, false, 0, {}, true},
        {"online drops the bits that no longer hold", 0x3E0, {1, 2, 4}, false, 0x240, {}, false},
        {"online never sets them", 0, {1, 2, 1}, false, 0, {}, false},
        {"FEC on", 0x8, {1, 3, 0, 0x8000}, false, 0x10008, {0x10008}, false},
        {"FEC still on", 0x10008, {1, 3, 0, 0x8001}, false, 0x10008, {}, false},
        {"FEC needs link state 1 = 3", 0x10000, {1, 2, 0, 0x8000}, false, 0, {0}, false},
        {"up with FEC: two alarms", 0x1001, {1, 3, 0, 0x8000}, false, 0x10000, {0, 0x10000}, true},
        {"port state 0 changes nothing", 0x1001, {0, 2, 6}, false, 0x1001, {}, false},
        {"port state 4 changes nothing", 0x20, {4, 3, 0, 0x8000}, false, 0x20, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument takes away the rebuild request and nothing else: the rows with AEN
        // handling skipped have the same words and alarms as their counterparts.
        const Decision d = StatusDecisions(1, c.skip_aen).port_state(c.word, property_of(c.port));
        EXPECT_EQ(d.word, c.after);
        EXPECT_EQ(alarm_words(d), c.alarms);
        EXPECT_EQ(d.rebuild, c.rebuild);
    }
}

TEST(PortStateDecisions, LinkState2ValuesWhileDown) {
    // Runs past 6 to show that unlisted values set no bit.
    for (std::uint16_t ls2 = 0; ls2 <= 10; ++ls2) {
        SCOPED_TRACE(ls2);
        // Four values have a bit of their own: 1 gives 0x20, 4 gives 0x40, 5 gives 0x80 and 6
        // gives 0x100.
        const std::uint32_t expected = ls2 == 1 ? 0x20 : ls2 == 4 ? 0x40 : ls2 == 5 ? 0x80 : ls2 == 6 ? 0x100 : 0;
        const Decision d = StatusDecisions(1, false).port_state(0x1001, property_of({2, 0, ls2}));
        // The word starts as already down and announced, so the link state is the one thing that
        // can change it: a value of 5 gives 0x1081.
        EXPECT_EQ(d.word, 0x1001 | expected);
    }
}

// ---- LUN path marks --------------------------------------------------------------

constexpr std::uint8_t kThisAdapter = 2;
// Means that the LUN has no current path. It is not an index into the path records and must be
// checked before one is looked up.
constexpr std::uint8_t kNoPath = 0xFF;
const std::array<std::uint8_t, 8> kTargetPort = bktest::wwn_bytes(0x51, 1);
const std::array<std::uint8_t, 8> kOtherPort = bktest::wwn_bytes(0x51, 9);

// Paths 1 to 4: this adapter to the target's port, this adapter to another
// port, another adapter to the target's port, another adapter elsewhere.
enum PathIndex : std::uint8_t { kHere = 1, kHereElsewhere, kAwayToTarget, kAwayElsewhere };

// The answer names the asking adapter once at the top. A path is this adapter's own when its
// record carries the same instance, here 2 against 7 for the other adapter.
FoPathInfo path_answer() {
    FoPathInfo paths{};
    paths.HbaInstance = kThisAdapter;
    const auto put = [&](std::uint8_t index, std::uint8_t adapter, const std::array<std::uint8_t, 8>& port) {
        paths.Paths[index].HbaInstance = adapter;
        std::memcpy(paths.Paths[index].PortName, port.data(), 8);
    };
    put(kHere, kThisAdapter, kTargetPort);
    put(kHereElsewhere, kThisAdapter, kOtherPort);
    put(kAwayToTarget, 7, kTargetPort);
    put(kAwayElsewhere, 7, kOtherPort);
    return paths;
}

TEST(LunPathMarks, WhatEachCurrentPathMeans) {
    // "mark" is what the LUN's record holds before the sweep. The two results are for targets
    // addressed by node name and by port name.
    struct Case {
        const char* name;
        std::uint8_t path;
        std::uint8_t mark;
        LunPathMark by_node;
        LunPathMark by_port;
    };
    // By node name, a path to any port other than the target's clears the mark. By port name, a
    // path to another port says nothing about this target, so the mark is kept: 1 stays 1 and 0
    // stays 0. A path on another adapter to the target's own port clears it either way. An
    // announcement needs the path to be here and the mark to be 0.
    const Case cases[] = {
        {"no current path", kNoPath, 0, {1, false}, {1, false}},
        {"back here: announced", kHere, 0, {1, true}, {1, true}},
        {"still here", kHere, 1, {1, false}, {1, false}},
        {"this adapter, another port", kHereElsewhere, 1, {0, false}, {1, false}},
        {"this adapter, another port, unmarked", kHereElsewhere, 0, {0, false}, {0, false}},
        {"another adapter to the target's port", kAwayToTarget, 1, {0, false}, {0, false}},
        {"another adapter elsewhere", kAwayElsewhere, 1, {0, false}, {1, false}},
    };
    FoPathInfo paths = path_answer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An arbitrary LUN other than 0, so a lookup that ignored the LUN number would read an
        // entry of 0 and give a wrong result.
        paths.CurrentPath[5] = c.path;
        for (const bool by_port : {false, true}) {
            SCOPED_TRACE(by_port ? "by port name" : "by node name");
            const LunPathMark want = by_port ? c.by_port : c.by_node;
            const LunPathMark got = lun_path_mark(paths, kTargetPort.data(), by_port, 5, c.mark);
            EXPECT_EQ(got.current_path, want.current_path);
            EXPECT_EQ(got.announce, want.announce);
        }
    }
    // LUN numbers past the answer's table keep their mark.
    for (const std::uint16_t lun : {std::uint16_t{FO_MAX_LUNS}, std::uint16_t{0xFFFF}})
        for (const std::uint8_t mark : {0, 1}) {
            // FO_MAX_LUNS is the first number past the table and 0xFFFF the largest possible. Both
            // must return the old mark without reading the table.
            const LunPathMark got = lun_path_mark(paths, kTargetPort.data(), false, lun, mark);
            EXPECT_EQ(got.current_path, mark);
            EXPECT_FALSE(got.announce);
        }
}

// ---- The sweeps over the simulated host --------------------------------------------

struct Alarm {
    std::uint32_t instance;
    std::uint32_t kind;
    std::uint32_t status;
    std::string text;         // LUN-path alarms: the text the extra value points at
    std::uint32_t word_seen;  // the record's word while the callbacks ran
};
// The callback is a plain function without a context argument, so the records have to be kept in a
// global. The sweep tests run in child processes, each with its own copy.
std::vector<Alarm> g_alarms;

void record_alarm(std::uint32_t instance, std::uint32_t kind, std::uint32_t status, std::int64_t extra) {
    Alarm a{instance, kind, status, {}, 0};
    // The extra value is a pointer for this kind of alarm alone. The text is copied at once, so
    // nothing here depends on how long the sender keeps it.
    if (kind == kAlarmLunPathChange) a.text = reinterpret_cast<const char*>(static_cast<std::intptr_t>(extra));
    // Looks at the port's record from inside the callback, to learn what a client would find there
    // at that moment.
    for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceNumber == instance) a.word_seen = d->DeviceStatusFlags;
    g_alarms.push_back(a);
}

// Status-change alarm words since the last call.
Words take_status_alarms() {
    Words words;
    for (const Alarm& a : g_alarms) {
        EXPECT_EQ(a.kind, kAlarmStatusChange);
        // During the callbacks the record already holds the announced word, including bits that
        // are dropped afterwards: a LIP shows 0x8004 here and 0x4 once the sweep has returned.
        EXPECT_EQ(a.word_seen, a.status);
        words.push_back(a.status);
    }
    // Emptied so that the next call reports the alarms of the next step alone.
    g_alarms.clear();
    return words;
}

// The simulator's host numbers start at 1 and the library's instances at 0. Events and port states
// are set by host number, records are read by instance.
constexpr std::uint64_t kHostA = 1;  // instance 0
constexpr std::uint64_t kHostB = 2;  // instance 1
constexpr std::uint64_t kCbPort = 19;
constexpr std::uint32_t kDriverNotSupported = 27;

// One adapter with two functions, so the core list holds two records and each test can check that
// the other port was left alone.
json two_port_host() {
    return bktest::host(json::array(
        {bktest::adapter("CHG1", 0x2261,
                         json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHostA)})),
                                      bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kHostB)}))}))}));
}

// In a fresh process on the virtual clock: the host loaded, the core list
// discovered, alarms recorded; then `body`.
void on_host(const json& description, const std::function<void()>& body) {
    // The child process keeps globals such as the device list, the alarm callbacks and the skip
    // setting from reaching other tests.
    brenik::testing::expect_in_child([&] {
        // Switched on before the host is loaded and discovered, so that what the library starts
        // from there on runs on virtual time.
        brenik::timeseam::enable_virtual();
        bktest::use_host(description);
        bksim::reset_state();
        // Discovery runs with the clock being moved, so waits inside it pass without real time.
        brenik::testing::seconds_with_clock([] { CoreInitializeDevices(); });
        // Registered after discovery, so alarms raised while the list is built are not recorded
        // and a test starts with an empty table.
        gAlarmCallbacks[0] = record_alarm;
        body();
    });
}

SDMDevice& record(std::size_t instance) {
    SDMDevice* d = GetDeviceList()->Head;
    // Goes by position in the list. A position past the end throws, so a test on a shorter list
    // fails cleanly instead of following a null pointer.
    for (std::size_t i = 0; i < instance && d != nullptr; ++i) d = d->Next;
    if (d == nullptr) throw std::out_of_range("no such record");
    return *d;
}

// The event thread fetches at most 64 events a poll, every 15 seconds.
void let_the_event_thread_poll(int polls) { brenik::testing::run_clock_for(std::chrono::seconds(15 * polls)); }

TEST(EventSweep, SeventyQueuedGiveSixtyFourNowAndSixAtTheNextSweep) {
    on_host(two_port_host(), [] {
        ASSERT_EQ(GetDeviceList()->Count, 2u);
        // The sweep passes over a port without this flag, and the expectations below would then
        // fail for the wrong reason.
        ASSERT_NE(record(0).DeviceFlags & SDM_FLAG_EVENTS_ENABLED, 0u);
        // 64 LIPs fill exactly one fetch, so the link downs behind them can be seen only by the
        // second sweep.
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(bksim::raise_event(kHostA, 0x8010));
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(bksim::raise_event(kHostA, 0x8012));
        // A poll takes at most 64 events, so 70 need two: 64 and then 6.
        let_the_event_thread_poll(2);
        // Starts at a value other than the expected one, so the 0 must come from the sweep.
        int first = 1;
        std::string log = captured_stdout([&] { first = CoreHandleAEN(); });
        EXPECT_EQ(first, 0);
        EXPECT_TRUE(contains(log, "Device [0] has (64) events")) << log;
        EXPECT_EQ(record(0).DeviceStatusFlags, kLipOccurred);
        // The LIP alone asks for no rebuild, and the link downs still waiting are not visible in
        // the word or the alarm.
        EXPECT_EQ(take_status_alarms(), Words{kLipOccurred | kLinkUpAnnouncing});
        int second = 0;
        log = captured_stdout([&] { second = CoreHandleAEN(); });
        EXPECT_EQ(second, CORE_REBUILD_REQUESTED);
        EXPECT_TRUE(contains(log, "Device [0] has (6) events")) << log;
        EXPECT_TRUE(contains(log, "Info: CoreHandleAEN: Flagging rebuilding of CoreDB...\n"));
        // The link down bits replace the LIP bit of the sweep before; they are not added to it.
        EXPECT_EQ(record(0).DeviceStatusFlags, kLinkDown | kLinkDownAnnounced);
        EXPECT_EQ(take_status_alarms(), Words{kLinkDown | kLinkDownAnnounced});
        EXPECT_EQ(record(1).DeviceStatusFlags, 0u);
        // With the queue empty the sweep neither raises an alarm nor asks for another rebuild,
        // although the word still says down.
        EXPECT_EQ(CoreHandleAEN(), 0);
        EXPECT_TRUE(take_status_alarms().empty());
    });
}

TEST(EventSweep, EachDriverEventAsItsCode) {
    struct Case {
        std::uint32_t driver_code;
        std::uint32_t word;
        bool rebuild;
    };
    // Two driver codes can lead to the same mark: 0x8014 and 0x8015 both give kFabricChanged. The
    // rows with word 0 are events that leave no mark, 0x8FFF among them.
    const Case cases[] = {
        {0x8010, kLipOccurred, false},
        {0x8011, kLinkUp, false},
        {0x8012, kLinkDown | kLinkDownAnnounced, true},
        {0x8013, 0, false},
        {0x8014, kFabricChanged, true},
        {0x8015, kFabricChanged, true},
        {0x8060, 0, false},
        {0x8080, kDportDiagnostics, false},
        {0x8FFF, 0, false},
    };
    on_host(two_port_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.driver_code);
            // Cleared for each row, because an event without a mark leaves the old word in place
            // and would show the result of the row before.
            record(0).DeviceStatusFlags = 0;
            ASSERT_TRUE(bksim::raise_event(kHostA, c.driver_code));
            let_the_event_thread_poll(1);
            EXPECT_EQ(CoreHandleAEN(), c.rebuild ? CORE_REBUILD_REQUESTED : 0);
            EXPECT_EQ(record(0).DeviceStatusFlags, c.word);
            // The alarms are dropped unchecked; this test is about the word and the rebuild
            // request.
            g_alarms.clear();
        }
    });
}

TEST(EventSweep, PortsLeftAloneAndFailedFetches) {
    on_host(two_port_host(), [] {
        // Without bit 31 the port is not asked: its events wait.
        record(0).DeviceFlags &= ~SDM_FLAG_EVENTS_ENABLED;
        // Raised while the port is skipped, to show that the event is kept and delivered later.
        ASSERT_TRUE(bksim::raise_event(kHostA, 0x8015));
        let_the_event_thread_poll(1);
        int result = 1;
        std::string log = captured_stdout([&] { result = CoreHandleAEN(); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(contains(log, "Debug: CoreHandleAEN: Skipping Device [0] (AEN Unsupported)\n")) << log;
        record(0).DeviceFlags |= SDM_FLAG_EVENTS_ENABLED;
        // The event raised earlier arrives now, without being raised a second time, so skipping a
        // port does not lose what is queued for it.
        EXPECT_EQ(CoreHandleAEN(), CORE_REBUILD_REQUESTED);
        EXPECT_EQ(record(0).DeviceStatusFlags, kFabricChanged);

        // A port whose events were turned off fails its fetch and keeps its
        // word; the other port is still swept.
        ASSERT_EQ(SDDisableAen(record(0).DeviceHandle), SD_ERR_NONE);
        ASSERT_TRUE(bksim::raise_event(kHostB, 0x8012));
        let_the_event_thread_poll(1);
        log = captured_stdout([&] { result = CoreHandleAEN(); });
        // The rebuild request comes from the second port. A failed fetch on the first neither ends
        // the sweep nor hides that result.
        EXPECT_EQ(result, CORE_REBUILD_REQUESTED);
        EXPECT_TRUE(contains(log, "Info: SDGetAen: Unable to complete query on device[0]: (0x20000073) (")) << log;
        // Still the mark of the earlier sweep: a failed fetch does not clear the word.
        EXPECT_EQ(record(0).DeviceStatusFlags, kFabricChanged);
        EXPECT_EQ(record(1).DeviceStatusFlags, kLinkDown | kLinkDownAnnounced);
    });
}

TEST(PortSweep, DownStillDownUpAskTwiceWithAnAlarmEach) {
    on_host(two_port_host(), [] {
        struct Step {
            const char* name;
            std::uint16_t driver_state;  // record 19's port_state
            int result;
            std::uint32_t word;
            Words alarms;
        };
        constexpr std::uint32_t kDown = kLinkDown | kLinkDownAnnounced;
        // Driver states 1 and 2 both count as down, so going from one to the other is no new
        // change: the alarm is raised again but no rebuild is asked for. Coming up is announced
        // once, with word 0, and staying up is silent.
        const Step steps[] = {
            {"down", 1, CORE_REBUILD_REQUESTED, kDown, {kDown}},
            {"still down", 2, 0, kDown, {kDown}},
            {"up", 0, CORE_REBUILD_REQUESTED, 0, {0}},
            {"still up", 0, 0, 0, {}},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            bksim::set_port_state(kHostA, {.port_state = s.driver_state}, false);
            int result = 1;
            const std::string log = captured_stdout([&] { result = CoreHandlePortStateChange(); });
            EXPECT_EQ(result, s.result);
            // The log line must appear in exactly the steps that return a rebuild request.
            EXPECT_EQ(contains(log, "Info: CoreHandlePortStateChange: Rebuilding CoreDB...\n"), s.result != 0);
            EXPECT_EQ(record(0).DeviceStatusFlags, s.word);
            // The driver counts port states from 0 and the record from 1, so driver state 1 is
            // stored as 2.
            EXPECT_EQ(record(0).DevicePortProperty.PortState, s.driver_state + 1);
            EXPECT_EQ(take_status_alarms(), s.alarms);
        }
        EXPECT_EQ(record(1).DeviceStatusFlags, 0u);
    });
}

TEST(PortSweep, LinkStateWordsReachTheBits) {
    struct Case {
        const char* name;
        bksim::PortStateChange change;
        std::uint32_t word;
    };
    // The words add up from the separate bits: 0x1001 + 0x20 = 0x1021 for the first row, and
    // 0x1001 + 0x200 + 0x100 = 0x1301 for the second. The online row has the FEC bit 0x10000
    // alone.
    const Case cases[] = {
        {"down, no transceiver", {.port_state = 1, .link_state2 = 1}, 0x1021},
        {"link down state, fault, D-port", {.port_state = 2, .link_state1 = 2, .link_state2 = 6}, 0x1301},
        {"online with FEC", {.port_state = 0, .link_state1 = 3, .link_state2 = 0, .link_state3 = 0x8000}, 0x10000},
    };
    on_host(two_port_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each row starts from an empty word, so bits that an online reading would keep cannot
            // come from the row before.
            record(0).DeviceStatusFlags = 0;
            bksim::set_port_state(kHostA, c.change, false);
            CoreHandlePortStateChange();
            EXPECT_EQ(record(0).DeviceStatusFlags, c.word);
        }
    });
}

TEST(PortSweep, AFailedReadLeavesTheRecordAndSkippedAenAsksNothing) {
    on_host(two_port_host(), [] {
        // A copy of the whole property, compared byte by byte later to show that a failed read
        // writes nothing into the record.
        const DEVICEPORTPROPERTY before = record(0).DevicePortProperty;
        bksim::set_port_state(kHostA, {.port_state = 1}, false);
        bksim::set_port_state(kHostB, {.port_state = 1}, false);
        // Both ports are down, but the read of the first fails once. Its change must stay unseen
        // in this sweep and be found in the next.
        bksim::inject_status(kHostA, kCbPort, kDriverNotSupported);
        int result = 0;
        ::testing::internal::CaptureStderr();
        result = CoreHandlePortStateChange();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // The request comes from the second port; the failed read of the first does not stop the
        // sweep.
        EXPECT_EQ(result, CORE_REBUILD_REQUESTED);
        EXPECT_TRUE(contains(errors, "Error: CoreHandlePortStateChange: Cannot retrieve port status for device (0)"))
            << errors;
        EXPECT_EQ(record(0).DeviceStatusFlags, 0u);
        EXPECT_EQ(std::memcmp(&record(0).DevicePortProperty, &before, sizeof before), 0);
        EXPECT_EQ(record(1).DeviceStatusFlags, kLinkDown | kLinkDownAnnounced);
        // Leaves out the alarm of the first sweep, so the check below sees the second sweep alone.
        g_alarms.clear();

        // Skipped AEN handling: the bits and alarms as ever, no rebuild.
        CoreSetSkipAen(1);
        std::string log = captured_stdout([&] { result = CoreHandlePortStateChange(); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(contains(log, "Debug: CoreHandlePortStateChange: Skipping Rebuild due to disabled AEN")) << log;
        EXPECT_EQ(record(0).DeviceStatusFlags, kLinkDown | kLinkDownAnnounced);
        // One alarm for the first port, which is found down now, and one for the second, which is
        // still down and raises its alarm in each sweep.
        EXPECT_EQ(take_status_alarms(), (Words{0x1001, 0x1001}));
        bksim::set_port_state(kHostA, {.port_state = 0}, false);
        // Coming back up would ask for a rebuild too; with AEN handling skipped it clears the word
        // and returns 0.
        EXPECT_EQ(CoreHandlePortStateChange(), 0);
        EXPECT_EQ(record(0).DeviceStatusFlags, 0u);
        EXPECT_EQ(CoreGetSkipAen(), 1);
        CoreSetSkipAen(0);
    });
}

TEST(SingleUserMode, SweepsKeepTheChangeUntilTheModeEnds) {
    on_host(two_port_host(), [] {
        CoreBeginSingleUserMode();
        // The event goes to one port and the state change to the other, so each of the two sweeps
        // has a change of its own to hold back.
        ASSERT_TRUE(bksim::raise_event(kHostA, 0x8014));
        bksim::set_port_state(kHostB, {.port_state = 1}, false);
        let_the_event_thread_poll(1);
        // Outside the mode a fabric change returns a rebuild request. Here the sweep returns 0 and
        // notes the change in g_configChange.
        EXPECT_EQ(CoreHandleAEN(), 0);
        EXPECT_EQ(g_configChange, 1);
        // Cleared by hand, so that the next check proves the port sweep sets it by itself.
        g_configChange = 0;
        EXPECT_EQ(CoreHandlePortStateChange(), 0);
        EXPECT_EQ(g_configChange, 1);
        // Marks and alarms as outside the mode.
        EXPECT_EQ(record(0).DeviceStatusFlags, kFabricChanged);
        EXPECT_EQ(record(1).DeviceStatusFlags, kLinkDown | kLinkDownAnnounced);
        // One alarm from each sweep: the mode holds back the rebuild and not the news to the
        // clients.
        EXPECT_EQ(g_alarms.size(), 2u);
        // Leaving the mode forces a refresh: a second request finds it set.
        CoreEndSingleUserMode();
        // Ending the mode uses up the noted change by turning it into the refresh request that the
        // next line finds already set.
        EXPECT_EQ(g_configChange, 0);
        EXPECT_EQ(CoreForceSingleRefresh(), -1);
    });
}

// ---- The LUN-path sweep over the fake failover driver ----------------------------------

// The failover channel's path answer for 256 LUNs: current path indexes at
// byte 44, then 28-byte path records (adapter at 4, port name at 5).
constexpr std::size_t kPathLuns = 256;
// The size depends on the LUN count because the current-path table takes one byte for each LUN:
// 256 + 7228 = 7484 bytes.
constexpr std::size_t kPathAnswerSize = kPathLuns + 7228;
constexpr std::size_t kCurrentPathAt = 44;
// With 256 LUNs the records start at 44 + 256 = 300, so record 1 is at 328 and record 4 at 412.
constexpr std::size_t kPathRecordsAt = kCurrentPathAt + kPathLuns;
constexpr std::size_t kPathRecordSize = 28;

std::vector<std::uint8_t> channel_path_answer(std::uint8_t adapter, std::initializer_list<std::uint8_t> current) {
    const FoPathInfo reference = path_answer();
    std::vector<std::uint8_t> answer(kPathAnswerSize, 0);
    // The listed indexes go to LUN 0, LUN 1 and so on. LUNs beyond the list keep index 0, whose
    // record stays zero.
    std::size_t lun = 0;
    for (const std::uint8_t index : current) answer[kCurrentPathAt + lun++] = index;
    for (std::uint8_t index = kHere; index <= kAwayElsewhere; ++index) {
        std::uint8_t* p = answer.data() + kPathRecordsAt + index * kPathRecordSize;
        // The reference paths use adapter 2 as their own, while the port under test is instance 0.
        // The number is swapped for the given one; the other adapter keeps 7.
        p[4] = reference.Paths[index].HbaInstance == kThisAdapter ? adapter : reference.Paths[index].HbaInstance;
        std::memcpy(p + 5, reference.Paths[index].PortName, 8);
    }
    return answer;
}

// One target with two LUNs, whose port name is the one path_answer uses for the target's port.
// Without that match the sweep would treat kHere as a path to another port.
json failover_host() {
    const json remote = {{"kind", "scsi_target"},
                         {"wwnn", bktest::wwn(0x50, 1)},
                         {"wwpn", bktest::wwn(0x51, 1)},
                         {"port_id", 0x200101},
                         {"lun_count", 2}};
    return bktest::host(json::array({bktest::adapter(
        "FO1", 0x2261,
        json::array({bktest::function(
            0x41, 0, 0, json::array({bktest::phys_port(kHostA, {{"remote_ports", json::array({remote})}})}))}))}));
}

// Path alarms carry their message in the text, so the status is expected to be 0. As with the
// status alarms, taking them empties the list.
std::vector<std::string> take_path_alarms() {
    std::vector<std::string> texts;
    for (const Alarm& a : g_alarms) {
        EXPECT_EQ(a.kind, kAlarmLunPathChange);
        EXPECT_EQ(a.status, 0u);
        texts.push_back(a.text);
    }
    g_alarms.clear();
    return texts;
}

TEST(LunPathSweep, ALunIsAnnouncedWhenItsPathComesBack) {
    struct Step {
        const char* name;
        std::uint8_t lun0;
        std::uint8_t lun1;
        bool lun0_announced_by_node;
        bool lun0_announced_by_port;
    };
    // LUN 1 has no path at discovery and one here afterwards: never
    // announced, its path never left.
    const Step steps[] = {
        {"LUN 0 to another adapter", kAwayToTarget, kHere, false, false},
        {"back here", kHere, kHere, true, true},
        {"still here", kHere, kHere, false, false},
        {"this adapter, another port", kHereElsewhere, kHere, false, false},
        {"back here again", kHere, kHere, true, false},
    };
    const std::string lun0_text = "50:00:00:1e:6b:00:00:01,51:00:00:1e:6b:00:00:01,0,1";
    for (const bool by_port : {false, true}) {
        SCOPED_TRACE(by_port ? "by port name" : "by node name");
        // A new child for each way of addressing, so the second round starts from a newly
        // discovered target and not from the marks of the first.
        brenik::testing::expect_in_child([&] {
            brenik::timeseam::enable_virtual();
            bktest::use_host(failover_host());
            bksim::reset_state();
            // The fake is set up with its driver entry and first answer before discovery, because
            // discovery already decides from them whether the port has LUN failover and which LUNs
            // have a path.
            morix::legacy::testing::Fake fake;
            fake.add_record(0, "bkafc10").drvr_attr = morix::legacy::kLunLevelFailover;
            fake.handle_index = 0;
            fake.api_index = 0;
            fake.answers[FO_CC_GET_PATHS] = {0, 0, channel_path_answer(0, {kHere, kNoPath})};
            brenik::testing::seconds_with_clock([] { CoreInitializeDevices(); });
            gAlarmCallbacks[0] = record_alarm;
            SDMDevice& port = record(0);
            // Without this flag the sweep asks nothing, and the steps that expect no alarm would
            // pass for the wrong reason.
            ASSERT_NE(port.DeviceFlags & SDM_FLAG_LUN_FAILOVER, 0u);
            ASSERT_EQ(port.DeviceTargetList.Count, 1u);
            SDMTarget& target = *port.DeviceTargetList.Head;
            ASSERT_EQ(target.TargetLunList.Count, 2u);
            // Set on the record by hand after discovery. The sweep reads it to choose the name it
            // sends and the rule for paths to other ports.
            target.TargetMultipathControl = by_port ? FO_CONTROL_BY_PORT_NAME : 0;
            SDMLun& lun0 = *target.TargetLunList.Head;
            SDMLun& lun1 = *lun0.Next;
            ASSERT_EQ(lun0.LunCurrentPath, 1);
            lun1.LunCurrentPath = 0;  // no path, not yet marked

            fake.answers[FO_CC_GET_PATHS].bytes = channel_path_answer(0, {kHere, kNoPath});
            EXPECT_EQ(CoreHandleLunPathChange(), 0);
            // A LUN without any path is marked as if its path were here. That is why LUN 1 is not
            // announced when its path appears in the first step.
            EXPECT_EQ(lun1.LunCurrentPath, 1);
            EXPECT_TRUE(take_path_alarms().empty());
            for (const Step& s : steps) {
                SCOPED_TRACE(s.name);
                // Emptied before each sweep, so the single entry expected below belongs to this
                // step.
                fake.journal.clear();
                fake.answers[FO_CC_GET_PATHS].bytes = channel_path_answer(0, {s.lun0, s.lun1});
                std::string log = captured_stdout([] { EXPECT_EQ(CoreHandleLunPathChange(), 0); });
                const bool announced = by_port ? s.lun0_announced_by_port : s.lun0_announced_by_node;
                EXPECT_EQ(take_path_alarms(),
                          announced ? std::vector<std::string>{lun0_text} : std::vector<std::string>{});
                EXPECT_EQ(
                    contains(log, "Debug: CoreHandleLunPathChange: Updating path " + lun0_text + " to clients...\n"),
                    announced)
                    << log;
                // One request covers the target's two LUNs; the query is made per target and not
                // per LUN.
                ASSERT_EQ(fake.journal.size(), 1u);
                const std::vector<std::uint8_t>& request = fake.journal[0].request;
                // The request holds the 8-byte name at bytes 2 to 9 and the kind of name as a
                // little-endian 16-bit value at byte 10. The two must agree, since the name alone
                // does not tell which kind it is.
                EXPECT_EQ(brenik::le::load16(request.data() + 10),
                          by_port ? FO_ADDRESS_PORT_NAME : FO_ADDRESS_NODE_NAME);
                const auto name = by_port ? bktest::wwn_bytes(0x51, 1) : bktest::wwn_bytes(0x50, 1);
                EXPECT_EQ(std::memcmp(request.data() + 2, name.data(), 8), 0);
                EXPECT_EQ(lun1.LunCurrentPath, 1);
            }

            // A failed query keeps the marks; without bit 26 nothing is asked.
            fake.answers[FO_CC_GET_PATHS] = {1, 0, channel_path_answer(0, {kAwayToTarget, kAwayToTarget})};
            const std::string log = captured_stdout([] { CoreHandleLunPathChange(); });
            EXPECT_TRUE(contains(log,
                                 "Info: Unable to query target (50:00:00:1e:6b:00:00:01) for path information "
                                 "(0x20000066) (Command not supported)"))
                << log;
            // The failed answer still carries bytes that put both LUNs on another adapter. Had
            // they been used, the mark would now be 0.
            EXPECT_EQ(lun0.LunCurrentPath, 1);
            port.DeviceFlags &= ~SDM_FLAG_LUN_FAILOVER;
            fake.journal.clear();
            // The answer is made good again, so the empty journal can only be due to the cleared
            // flag. Its bytes still say "elsewhere", and the mark staying at 1 confirms that they
            // were not read.
            fake.answers[FO_CC_GET_PATHS].status = 0;
            EXPECT_EQ(CoreHandleLunPathChange(), 0);
            EXPECT_TRUE(fake.journal.empty());
            EXPECT_EQ(lun0.LunCurrentPath, 1);
            EXPECT_TRUE(g_alarms.empty());
        });
    }
}

}  // namespace
