// Link status over the simulated host: the FC and FCoE lists (the port
// first, then the targets in list order), the failure rows, the monitor's
// modes against the baselines, the stop flag, the list operations and the
// resets of the driver statistics and the firmware link counters.
#include "morix/linkstatus.h"

#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/sdmdevice.h"
#include "morix/targetlookup.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using vhtest::on_view_host;

// This port has the three targets and is the one that failures and counter changes are aimed at.
constexpr std::uint32_t kFcPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint64_t kCbResetStatistics = 61;
constexpr std::uint64_t kCbPrivStatsEx = 63;
constexpr std::uint32_t kDriverFailure = 9;   // the library's 0x2000006d
// This status is reported as a removed device, whereas kDriverFailure gives an ordinary query
// failure. The tests need both to tell the two texts apart.
constexpr std::uint32_t kMailboxFailed = 11;  // the library's 0x2000006f

using Wwn = std::array<std::uint8_t, 8>;

// Targets: T0 counts only sequence and transmission word errors, T1 link
// errors, T2 nothing.
Wwn target_wwpn(std::uint32_t t) { return bktest::wwn_bytes(0x50, t + 1); }

// Builds target t with a node name unlike its port name, so an entry that mixed up the two names
// would be noticed.
json target(std::uint32_t t, json statistics) {
    return scsi_target(t + 1, {{"wwnn", bktest::wwn(0x20, 0x40 + t)}, {"statistics", std::move(statistics)}});
}

// The six link counters of the port are 10 to 15, all different, so a value copied into the wrong
// field shows. The controller error and I/O counts are set to prove that the port entry leaves
// them out.
json link_host() {
    const json port_counters = {{"ControllerErrorCount", 1},
                                {"TotalIoCount", 3},
                                {"TotalLinkFailures", 10},
                                {"TotalLossOfSync", 11},
                                {"TotalLossOfSignals", 12},
                                {"PrimitiveSeqProtocolErrorCount", 13},
                                {"InvalidTransmissionWordCount", 14},
                                {"InvalidCRCCount", 15}};
    const json remotes = json::array({
        target(0, {{"PrimitiveSeqProtocolErrorCount", 4}, {"InvalidTransmissionWordCount", 5}}),
        target(1, {{"ControllerErrorCount", 7}, {"TotalLinkFailures", 2}, {"InvalidCRCCount", 1}}),
        target(2, json::object()),
    });
    // Both ports start from the same counters, so a reset of the first can be checked against the
    // second, which must keep its 10 link failures.
    return adapter_host("LS1", {bktest::phys_port(kFcPort, {{"statistics", port_counters}, {"remote_ports", remotes}}),
                                bktest::phys_port(kBarePort, {{"statistics", port_counters}})});
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// Collects the entry pointers in list order without copying, so they stay valid only as long as
// the list does.
std::vector<MORIX_LinkStatus*> entries(MORIX_LinkStatus* list) {
    std::vector<MORIX_LinkStatus*> all;
    for (MORIX_LinkStatus* e = list; e != nullptr; e = e->Next) all.push_back(e);
    return all;
}

std::size_t length(const MORIX_LinkStatus* list) {
    std::size_t n = 0;
    for (; list != nullptr; list = list->Next) ++n;
    return n;
}

// A reading the test owns.
struct Reading {
    // Frees the list when the test leaves the scope, also after a failed assertion. Copying is
    // disabled because two owners would free the same list twice. The list may be null, which the
    // free function accepts.
    MORIX_LinkStatus* list;
    explicit Reading(MORIX_LinkStatus* l) : list(l) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { FreeLinkStatusResultList(list); }
    std::vector<MORIX_LinkStatus*> all() const { return entries(list); }
};

// Reads exactly eight bytes, so the pointer must lead to a full name. The array it returns can be
// compared with ==, unlike the raw fields.
Wwn wwn_of(const std::uint8_t* bytes) {
    Wwn w{};
    std::memcpy(w.data(), bytes, w.size());
    return w;
}

// The target record with this port name.
SDMTarget& target_record(SDMDevice& device, const Wwn& wwpn) {
    // Returns the live record in the device's list, not a copy, so a test can change its flags or
    // name and the next reading sees it. A missing target throws and so ends the test instead of
    // handing back null.
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next)
        if (wwn_of(t->DiscTargetProperty.PortWWN) == wwpn) return *t;
    throw std::runtime_error("no such target");
}

// The entry with this port name.
const MORIX_LinkStatus& entry_of(const Reading& reading, const Wwn& wwpn) {
    // The port's own entry is passed over by its type, so just target entries can match. The
    // reference points into the list of the reading and must not outlive it.
    for (const MORIX_LinkStatus* e : reading.all())
        if (wwn_of(e->acPortWWN) == wwpn && std::strcmp(e->acDevType, "Port") != 0) return *e;
    throw std::runtime_error("no such entry");
}

// The six link counters as one value, so one comparison covers them all and a failure prints them
// together.
struct Six {
    std::uint32_t link_failure, loss_of_sync, loss_of_signal, primitive, transmission_word, crc;
    bool operator==(const Six&) const = default;
};
// The braces fill the structure by position, so this order must follow the order of its fields.
Six link_counters(const MORIX_LinkStatus& e) {
    return {e.lLinkFailureCount,
            e.lLossOfSyncCount,
            e.lLossOfSignalCount,
            e.lPrimitiveSeqProtocolErrorCount,
            e.lInvalidTranmissionWordCount,
            e.lInvalidCRCCount};
}
// The other six of an entry's twelve counters. They are kept apart because the port entry leaves
// them at zero while target entries fill them.
std::array<std::uint32_t, 6> first_six(const MORIX_LinkStatus& e) {
    return {e.lControllerErrorCount, e.lDeviceErrorCount, e.lIOCount,
            e.lMegabyteCount,        e.lLipResetCount,    e.lInterruptCount};
}
// Lets the test framework print the counters as numbers when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Six& s) {
    return os << s.link_failure << "," << s.loss_of_sync << "," << s.loss_of_signal << "," << s.primitive << ","
              << s.transmission_word << "," << s.crc;
}

// A later process over the state the earlier one left (nothing reset).
void in_later_process(const json& description, const std::function<void()>& body) {
    // The clock, the host facts and the simulated host must be in place before the devices are
    // initialised, and the body comes last. Using the same description again is what lets the
    // child meet the driver state an earlier process left.
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"});
        });
        bktest::use_host(description);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// ---- The lists -------------------------------------------------------------------

TEST(LinkStatus, FcListHasThePortFirstThenTheTargetsInListOrder) {
    on_view_host(link_host(), [] {
        SDMDevice& device = port(kFcPort);
        // Checked first, because the index arithmetic below relies on one port and three targets
        // making four entries.
        ASSERT_EQ(GetDiscTargetCount(&device), 3u);
        // Taken before the reading and compared with stamps written during it, so the clock must
        // stand still until the list is complete.
        const std::string stamp = local_clock();
        const Reading reading(GetLinkStatus(&device));
        const auto all = reading.all();
        ASSERT_EQ(all.size(), 4u);

        const MORIX_LinkStatus& head = *all[0];
        EXPECT_EQ(head.iStatus, 0);
        EXPECT_EQ(head.iLinkStatus, 0);
        EXPECT_EQ(head.iLoopID, 128);
        EXPECT_STREQ(head.acDevType, "Port");
        EXPECT_STREQ(head.acLinkStatusMessage, "Unknown");
        EXPECT_EQ(wwn_of(head.acPortWWN), wwn_of(device.DevicePortProperty.WWN));
        EXPECT_EQ(wwn_of(head.acNodeWWN), wwn_of(device.DeviceNodeProperty.WWN));
        EXPECT_EQ(std::memcmp(head.acPortID, device.DevicePortProperty.PortID, 3), 0);
        EXPECT_EQ(link_counters(head), (Six{10, 11, 12, 13, 14, 15}));
        EXPECT_EQ(first_six(head), (std::array<std::uint32_t, 6>{})) << "the port entry carries link counters only";
        EXPECT_EQ(head.acReservedStatus, stamp);
        EXPECT_EQ(head.acLogTimeStamp, stamp);

        // The targets in the order of the port's list.
        std::size_t i = 1;
        // Walks the port's target list and the entries in step. The index starts at 1 because
        // entry 0 is the port itself.
        for (const SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next, ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(wwn_of(all[i]->acPortWWN), wwn_of(t->DiscTargetProperty.PortWWN));
            EXPECT_EQ(wwn_of(all[i]->acNodeWWN), wwn_of(t->DiscTargetProperty.NodeWWN));
            EXPECT_EQ(all[i]->iLoopID, t->TargetLoopID);
            EXPECT_STREQ(all[i]->acDevType, "FCP Disk");
            EXPECT_EQ(all[i]->acReservedStatus, stamp);
        }

        struct Expected {
            const char* message;
            int link_status, status;
            Six six;
            std::uint32_t controller_errors;
            const char* text;
        };
        // T0 has 4 sequence and 5 transmission word errors and still reads Success, so these two
        // alone do not make a link bad. T1, with 2 link failures and 1 CRC error, becomes -12 and
        // gets its counts as text.
        const Expected expected[] = {
            {"Success", 0, 0, {0, 0, 0, 4, 5, 0}, 0, ""},
            {"Error ",
             -12,
             -1,
             {2, 0, 0, 0, 0, 1},
             7,
             "LnkFailCnt=2, LossOfSyncCnt=0, LossOfSiglCnt=0, InvalidCRCCnt=1, PriSeqProtErrCnt=0, "
             "InvalidTranWordCnt=0"},
            {"Success", 0, 0, {}, 0, ""},
        };
        for (std::uint32_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            // Looked up by port name and not by position, so the expectations hold whatever order
            // the targets have in the port's list.
            const MORIX_LinkStatus& e = entry_of(reading, target_wwpn(t));
            EXPECT_STREQ(e.acLinkStatusMessage, expected[t].message);
            EXPECT_EQ(e.iLinkStatus, expected[t].link_status);
            EXPECT_EQ(e.iStatus, expected[t].status);
            EXPECT_EQ(link_counters(e), expected[t].six);
            EXPECT_EQ(e.lControllerErrorCount, expected[t].controller_errors) << "targets carry all twelve";
            EXPECT_STREQ(e.acStatus, expected[t].text);
        }
        // The unified API's reading keeps no baseline.
        EXPECT_EQ(g_pLinkStatusList, nullptr);
        // Baselines belong to the monitor's first pass. This test never sets g_iRunCount, so
        // neither list may gain an entry.
        EXPECT_EQ(g_pLinkStatusSavedList, nullptr);
    });
}

TEST(LinkStatus, FcoeListCarriesFourPortCountersAndATwelveHourStamp) {
    on_view_host(link_host(), [] {
        use_utc();
        constexpr std::int64_t kMidnight = 1700006400;  // 00:00:00 UTC
        struct Case {
            std::int64_t seconds;
            const char* stamp;
        };
        // The offsets are seconds after midnight: 12 * 3600 + 30 * 60 is 45,000, half past noon.
        // The cases sit around the two points where the hour reads 12, and the last one is the
        // final second before noon.
        const Case cases[] = {
            {30 * 60, "12:30:00 AM"},
            {12 * 3600 + 30 * 60, "12:30:00 PM"},
            {13 * 3600 + 5 * 60, "01:05:00 PM"},
            {11 * 3600 + 59 * 60 + 59, "11:59:59 AM"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stamp);
            // Sets the time outright for each case, so the cases do not add up and may stand in
            // any order.
            brenik::timeseam::set_virtual_seconds(kMidnight + c.seconds);
            const Reading reading(GetFCoELinkStatus(&port(kFcPort)));
            for (const MORIX_LinkStatus* e : reading.all()) {
                EXPECT_STREQ(e->acReservedStatus, c.stamp);
                EXPECT_STREQ(e->acLogTimeStamp, c.stamp);
            }
        }
        const Reading reading(GetFCoELinkStatus(&port(kFcPort)));
        const auto all = reading.all();
        ASSERT_EQ(all.size(), 4u);
        EXPECT_STREQ(all[0]->acLinkStatusMessage, "Unknown");
        // Link failures, virtual link failures, frame check errors, symbol
        // errors; never loss of signal or transmission words.
        EXPECT_EQ(link_counters(*all[0]), (Six{10, 11, 0, 13, 0, 15}));
        const MORIX_LinkStatus& failing = entry_of(reading, target_wwpn(1));
        EXPECT_EQ(failing.iLinkStatus, -12);
        // The same two counts as in the FC list, but in this list's own wording, with a leading
        // tab and a closing newline. Code that reads acStatus cannot expect one format from both.
        EXPECT_STREQ(failing.acStatus,
                     "\tLinkFailure: 2 SyncLoss: 0 SignalLoss: 0 InvalidCRC: 1 InvalidTransWordCnt: 0 "
                     "PriSeqProErrCnt: 0\n");
        EXPECT_STREQ(entry_of(reading, target_wwpn(0)).acLinkStatusMessage, "Success");
    });
}

TEST(LinkStatus, APortWithoutTargetsAndNoDevice) {
    on_view_host(link_host(), [] {
        EXPECT_EQ(GetDiscTargetCount(&port(kBarePort)), 0u);
        EXPECT_EQ(GetDiscTargetCount(nullptr), 0u);
        // Both readers have the same signature, so one loop holds them to the same rules for a
        // port without targets and for a missing device.
        for (auto* read : {&GetLinkStatus, &GetFCoELinkStatus}) {
            const Reading bare(read(&port(kBarePort)));
            ASSERT_EQ(length(bare.list), 1u);
            EXPECT_STREQ(bare.list->acLinkStatusMessage, "Unknown");
            EXPECT_EQ(bare.list->lLinkFailureCount, 10u);

            // Even without a device the result is a list of one entry that carries the reason in
            // iStatus and acStatus. The caller has to free it like any other.
            const Reading none(read(nullptr));
            ASSERT_EQ(length(none.list), 1u);
            EXPECT_EQ(none.list->iStatus, 8);
            EXPECT_EQ(none.list->iLinkStatus, 0);
            EXPECT_STREQ(none.list->acStatus, "No compatible HBA(s) found in current system !");
            EXPECT_STREQ(none.list->acLinkStatusMessage, "");
        }
        // The FCoE reading also says so.
        EXPECT_EQ(vhtest::printed_by([] { FreeLinkStatusResultList(GetFCoELinkStatus(nullptr)); }),
                  (vhtest::Lines{"No compatible HBA(s) found in current system !"}));
        EXPECT_TRUE(vhtest::printed_by([] { FreeLinkStatusResultList(GetLinkStatus(nullptr)); }).empty());
    });
}

// ---- Failures ---------------------------------------------------------------------

TEST(LinkStatus, FailureRows) {
    // Target 1's record with a port name the driver does not know.
    Wwn kMovedName = target_wwpn(1);
    // No simulated target has a port name ending in 0x77, so a query under this name fails while
    // the record itself still looks present.
    kMovedName[7] = 0x77;
    // One row names the reader, the damage done to the device beforehand, and what target 1's
    // entry and the port's entry must then show.
    struct Case {
        const char* name;
        MORIX_LinkStatus* (*read)(SDMDevice*);
        void (*arrange)(SDMDevice&);
        Wwn checked;  // the checked target's port name in its record
        int link_status, status;
        const char* message;
        const char* text;  // its acStatus
        bool port_failed;
    };
    // Clearing bit 0 of TargetFlags or bit 1 of TargetAgentFlags both give "not present". In the
    // removal row the port's read and target 1's fail alike. In the last row the single injected
    // failure is spent on the port, so target 1 still delivers its counts.
    const Case cases[] = {
        {"not ready", &GetLinkStatus, [](SDMDevice& d) { target_record(d, target_wwpn(1)).TargetFlags &= ~1u; },
         target_wwpn(1), -16, 50, "Unknown/Device not present",
         "Target (50:00:00:1e:6b:00:00:02) not present. Skipping...", false},
        {"not configured", &GetLinkStatus,
         [](SDMDevice& d) { target_record(d, target_wwpn(1)).TargetAgentFlags &= ~2u; }, target_wwpn(1), -16, 50,
         "Unknown/Device not present", "Target (50:00:00:1e:6b:00:00:02) not present. Skipping...", false},
        {"query fails", &GetFCoELinkStatus,
         [](SDMDevice& d) { target_record(d, target_wwpn(1)).DiscTargetProperty.PortWWN[7] = 0x77; }, kMovedName, -11,
         -1, "Get link stats failed", "Unable to query target for link status (0x2000006d) (", false},
        {"device removed", &GetLinkStatus,
         [](SDMDevice&) { bksim::inject_status(kFcPort, kCbStatistics, kMailboxFailed, 4); }, target_wwpn(1), -11, -1,
         "Device has been removed", "Device has been removed (0x2000006f) (", true},
        {"FCoE port fails", &GetFCoELinkStatus,
         [](SDMDevice&) { bksim::inject_status(kFcPort, kCbStatistics, kDriverFailure); }, target_wwpn(1), -12, -1,
         "Error ",
         "\tLinkFailure: 2 SyncLoss: 0 SignalLoss: 0 InvalidCRC: 1 InvalidTransWordCnt: 0 PriSeqProErrCnt: 0\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(link_host(), [&] {
            SDMDevice& device = port(kFcPort);
            c.arrange(device);
            const Reading reading(c.read(&device));
            const auto all = reading.all();
            ASSERT_EQ(all.size(), 4u) << "a failure never stops the reading";
            // Found by the name the record now holds, which in the renamed row is the altered name
            // and not the one the driver knows.
            const MORIX_LinkStatus& e = entry_of(reading, c.checked);
            EXPECT_EQ(e.iLinkStatus, c.link_status);
            EXPECT_EQ(e.iStatus, c.status);
            EXPECT_STREQ(e.acLinkStatusMessage, c.message);
            // Compares just the beginning, because some of the expected texts stop at an opening
            // bracket and the rest is left open.
            EXPECT_EQ(std::string(e.acStatus).rfind(c.text, 0), 0u) << e.acStatus;
            // -12 means that the counters were read and show errors, so they are expected there.
            // The other codes mean that nothing was read, and invented numbers would mislead.
            if (c.link_status != -12) {
                EXPECT_EQ(link_counters(e), Six{}) << "no counts made up for a failure";
            }
            const MORIX_LinkStatus& head = *all[0];
            // A failed port read is reported in iLinkStatus and the message, while iStatus stays
            // 0. Code that looks at iStatus alone will miss it.
            EXPECT_EQ(head.iStatus, 0);
            if (c.port_failed) {
                EXPECT_EQ(head.iLinkStatus, -1);
                EXPECT_STREQ(head.acLinkStatusMessage, "Error: Failed to retrieve adapter statistics!");
                EXPECT_STREQ(head.acStatus, "");
                EXPECT_EQ(link_counters(head), Six{}) << "a failed port read counts nothing";
            } else {
                EXPECT_EQ(head.iLinkStatus, 0);
            }
        });
    }
}

// ---- Modes ------------------------------------------------------------------------

// A reading that ends for want of a target entry has still taken the
// refresh it was asked for: the next reading does not refresh again.
TEST(LinkStatus, ATargetEntryNotAllocatedEndsTheRefreshToo) {
    struct Case {
        const char* name;
        bool total, current;
    };
    const Case cases[] = {{"refresh total", true, false}, {"refresh current", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(link_host(), [&] {
            SDMDevice& device = port(kFcPort);
            g_iRunCount = 2;
            g_bRefreshTotal = c.total;
            g_bRefreshCurrent = c.current;
            // The head is the first allocation; a target entry fails later.
            int cut_readings = 0;
            // The head entry is allocation 1, so counting starts at 2. Which later allocation
            // belongs to a target entry is not fixed, so several positions are tried. Both flags
            // are set again each time because a reading clears them.
            for (unsigned n = 2; n < 12; ++n) {
                g_bRefreshTotal = c.total;
                g_bRefreshCurrent = c.current;
                morix::seams::fail_nth_allocation(n);
                const Reading reading(GetLinkStatus(&device));
                // Disarmed straight after the reading, so that a count not yet used up cannot
                // strike an allocation made later in the test.
                morix::seams::fail_nth_allocation(0);
                // Drops whatever baselines the round added, so each round starts from empty lists.
                DeleteAllDevicesInLinkStatusList();
                // Only a reading cut short returns no list. A failure that struck elsewhere, or
                // not at all, says nothing about this rule and is skipped.
                if (reading.list != nullptr) continue;
                ++cut_readings;
                EXPECT_EQ(g_bRefreshTotal, 0) << n;
                EXPECT_EQ(g_bRefreshCurrent, 0) << n;
            }
            // Makes sure that at least one round hit a target entry. Without this the loop could
            // pass with each round skipped.
            EXPECT_GT(cut_readings, 0);
        });
    }
}

TEST(LinkStatus, ModesAgainstTheBaselines) {
    // Each row gives the flags of the second reading, the link failures expected for the port, T1
    // and T2, and the length of the FC baseline list afterwards.
    struct Case {
        const char* name;
        bool first_pass;  // a monitor's first pass took the baselines
        bool total, current, reset;
        std::uint32_t port_failures, t1_failures, t2_failures;
        std::size_t baselines;
    };
    constexpr std::uint32_t kWrapped = 0xFFFFFFF9u;  // 3 - 10 modulo 2^32
    // The port goes from 10 to 3 and T1 from 2 to 5. A plain reading shows 3 and 5; against the
    // baselines it is 3 - 10, which wraps, and 5 - 2 = 3. Without baselines a current refresh
    // shows the absolute counts, whereas a reset shows 0 for T1. A total refresh adds four more
    // baselines to the four there.
    const Case cases[] = {
        {"plain", true, false, false, false, 3, 5, 0, 4},
        {"refresh current", true, false, true, false, kWrapped, 3, 0, 4},
        {"refresh current without baselines", false, false, true, false, 3, 5, 0, 0},
        {"reset", true, false, false, true, kWrapped, 3, 0, 4},
        {"reset without baselines", false, false, false, true, 3, 0, 0, 0},
        {"refresh total", true, true, false, false, 3, 5, 0, 8},
        {"refresh total as the first reading", false, true, false, false, 3, 5, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(link_host(), [&] {
            SDMDevice& device = port(kFcPort);
            if (c.first_pass) {
                // A run count of 1 marks the monitor's first pass, the one that keeps baselines.
                // The later 2 stands for a following pass, which compares with them.
                g_iRunCount = 1;
                // This list is freed at the end of the block while the baselines are still used
                // afterwards, so they have to be entries of their own.
                const Reading first(GetLinkStatus(&device));
                EXPECT_EQ(length(g_pLinkStatusList), 4u);
                // The FC reading keeps its baselines in the first list only; the saved list is the
                // FCoE reading's.
                EXPECT_EQ(g_pLinkStatusSavedList, nullptr);
                // The baselines are absolute, their time stamps empty.
                EXPECT_EQ(g_pLinkStatusList->lLinkFailureCount, 10u);
                EXPECT_STREQ(g_pLinkStatusList->acLinkStatusMessage, "Unknown");
                EXPECT_STREQ(g_pLinkStatusList->acReservedStatus, "");
                EXPECT_STREQ(g_pLinkStatusList->Next->acLinkStatusMessage, "Failed");
            }
            // The counters were reset meanwhile and counted anew.
            bksim::set_counter(kFcPort, kCbStatistics, "TotalLinkFailures", 3);
            // Changed after the first pass and before the second, so the baselines hold the old
            // values and the reading meets the new ones.
            bksim::set_remote_counter(kFcPort, target_wwpn(1), kCbStatistics, "TotalLinkFailures", 5);
            g_iRunCount = 2;
            g_bRefreshTotal = c.total;
            g_bRefreshCurrent = c.current;
            g_bResetStat = c.reset;
            const Reading reading(GetLinkStatus(&device));
            EXPECT_EQ(reading.list->lLinkFailureCount, c.port_failures);
            EXPECT_EQ(entry_of(reading, target_wwpn(1)).lLinkFailureCount, c.t1_failures);
            const MORIX_LinkStatus& t2 = entry_of(reading, target_wwpn(2));
            EXPECT_EQ(t2.lLinkFailureCount, c.t2_failures);
            // T2 never counted anything, so its difference is 0 in each mode and it must not be
            // reported as failing.
            EXPECT_STREQ(t2.acLinkStatusMessage, "Success");
            // Eight after a total refresh shows that the new baselines are appended and the old
            // ones stay in the list.
            EXPECT_EQ(length(g_pLinkStatusList), c.baselines);
            EXPECT_EQ(g_bRefreshTotal, 0) << "lasts one reading";
            EXPECT_EQ(g_bRefreshCurrent, 0) << "lasts one reading";
            EXPECT_EQ(g_bResetStat, c.reset ? 1 : 0) << "lasts until the monitor clears it";
            // The baselines are not part of the reading, so freeing the result does not free them.
            // This call does.
            DeleteAllDevicesInLinkStatusList();
            EXPECT_EQ(g_pLinkStatusList, nullptr);
        });
    }
}

TEST(LinkStatus, FcoeBaselinesAreKeptApart) {
    on_view_host(link_host(), [] {
        g_iRunCount = 1;
        // The result is thrown away at once, because the first pass matters here for the baselines
        // it leaves behind.
        FreeLinkStatusResultList(GetFCoELinkStatus(&port(kFcPort)));
        EXPECT_EQ(g_pLinkStatusList, nullptr);
        ASSERT_EQ(length(g_pLinkStatusSavedList), 4u);
        // Only the four FCoE counters of the port are kept.
        EXPECT_EQ(link_counters(*g_pLinkStatusSavedList), (Six{10, 11, 0, 13, 0, 15}));
        // Loss of sync goes from 11 to 20, so the refreshed reading shows 9. Link failures stayed
        // at 10 and show 0, which proves that the subtraction is done for each counter.
        bksim::set_counter(kFcPort, kCbStatistics, "TotalLossOfSync", 20);
        g_iRunCount = 2;
        g_bRefreshCurrent = 1;
        const Reading reading(GetFCoELinkStatus(&port(kFcPort)));
        EXPECT_EQ(reading.list->lLossOfSyncCount, 9u);
        EXPECT_EQ(reading.list->lLinkFailureCount, 0u);
        // One call empties both baseline lists, so FC and FCoE monitoring share the same clean-up.
        DeleteAllDevicesInLinkStatusList();
        EXPECT_EQ(g_pLinkStatusSavedList, nullptr);
    });
}

TEST(LinkStatus, TheStopFlagDiscardsTargetEntries) {
    on_view_host(link_host(), [] {
        // Set before the readings start, so each has to drop its target entries and still return
        // the port's entry as a valid list.
        g_bStopLinkStatus = 1;
        for (auto* read : {&GetLinkStatus, &GetFCoELinkStatus, &ResetCurrentLinkStatus}) {
            const Reading reading(read(&port(kFcPort)));
            ASSERT_EQ(length(reading.list), 1u);
            EXPECT_STREQ(reading.list->acDevType, "Port");
        }
        // The readers do not clear the flag themselves. Until the caller does so, later readings
        // would stay without targets.
        g_bStopLinkStatus = 0;
        const Reading reading(GetLinkStatus(&port(kFcPort)));
        EXPECT_EQ(length(reading.list), 4u);
    });
}

TEST(LinkStatus, ResetCurrentLinkStatusListsZeroedEntries) {
    on_view_host(link_host(), [] {
        SDMDevice& device = port(kFcPort);
        // T0 absent, T1's query fails: neither gets an entry.
        target_record(device, target_wwpn(0)).TargetFlags &= ~1u;
        target_record(device, target_wwpn(1)).DiscTargetProperty.PortWWN[7] = 0x77;
        // Unlike the readings, this function leaves out a target that is absent or cannot be
        // queried, so the list may be shorter than the target count plus one.
        const Reading reading(ResetCurrentLinkStatus(&device));
        const auto all = reading.all();
        ASSERT_EQ(all.size(), 2u);
        // The port entry's iLoopID holds the port type here, not the 128 that the FC reading puts
        // there.
        EXPECT_EQ(all[0]->iLoopID, device.DevicePortProperty.PortType);
        EXPECT_STREQ(all[0]->acDevType, "Port");
        EXPECT_STREQ(all[0]->acLinkStatusMessage, "Unknown");
        EXPECT_EQ(all[0]->iStatus, 0);
        EXPECT_EQ(link_counters(*all[0]), Six{});
        EXPECT_EQ(wwn_of(all[1]->acPortWWN), target_wwpn(2));
        // The type reads "Disk" here and "FCP Disk" in the FC reading, so code that compares types
        // must allow for both.
        EXPECT_STREQ(all[1]->acDevType, "Disk");
        EXPECT_STREQ(all[1]->acLinkStatusMessage, "");
        // A target's iStatus is -1 even though it was queried and listed, while the port's is 0.
        // It cannot be used here to pick out failed targets.
        EXPECT_EQ(all[1]->iStatus, -1);
        EXPECT_EQ(first_six(*all[1]), (std::array<std::uint32_t, 6>{}));
        EXPECT_EQ(link_counters(*all[1]), Six{});
        // Resetting the current view keeps no baseline of its own.
        EXPECT_EQ(g_pLinkStatusList, nullptr);
    });
}

// ---- List operations --------------------------------------------------------------

TEST(LinkStatusLists, AppendFindAndDelete) {
    brenik::testing::expect_in_child([] {
        // Entries come zeroed from CoreZMalloc because the list takes them over and deletes them
        // later. The single name byte goes into both names and the port id, the three fields that
        // identify a device.
        const auto make = [](std::uint8_t name, std::int32_t loop, const char* type) {
            auto* e = static_cast<MORIX_LinkStatus*>(CoreZMalloc(sizeof(MORIX_LinkStatus)));
            e->acPortWWN[7] = name;
            e->acNodeWWN[7] = name;
            e->acPortID[2] = name;
            e->iLoopID = loop;
            std::strcpy(e->acDevType, type);
            return e;
        };
        EXPECT_EQ(AddLinkStatusToLinkStatusList(nullptr), 0xFFFFFFFFu);
        EXPECT_EQ(AddLinkStatusToLinkStatusSavedList(nullptr), 0xFFFFFFFFu);
        MORIX_LinkStatus* port = make(1, 128, "Port");
        MORIX_LinkStatus* other = make(2, 5, "FCP Disk");
        // The same names and port id as the first entry, but another loop id and type, so a search
        // has two candidates.
        MORIX_LinkStatus* twin = make(1, 7, "FCP Disk");
        for (MORIX_LinkStatus* e : {port, other, twin}) EXPECT_EQ(AddLinkStatusToLinkStatusList(e), 0u);
        // The pointers themselves are compared: the list links the caller's entries in order and
        // makes no copies. The caller must not free them after adding.
        EXPECT_EQ(entries(g_pLinkStatusList), (std::vector<MORIX_LinkStatus*>{port, other, twin}));
        // Loop id and type are not compared; the oldest match wins.
        MORIX_LinkStatus probe{};
        probe.acPortWWN[7] = probe.acNodeWWN[7] = probe.acPortID[2] = 1;
        EXPECT_EQ(FindDeviceInLinkStatusList(&probe), port);
        // The same probe finds nothing here, because each search looks in its own list.
        EXPECT_EQ(FindDeviceInLinkStatusSavedList(&probe), nullptr);
        probe.acPortID[2] = 9;
        EXPECT_EQ(FindDeviceInLinkStatusList(&probe), nullptr) << "the port id is part of the identity";
        EXPECT_EQ(FindDeviceInLinkStatusList(nullptr), nullptr);
        EXPECT_EQ(AddLinkStatusToLinkStatusSavedList(make(3, 0, "Port")), 0u);
        // The list has exactly one entry, so the three added to the other list did not end up
        // here.
        EXPECT_EQ(length(g_pLinkStatusSavedList), 1u);
        DeleteAllDevicesInLinkStatusList();
        EXPECT_EQ(g_pLinkStatusList, nullptr);
        EXPECT_EQ(g_pLinkStatusSavedList, nullptr);
        // A null list is a valid argument, which the Reading helper relies on when a reading
        // returns nothing.
        FreeLinkStatusResultList(nullptr);
    });
}

// ---- Resets -----------------------------------------------------------------------

TEST(LinkStatusReset, ResetLinkStatusZeroesTheRecordAndTheDriverForTheNextProcess) {
    // Built once outside both processes, so the later one sees the same ports and targets and
    // differs only by the driver state left behind.
    const json host = link_host();
    on_view_host(host, [] {
        SDMDevice& device = port(kFcPort);
        // Non-zero values are planted because the record may be all zero at this point, and a
        // reset that did nothing would then pass unnoticed.
        device.DeviceStatistics.LinkFailureCount = 9;
        device.LastIOCount = 1;
        device.LastMegabyteCount = 2;
        device.LastPollTime = 3;
        std::uint32_t status = 0xFFFF;
        // The journal shows one reset request reaching the driver. The status starts at 0xFFFF so
        // that the 0 below must come from the call.
        EXPECT_EQ(bktest::journal_calls(kCbResetStatistics, [&] { status = ResetLinkStatus(&device); }).size(), 1u);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(device.DeviceStatistics.LinkFailureCount, 0u);
        EXPECT_EQ(device.LastIOCount, 0u);
        EXPECT_EQ(device.LastMegabyteCount, 0u);
        EXPECT_EQ(device.LastPollTime, 0u);

        bksim::inject_status(kFcPort, kCbResetStatistics, kDriverFailure);
        EXPECT_EQ(ResetLinkStatus(&device), MORIX_LINK_STATS_RESET_FAILED);
        EXPECT_EQ(ResetLinkStatus(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
    in_later_process(host, [] {
        const Reading reading(GetLinkStatus(&port(kFcPort)));
        // This process never called a reset, so zeroes here can come only from the driver, not
        // from a record cleared in memory.
        EXPECT_EQ(link_counters(*reading.list), Six{}) << "the port's counters read zero";
        // The reset reaches the port's own counters. Those of its targets go on, so a monitor may
        // still show errors for them afterwards.
        EXPECT_EQ(entry_of(reading, target_wwpn(1)).lLinkFailureCount, 2u) << "targets keep theirs";
        const Reading other(GetLinkStatus(&port(kBarePort)));
        EXPECT_EQ(other.list->lLinkFailureCount, 10u) << "another port keeps its counters";
    });
}

TEST(LinkStatusReset, ResetLinkStatusCountersResetsTheLinkGroupAndReports) {
    // One call with its expected status and its complete console output.
    struct Case {
        const char* name;
        bool xml;
        bool fail;
        std::uint32_t status;
        vhtest::Lines printed;
    };
    const Case cases[] = {
        {"console, done", false, false, 0, {"FW counters of HBA 0 (LS-MODEL) reset successfully"}},
        {"console, failed", false, true, 51, {"Unable to reset fw counters of HBA 0 (LS-MODEL)!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(link_host(), [&] {
            SDMDevice& device = port(kFcPort);
            // The model and number are part of the message, so they are set to known values and
            // the expected lines can be written out in full.
            std::snprintf(device.DeviceNodeProperty.Model, sizeof device.DeviceNodeProperty.Model, "LS-MODEL");
            device.DeviceNumber = 0;
            if (c.fail) bksim::inject_status(kFcPort, kCbPrivStatsEx, kDriverFailure);
            std::uint32_t status = 0xFFFF;
            vhtest::Lines printed;
            // The two captures are nested, so a single call yields both the requests sent to the
            // driver and the printed lines. A second call would use up the injected failure and
            // print another outcome.
            const auto calls = bktest::journal_calls(kCbPrivStatsEx, [&] {
                printed = vhtest::printed_by([&] { status = ResetLinkStatusCounters(&device); });
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(printed, c.printed);
            if (!c.fail) {
                ASSERT_EQ(calls.size(), 1u);
                std::uint32_t option = 0;
                // The option lies eight bytes into the recorded request. It is copied out because
                // the journal holds plain bytes with no promise of alignment.
                std::memcpy(&option, calls[0].head.data() + 8, sizeof option);
                // Shows that just the link group is asked for, so the firmware's other counters
                // are not part of the request.
                EXPECT_EQ(option, FW_PRIV_STATS_RESET_LINK);
            }
        });
    }
    on_view_host(link_host(), [] {
        EXPECT_EQ(vhtest::printed_by([] { EXPECT_EQ(ResetLinkStatusCounters(nullptr), 8u); }),
                  (vhtest::Lines{"Adapter not found!"}));
        // The lower function returns its status without this test expecting any output from it;
        // the messages are checked through ResetLinkStatusCounters.
        EXPECT_EQ(ResetFwPrivStatsCounters(&port(kFcPort), FW_PRIV_STATS_RESET_LINK), 0u);
        // In XML the outcome is a status document.
        bXmlOutPut = 1;
        // Both outputs are captured while the XML switch is on, and the failure is injected only
        // between them, so the first call succeeds.
        const vhtest::Lines done = vhtest::printed_by([] { ResetLinkStatusCounters(&port(kFcPort)); });
        bksim::inject_status(kFcPort, kCbPrivStatsEx, kDriverFailure);
        const vhtest::Lines failed = vhtest::printed_by([] { ResetLinkStatusCounters(&port(kFcPort)); });
        // The switch is global and is put back before the checks, so nothing after this point
        // prints XML.
        bXmlOutPut = 0;
        // Searches the lines for a part of the text, so the checks do not depend on the layout of
        // the rest of the document.
        const auto has = [](const vhtest::Lines& lines, const std::string& part) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(part) != std::string::npos; });
        };
        EXPECT_TRUE(has(done, "<Status> 0 </Status>"));
        EXPECT_FALSE(has(done, "ErrorMsg"));
        // The document says 1 for a failure, not the 51 that the function returned in the console
        // case. Readers of the XML must not look for the library's code there.
        EXPECT_TRUE(has(failed, "<Status> 1 </Status>"));
        EXPECT_TRUE(has(failed, "Unable to reset fw counters of HBA"));
    });
}

}  // namespace
