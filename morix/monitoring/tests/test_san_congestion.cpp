// SAN congestion statistics over the simulated host: the lists of both
// generations (the port first, then every target in list order) with each
// counter in its field, the entries of absent and failing targets, a port
// with the feature switched off, the stop flag outside a monitor, memory
// running out, the reset's control byte and refusals, and the process-wide
// lists.
#include "morix/sancongestion.h"

#include "sancongestion_internal.h"

#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "monitor_test_support.h"
#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

// The engine's allocations: while g_refused_size is set, allocations of that
// many bytes fail once g_allowed of them have been served.
namespace {
// Zero is the resting value and refuses nothing. The variable outlives the test body that sets it,
// so a test has to store 0 again when it is done, or later tests in the process lose their
// allocations of that size.
std::atomic<std::size_t> g_refused_size{0};
// Counts down by one for a request of the refused size and goes on below zero. Starting at 2, the
// requests see 2 and 1 and are served, then 0, -1 and so on and are refused until a test stores a
// new count.
std::atomic<int> g_allowed{0};
}  // namespace

// With the GNU linker's --wrap option, calls to CoreZMalloc land in the __wrap_ function, and the
// __real_ name reaches the real allocator.
extern "C" void* __real_CoreZMalloc(size_t size);
// The order of the conditions matters: g_allowed is decremented only after the size has matched,
// so allocations of other sizes don't use up the allowance.
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    if (size != 0 && size == g_refused_size.load() && g_allowed.fetch_sub(1) <= 0) return nullptr;
    return __real_CoreZMalloc(size);
}

namespace {

using namespace consoletest;
using namespace scmtest;
using bktest::json;
using vhtest::on_view_host;
using Wwn = std::array<std::uint8_t, 8>;
using Scm = SCMSTATISTICS;

constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint32_t kDriverFailure = 9;   // the library's 0x2000006d
constexpr std::uint32_t kMailboxFailed = 11;  // the library's 0x2000006f
// Expected in the port's entry after a successful read too, in both generations, so this text
// alone doesn't mean that the query failed.
constexpr char kFabricText[] = "Congestion Management not available on connected fabric";

// Where each counter of a generation-2 entry comes from in the driver's
// records 71 and 72.
struct Source {
    // Key of the counter in the simulated driver's record. The prefix "sev." marks counters that
    // v2_counters leaves out for targets.
    const char* field;
    // A pointer to member lets one loop compare all the counters of an entry through
    // `Statistics.*member`.
    SD_UINT64 Scm::*member;
};
// A row's index is also its test value, through port_value and target_value. The two "sev." rows
// have to stay first, because the target check expects zero for indexes below 2. The array size
// must match the number of rows: a missing row would leave a null `field`, from which v2_counters
// builds a string.
constexpr std::array<Source, 26> kSources{{
    {"sev.cn_alarm", &Scm::CongestionAlarm},
    {"sev.cn_warning", &Scm::CongestionWarning},
    {"rstats.throttle_cleared", &Scm::ClearedCongestion},
    {"rstats.throttle_down_count", &Scm::ThrottledDown},
    {"rstats.throttle_up_count", &Scm::ThrottledUp},
    {"rstats.busy_status_count", &Scm::ReturnedBusy},
    {"rstats.throttle_hit_low_wm", &Scm::BottomedOut},
    {"stats.li_link_failure_count", &Scm::LinkFailureCount},
    {"stats.li_failure_unknown", &Scm::LinkUnknownEvent},
    {"stats.li_loss_of_sync_count", &Scm::LossOfSyncCount},
    {"stats.li_loss_of_signals_count", &Scm::LossOfSignalCount},
    {"stats.li_prim_seq_err_count", &Scm::PrimitiveSeqProtocolErrorCount},
    {"stats.li_invalid_tx_word_count", &Scm::InvalidTransmissionWordCount},
    {"stats.li_invalid_crc_count", &Scm::InvalidCRCCount},
    {"stats.li_device_specific", &Scm::LinkDeviceSpecificEvent},
    {"stats.dn_unknown", &Scm::DeliveryFailureUnknown},
    {"stats.dn_timeout", &Scm::DeliveryTimeout},
    {"stats.dn_unable_to_route", &Scm::DeliveryUnableToRoute},
    {"stats.dn_device_specific", &Scm::DeliveryFailureDeviceSpecific},
    {"stats.cn_clear", &Scm::PeerCongestionClear},
    {"stats.cn_lost_credit", &Scm::PeerCongestionLostCredit},
    {"stats.cn_credit_stall", &Scm::PeerCongestionCreditStall},
    {"stats.cn_oversubscription", &Scm::PeerCongestionOversubscription},
    {"stats.cn_device_specific", &Scm::PeerCongestionDeviceSpecific},
    {"stats.pun_clear_count", &Scm::PUNClear},
    {"stats.pun_count", &Scm::PUNCount},
}};

// Values no other counter has; the port's need all 64 bits.
std::uint64_t port_value(std::size_t i) { return (std::uint64_t{i + 1} << 32) + i; }
// Runs from 5000 to 5025, far below the smallest port value, 1 << 32, so a port counter that ends
// up in a target's entry fails the comparison. Index 2, for example, gives 5002 here and
// 12884901890 for the port.
std::uint64_t target_value(std::size_t i) { return 5000 + i; }

// Builds the generation-2 record from kSources, the same table the checks walk, so a new row is
// both supplied and expected without further changes.
json v2_counters(bool port) {
    json counters = json::object();
    for (std::size_t i = 0; i < kSources.size(); ++i) {
        // Targets get no "sev." keys, which is why their alarm and warning counters are expected
        // to be zero.
        if (!port && std::string(kSources[i].field).starts_with("sev.")) continue;
        counters[kSources[i].field] = port ? port_value(i) : target_value(i);
    }
    // Supplied although the tests expect zero for this counter: a nonzero source shows that the
    // value is left out of the entry, not merely absent from the driver.
    counters["li_uncorrectable_fec_count"] = 77;
    return counters;
}

// Generation-1 counters of a target (record 69), each its own value.
const std::vector<std::pair<const char*, SD_UINT32 STATISTICS::*>> kV1TargetSources{
    {"link_failure_count", &STATISTICS::LinkFailureCount},
    {"loss_of_sync_count", &STATISTICS::LossOfSyncCount},
    {"loss_of_signals_count", &STATISTICS::LossOfSignalCount},
    {"primitive_seq_protocol_err_count", &STATISTICS::PrimitiveSeqProtocolErrorCount},
    {"invalid_transmission_word_count", &STATISTICS::InvalidTransmissionWordCount},
    {"invalid_crc_count", &STATISTICS::InvalidCRCCount},
    {"delivery_failure_unknown", &STATISTICS::DeliveryFailureUnknown},
    {"delivery_timeout", &STATISTICS::DeliveryTimeout},
    {"delivery_unable_to_route", &STATISTICS::DeliveryUnableToRoute},
    {"delivery_failure_device_specific", &STATISTICS::DeliveryFailureDeviceSpecific},
    {"peer_congestion_clear", &STATISTICS::PeerCongestionClear},
    {"peer_congestion_lost_credit", &STATISTICS::PeerCongestionLostCredit},
    {"peer_congestion_credit_stall", &STATISTICS::PeerCongestionCreditStall},
    {"peer_congestion_oversubscription", &STATISTICS::PeerCongestionOversubscription},
    {"peer_congestion_device_specific", &STATISTICS::PeerCongestionDeviceSpecific},
    {"link_unknown_event", &STATISTICS::LinkUnknownEvent},
    {"link_device_specific_event", &STATISTICS::LinkDeviceSpecificEvent},
};

// Gives the 17 counters the values 300 to 316 in table order; the generation-1 test computes the
// same 300 + i when it reads them back.
json v1_target_counters() {
    json counters = json::object();
    for (std::size_t i = 0; i < kV1TargetSources.size(); ++i) counters[kV1TargetSources[i].first] = 300 + i;
    return counters;
}

// Targets count from 0 but the last byte of their name counts from 1, so target 1 is
// 50:00:00:1e:6b:00:00:02, the address spelled out in kAbsent.
Wwn target_wwpn(std::uint32_t t) { return bktest::wwn_bytes(0x50, t + 1); }

// Gives the ports and targets records of both generations, so the same host serves either query.
// The values within a record differ, so a counter copied into the wrong field shows up.
json congestion_host() {
    // These become the generation-1 port counters. TotalIoCount is there to show that it is not
    // carried into the entry: the test expects IOCount to be 0 in spite of the 9 here.
    const json statistics = {{"ControllerErrorCount", 2},
                             {"TotalLinkFailures", 3},
                             {"TotalLossOfSync", 4},
                             {"TotalLossOfSignals", 5},
                             {"PrimitiveSeqProtocolErrorCount", 6},
                             {"InvalidTransmissionWordCount", 7},
                             {"InvalidCRCCount", 8},
                             {"TotalIoCount", 9}};
    // The alarm value needs 33 bits, so a counter cut to 32 bits on its way would read 0x11
    // instead.
    return scmtest::congestion_host({{"statistics", statistics},
                                     {"scm_v2", v2_counters(true)},
                                     {"scm",
                                      {{"scm_congestion_alarm", 0x100000011ull},
                                       {"scm_congestion_warning", 12},
                                       {"scm_fabric_connection_flags", 1}}}},
                                    [](std::uint32_t) {
                                        // The target number is ignored: all targets hold the same
                                        // counters, and the tests tell their entries apart by port
                                        // name and position.
                                        return json{{"scm_v2", v2_counters(false)}, {"scm", v1_target_counters()}};
                                    });
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// Turns a raw name into a value that EXPECT_EQ compares by content; with the bare pointers it
// would compare addresses. The caller must pass at least eight readable bytes.
Wwn wwn_of(const std::uint8_t* bytes) {
    Wwn w{};
    std::memcpy(w.data(), bytes, w.size());
    return w;
}

// Finds the record by port name and returns a reference into the device's own list, so a flag
// changed through it is what the next query sees.
SDMTarget& target_record(SDMDevice& device, std::uint32_t t) {
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (wwn_of(target->DiscTargetProperty.PortWWN) == target_wwpn(t)) return *target;
    // Throwing ends the test with a failure, where a null result would have let the callers write
    // through it.
    throw std::runtime_error("no such target");
}

// A list the test owns, of either generation.
template <class Entry>
struct List {
    // The query functions write here through the address of this member. It stays null when
    // nothing was listed, and the destructor passes it on even then.
    Entry* head = nullptr;
    List() = default;
    // The list owns its entries, so a copy would free them a second time.
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Picks the free function of the entry's generation. As a destructor it also runs when a
    // failed ASSERT leaves the test early.
    ~List() {
        if constexpr (std::is_same_v<Entry, ScmStatsEntry>)
            FreeScmStatsList(head);
        else
            FreeScmrStatsList(head);
    }
    // Follows the links from the head, so the index is the position in the list: 0 is the port and
    // t + 1 is target t. The pointers are valid only as long as the List itself.
    std::vector<Entry*> all() const {
        std::vector<Entry*> entries;
        for (Entry* e = head; e != nullptr; e = e->Next) entries.push_back(e);
        return entries;
    }
};
using V2List = List<MORIX_SANCONGTMGMTV2>;
using V1List = List<ScmStatsEntry>;

// The overloads choose the API by the type of list, which lets one generic `check` lambda serve
// both generations.
int query(SDMDevice* device, V2List& list) { return GetSCMRStatistics(device, &list.head); }
int query(SDMDevice* device, V1List& list) { return GetSCMStatistics(device, &list.head); }

template <class Entry>
bool all_zero(const Entry& entry) {
    // Compares raw bytes over the whole Statistics member, so a counter added to the structure
    // later is covered too. The entry's names, status and text are not looked at.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry.Statistics);
    return std::all_of(bytes, bytes + sizeof entry.Statistics, [](std::uint8_t b) { return b == 0; });
}

// Runs the body inside the simulated host with the zone set to UTC and the clock set to a fixed
// time. The exact time stamps the tests expect depend on both, and device references are to be
// used only inside the body.
void on_host(const std::function<void()>& body) {
    on_view_host(congestion_host(), [&] {
        use_utc();
        brenik::timeseam::set_virtual_seconds(monitortest::utc_seconds(2026, 3, 2, 13, 5, 9));
        body();
    });
}

// ---- Generation 2 -----------------------------------------------------------------

TEST(ScmrStatistics, PortThenEveryTargetWithEachCounterInItsField) {
    on_host([] {
        SDMDevice& device = port(kPort);
        V2List list;
        ASSERT_EQ(query(&device, list), 0);
        const auto entries = list.all();
        // One entry for the port and three for its targets. This is an ASSERT because the indexing
        // below would run past the end of a shorter list.
        ASSERT_EQ(entries.size(), 4u);

        const MORIX_SANCONGTMGMTV2& p = *entries[0];
        EXPECT_EQ(p.LoopID, 128u);
        EXPECT_STREQ(p.DeviceType, "Port");
        EXPECT_EQ(p.Status, 0u);
        EXPECT_STREQ(p.StatusText, kFabricText) << "the fabric text stays";
        EXPECT_EQ(wwn_of(p.PortWWN), wwn_of(device.DevicePortProperty.WWN));
        EXPECT_EQ(wwn_of(p.NodeWWN), wwn_of(device.DeviceNodeProperty.WWN));
        EXPECT_EQ(std::memcmp(p.PortID, device.DevicePortProperty.PortID, 3), 0);
        // Generation 2 stamps the date with a 24-hour time; generation 1 gives the same moment as
        // "01:05:09 PM" without a date.
        EXPECT_STREQ(p.TimeStamp, "03/02/2026 13:05:09");
        for (std::size_t i = 0; i < kSources.size(); ++i) {
            SCOPED_TRACE(kSources[i].field);
            EXPECT_EQ(p.Statistics.*kSources[i].member, port_value(i));
        }
        EXPECT_EQ(p.Statistics.LinkUncorrectableFECCount, 0u) << "counted by the driver, not carried";

        for (std::uint32_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            const MORIX_SANCONGTMGMTV2& e = *entries[t + 1];
            const SDMTarget& target = target_record(device, t);
            EXPECT_EQ(wwn_of(e.PortWWN), target_wwpn(t)) << "in list order";
            EXPECT_EQ(wwn_of(e.NodeWWN), wwn_of(target.DiscTargetProperty.NodeWWN));
            EXPECT_EQ(e.LoopID, target.TargetLoopID);
            EXPECT_STREQ(e.DeviceType, "FCP Disk");
            EXPECT_EQ(e.Status, 0u);
            // An entry that was read successfully carries this text next to Status 0, so it is
            // Status that tells the outcome.
            EXPECT_STREQ(e.StatusText, "Failed");
            for (std::size_t i = 0; i < kSources.size(); ++i) {
                SCOPED_TRACE(kSources[i].field);
                // Indexes 0 and 1 are the two "sev." counters that the target records don't
                // supply.
                EXPECT_EQ(e.Statistics.*kSources[i].member, i < 2 ? 0 : target_value(i));
            }
            EXPECT_EQ(e.Statistics.LinkUncorrectableFECCount, 0u);
        }
    });
}

// ---- Generation 1 -----------------------------------------------------------------

TEST(ScmStatistics, PortAndTargetCountersOfTheirKinds) {
    on_host([] {
        SDMDevice& device = port(kPort);
        // Has to be set before the query. Changing one target gives a single list that holds both
        // kinds, "NVMe Disk" for target 2 and "FCP Disk" for the others.
        target_record(device, 2).TargetFlags |= SDM_TARGET_FLAG_NVME;
        V1List list;
        ASSERT_EQ(query(&device, list), 0);
        const auto entries = list.all();
        ASSERT_EQ(entries.size(), 4u);

        const ScmStatsEntry& p = *entries[0];
        EXPECT_EQ(p.LoopID, 128u);
        EXPECT_STREQ(p.DeviceType, "Port");
        EXPECT_EQ(p.Status, 0u);
        EXPECT_STREQ(p.TimeStamp, "01:05:09 PM");
        const STATISTICS& s = p.Statistics;
        EXPECT_EQ(s.ControllerErrorCount, 2u);
        EXPECT_EQ(s.CongestionAlarm, 0x100000011ull);
        EXPECT_EQ(s.CongestionWarning, 12u);
        // Compared as one array so that a failure prints all six values together, which makes
        // swapped fields easy to spot.
        EXPECT_EQ((std::array<std::uint32_t, 6>{s.LinkFailureCount, s.LossOfSyncCount, s.LossOfSignalCount,
                                                s.PrimitiveSeqProtocolErrorCount, s.InvalidTransmissionWordCount,
                                                s.InvalidCRCCount}),
                  (std::array<std::uint32_t, 6>{3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(s.IOCount, 0u) << "not a congestion counter";

        for (std::uint32_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            const ScmStatsEntry& e = *entries[t + 1];
            EXPECT_EQ(wwn_of(e.PortWWN), target_wwpn(t));
            EXPECT_STREQ(e.DeviceType, t == 2 ? "NVMe Disk" : "FCP Disk");
            EXPECT_STREQ(e.TimeStamp, "01:05:09 PM") << "one stamp per list";
            for (std::size_t i = 0; i < kV1TargetSources.size(); ++i) {
                SCOPED_TRACE(kV1TargetSources[i].first);
                EXPECT_EQ(e.Statistics.*kV1TargetSources[i].second, 300 + i);
            }
            // The target records carry no alarm and no controller error count, so anything but
            // zero here would have leaked in from the port's entry.
            EXPECT_EQ(e.Statistics.CongestionAlarm, 0u);
            EXPECT_EQ(e.Statistics.ControllerErrorCount, 0u);
        }
    });
}

// ---- The edge cases, both generations ------------------------------------------------

enum class Gen { v1, v2 };

// One way for target 1 to be absent or to fail, with the outcome its entry must report.
struct TargetCase {
    const char* name;
    Gen gen;
    // Run inside the simulated host just before the query, because it changes the live device or
    // arms a failure there.
    std::function<void(SDMDevice&)> setup;
    std::uint32_t status;
    const char* text;
    // An absent target is listed as "Device", while one that is present but whose query fails
    // keeps its real kind.
    const char* kind;
};

class ScmTargetEntries : public ::testing::TestWithParam<TargetCase> {};

// Target 1 of the port as the case leaves it; its neighbours are read.
TEST_P(ScmTargetEntries, CarryTheirOutcome) {
    const TargetCase& c = GetParam();
    on_host([&] {
        SDMDevice& device = port(kPort);
        c.setup(device);
        // An ASSERT that fails in here leaves only the lambda, which must therefore return void.
        const auto check = [&](auto& list) {
            ASSERT_EQ(query(&device, list), 0);
            const auto entries = list.all();
            ASSERT_EQ(entries.size(), 4u) << "a target's failure keeps its entry";
            // Index 2 is target 1, since the port takes index 0 and target 0 takes index 1.
            const auto& e = *entries[2];
            EXPECT_EQ(e.Status, c.status);
            EXPECT_STREQ(e.StatusText, c.text);
            EXPECT_STREQ(e.DeviceType, c.kind);
            // A failed target must not show counters, neither its own nor those of the entry
            // before it.
            EXPECT_TRUE(c.status == 0 || all_zero(e));
            // Targets 0 and 2 are read normally, so one target's failure neither ends the walk nor
            // spills into its neighbours.
            EXPECT_EQ(entries[1]->Status, 0u);
            EXPECT_EQ(entries[3]->Status, 0u);
        };
        if (c.gen == Gen::v2) {
            V2List list;
            check(list);
        } else {
            V1List list;
            check(list);
        }
    });
}

// Clearing this one bit is enough to make the target count as absent; not_found does the same
// through a bit of the other flag word, and both lead to status 116.
void not_ready(SDMDevice& d) { target_record(d, 1).TargetFlags &= ~1u; }
void not_found(SDMDevice& d) { target_record(d, 1).TargetAgentFlags &= ~2u; }
// The second target query of the run fails with `status`.
std::function<void(SDMDevice&)> failing(std::uint64_t callback, std::uint32_t status) {
    // Captured by value, because the returned function runs after the arguments are gone. Targets
    // are asked in list order, so call 2 belongs to target 1, the one the test inspects.
    return
        [=](SDMDevice&) { bksim::on_call(kPort, callback, 2, [=] { bksim::inject_status(kPort, callback, status); }); };
}

constexpr char kAbsent[] = "Target (50:00:00:1e:6b:00:00:02) not present. Skipping...";

// The same mailbox failure is worded differently by the two generations, while its status is 262
// in both. The last argument turns the case name into the test's name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ScmTargetEntries,
    ::testing::Values(
        TargetCase{"V2NotReady", Gen::v2, not_ready, 116, kAbsent, "Device"},
        TargetCase{"V2NotFound", Gen::v2, not_found, 116, kAbsent, "Device"},
        TargetCase{"V1NotReady", Gen::v1, not_ready, 116, kAbsent, "Device"},
        TargetCase{"V2MailboxFailed", Gen::v2, failing(kCbTargetScmV2, kMailboxFailed), 262, "FW mailbox failed",
                   "FCP Disk"},
        TargetCase{"V2OtherFailure", Gen::v2, failing(kCbTargetScmV2, kDriverFailure), 262, "Link Failure", "FCP Disk"},
        TargetCase{"V1DeviceRemoved", Gen::v1, failing(kCbTargetScm, kMailboxFailed), 262,
                   "Device has been removed (0x2000006f) (Firmware mailbox failed)", "FCP Disk"},
        TargetCase{"V1OtherFailure", Gen::v1, failing(kCbTargetScm, kDriverFailure), 262, "Link Failure", "FCP Disk"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port with the feature off gives one entry that says so; the next query
// of an enabled port, through the same path, lists its entries.
TEST(ScmStatisticsEdges, DisabledFeatureGivesOneEntryAndLeavesNoStop) {
    on_host([] {
        SDMDevice& device = port(kPort);
        ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 1}}));
        const std::string text = "KPLM feature is currently disabled with HBA " + std::to_string(device.DeviceNumber) +
                                 " (" + std::string(device.DeviceNodeProperty.Model) + ")!";
        const auto check = [&](auto& list) {
            ASSERT_EQ(query(&device, list), 0);
            const auto entries = list.all();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0]->Status, 267u);
            // This entry speaks for the feature and not for the port: its loop ID is 0, where a
            // port entry has 128, and both names are zero.
            EXPECT_EQ(entries[0]->LoopID, 0u);
            EXPECT_EQ(wwn_of(entries[0]->PortWWN), Wwn{});
            EXPECT_EQ(wwn_of(entries[0]->NodeWWN), Wwn{});
            EXPECT_EQ(entries[0]->StatusText, text);
        };
        {
            V2List list;
            check(list);
        }
        {
            V1List list;
            check(list);
        }
        // The flag is shared by the whole process, so refusing a disabled port must not leave it
        // raised.
        EXPECT_EQ(g_bStopGetSanCongMgmtStat.load(), 0);
        ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 0}}));
        V2List list;
        EXPECT_EQ(query(&device, list), 0);
        EXPECT_EQ(list.all().size(), 4u);

        // Nor does a stop asked for outside a monitor reach the API's path.
        g_bStopGetSanCongMgmtStat.store(1);
        V2List again;
        EXPECT_EQ(query(&device, again), 0);
        EXPECT_EQ(again.all().size(), 4u);
        // Lowered again by hand, as the flag outlives the simulated host and later tests would
        // find it set.
        g_bStopGetSanCongMgmtStat.store(0);
    });
}

// A port without targets lists itself alone, whether or not its own query
// succeeded.
TEST(ScmStatisticsEdges, NoTargetsGivesThePortEntry) {
    struct Case {
        const char* name;
        Gen gen;
        std::uint64_t callback;  // 0: nothing fails
        std::uint32_t status;
        const char* text;
    };
    // The two generations differ in the callback that has to fail and in one word of the error
    // text, SCMR against SCM.
    const Case cases[] = {
        {"v2 read", Gen::v2, 0, 0, kFabricText},
        {"v2 failed", Gen::v2, kCbPortScmV2, 262, "Unable to retrieve SCMR statistics for initiator!"},
        {"v1 read", Gen::v1, 0, 0, kFabricText},
        {"v1 failed", Gen::v1, kCbStatistics, 262, "Unable to retrieve SCM statistics for initiator!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_host([&] {
            // The port property the fabric mode reads comes from the same record.
            if (c.callback != 0) bksim::inject_status(kBare, c.callback, kDriverFailure, 10);
            const auto check = [&](auto& list) {
                // The query returns 0 even when reading the port failed; the failure is reported
                // in the entry's Status alone.
                EXPECT_EQ(query(&port(kBare), list), 0);
                const auto entries = list.all();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0]->LoopID, 128u);
                EXPECT_EQ(entries[0]->Status, c.status);
                EXPECT_STREQ(entries[0]->StatusText, c.text);
            };
            if (c.gen == Gen::v2) {
                V2List list;
                check(list);
            } else {
                V1List list;
                check(list);
            }
        });
    }
}

TEST(ScmStatisticsEdges, NoDeviceNoListAndNoMemory) {
    on_host([] {
        V2List v2;
        V1List v1;
        vhtest::Lines printed = vhtest::printed_by([&] {
            EXPECT_EQ(query(nullptr, v2), 7);
            EXPECT_EQ(query(nullptr, v1), 7);
        });
        EXPECT_EQ(printed, (vhtest::Lines{"No compatible HBA(s) found in current system !",
                                          "No compatible HBA(s) found in current system !"}));
        // Without a place for the list the two generations refuse with different codes, 268 and
        // 262.
        EXPECT_EQ(GetSCMRStatistics(&port(kPort), nullptr), 268);
        EXPECT_EQ(GetSCMStatistics(&port(kPort), nullptr), 262);

        // No port entry: nothing listed.
        g_refused_size.store(sizeof(MORIX_SANCONGTMGMTV2));
        // Nothing is allowed, so the first entry, the port's own, is already refused.
        g_allowed.store(0);
        printed = vhtest::printed_by([&] { EXPECT_EQ(query(&port(kPort), v2), 115); });
        EXPECT_EQ(printed, vhtest::Lines{"Unable to allocate memory!"});
        EXPECT_EQ(v2.head, nullptr);

        // No second target entry: the port and the first target stay with
        // the caller.
        for (const std::size_t size : {sizeof(MORIX_SANCONGTMGMTV2), sizeof(ScmStatsEntry)}) {
            SCOPED_TRACE(size);
            g_refused_size.store(size);
            // Two allocations are served, for the port and target 0, and the third is refused. The
            // count must be stored anew in each round because the round before has used it up.
            g_allowed.store(2);
            V2List list2;
            V1List list1;
            // The size stands for the generation, which works only as long as the two entry types
            // differ in size. The list that isn't queried stays empty.
            const int result = size == sizeof(ScmStatsEntry) ? query(&port(kPort), list1) : query(&port(kPort), list2);
            EXPECT_EQ(result, 115);
            EXPECT_EQ(size == sizeof(ScmStatsEntry) ? list1.all().size() : list2.all().size(), 2u);
        }
        g_refused_size.store(0);
    });
}

// ---- Reset --------------------------------------------------------------------------

std::uint32_t& attributes(SDMDevice& device) { return device.DeviceDriverProperty.Attributes; }

TEST(ScmReset, SendsTheControlsOfTheDriversGenerations) {
    struct Case {
        std::uint32_t attributes;
        // Bit 0 asks for generation 1 and bit 1 for generation 2, so a driver with both expects 1
        // | 2 = 3.
        std::uint8_t controls;
    };
    for (const Case c : {Case{kScmV1 | kScmV2, 3}, Case{kScmV2, 2}, Case{kScmV1, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.controls));
        on_host([&] {
            SDMDevice& device = port(kPort);
            // Replaces the whole attribute word, leaving just the generation bits of the case.
            attributes(device) = c.attributes;
            // Starts at -1 so that a call that never ran can't pass for a success.
            int result = -1;
            vhtest::Lines printed;
            const auto calls = bktest::journal_calls(kCbScmMgmt, [&] {
                printed = vhtest::printed_by([&] { result = SANCongMgmtResetStatistics(&device); });
            });
            EXPECT_EQ(result, 0);
            ASSERT_EQ(calls.size(), 1u);
            // Guards the read of byte 8 below, where the control byte sits in the recorded
            // request.
            ASSERT_GT(calls[0].head.size(), 8u);
            EXPECT_EQ(calls[0].head[8], c.controls);
            EXPECT_EQ(printed, vhtest::Lines{"KPLM Statistics of HBA " + std::to_string(device.DeviceNumber) + " (" +
                                             std::string(device.DeviceNodeProperty.Model) + ") have been reset."});
        });
    }
}

TEST(ScmReset, ClearsTheCountersTheQueriesRead) {
    on_host([] {
        SDMDevice& device = port(kPort);
        ASSERT_EQ(SANCongMgmtResetStatistics(&device), 0);
        V2List list;
        ASSERT_EQ(query(&device, list), 0);
        // The host starts with nonzero counters for the port and its targets, so zeros in all the
        // entries can only come from the reset.
        for (const MORIX_SANCONGTMGMTV2* e : list.all()) EXPECT_TRUE(all_zero(*e));
    });
}

TEST(ScmReset, Refusals) {
    on_host([] {
        SDMDevice& device = port(kPort);
        const std::string hba =
            std::to_string(device.DeviceNumber) + " (" + std::string(device.DeviceNodeProperty.Model) + ")";
        struct Case {
            const char* name;
            std::function<void()> setup;
            SDMDevice* device;
            int result;
            // The only silent refusal is the one without a device; it shares result 263 with the
            // driver's refusal, which does print a line.
            std::string line;  // empty: nothing printed
        };
        SDMDevice& chip24 = port(kChip24);
        // The cases run in turn on one host, so the loop undoes what each setup changed. The
        // no-memory case sets only the size and relies on g_allowed being 0 or less, as it is at
        // the start and after the tests above have spent their allowance.
        const Case cases[] = {
            {"no device", [] {}, nullptr, 263, ""},
            {"chip type 24", [] {}, &chip24, 7,
             "Operation not supported or disabled with current HBA " + std::to_string(chip24.DeviceNumber) + " (" +
                 std::string(chip24.DeviceNodeProperty.Model) + ")!"},
            {"feature off",
             [&] {
                 // An ASSERT that fails here leaves just this lambda; the case then goes on and
                 // fails on its result.
                 ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 1}}));
             },
             &device, 267, "KPLM feature is currently disabled with HBA " + hba + "!"},
            {"no driver generation", [&] { attributes(device) = 0; }, &device, 120,
             "Command aborted (Unsupported OS or driver)!"},
            {"driver refuses", [] { bksim::inject_status(kPort, kCbScmMgmt, kDriverFailure); }, &device, 263,
             "Unable to reset statistics of HBA " + hba + "!"},
            {"no memory", [] { g_refused_size.store(sizeof(SCMHOSTCONFIG)); }, &device, 115,
             "Unable to allocate memory!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Saved before the setup, since one case clears the attributes and the cases after it
            // need the generation bits back.
            const std::uint32_t kept = attributes(device);
            c.setup();
            int result = -1;
            vhtest::Lines printed;
            const auto calls = bktest::journal_calls(kCbScmMgmt, [&] {
                printed = vhtest::printed_by([&] { result = SANCongMgmtResetStatistics(c.device); });
            });
            // Lifted straight after the call, before anything else allocates, and harmless for the
            // cases that never set it.
            g_refused_size.store(0);
            EXPECT_EQ(result, c.result);
            // An empty `line` stands for no output at all, which is an empty list and not a list
            // holding one empty line.
            EXPECT_EQ(printed, c.line.empty() ? vhtest::Lines{} : vhtest::Lines{c.line});
            // A refusal sends nothing (a call answered by an injected status
            // is not journalled either).
            EXPECT_TRUE(calls.empty());
            attributes(device) = kept;
            // Switches the feature back on after the "feature off" case; for the others it just
            // stores the value again.
            ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 0}}));
        }
    });
}

// ---- The process-wide lists ------------------------------------------------------------

TEST(ScmLists, AddAppendsOnceAndClearsTheLink) {
    MORIX_SANCONGTMGMTV2 a{}, b{}, stray{};
    // Both entries start with a link to `stray`, so the null at the end of the list proves that
    // adding an entry clears its old link.
    a.Next = &stray;
    b.Next = &stray;
    EXPECT_EQ(AddEntryToScmrStatisticsList(nullptr), -1);
    EXPECT_EQ(AddEntryToScmrStatisticsList(&a), 0);
    EXPECT_EQ(AddEntryToScmrStatisticsList(&b), 0);
    // Appending `a` behind `b` again would link the list back to its own head, and a walk along it
    // would never end.
    EXPECT_EQ(AddEntryToScmrStatisticsList(&a), -1) << "no ring";
    EXPECT_EQ(g_pSanCongMgmtV2, &a);
    EXPECT_EQ(a.Next, &b);
    EXPECT_EQ(b.Next, nullptr);
    // The list links the caller's entries without copying them, and these live on the stack, so
    // the global must be cleared before they go out of scope.
    g_pSanCongMgmtV2 = nullptr;

    ScmStatsEntry c{}, d{};
    EXPECT_EQ(AddEntryToScmStatisticsList(nullptr), -1);
    EXPECT_EQ(AddEntryToScmStatisticsList(&c), 0);
    EXPECT_EQ(AddEntryToScmStatisticsList(&d), 0);
    EXPECT_EQ(g_pSanCongMgmt, &c);
    EXPECT_EQ(c.Next, &d);
    EXPECT_EQ(g_pSanCongMgmtV2, nullptr) << "each generation its own list";
    // Cleared for the same reason: `c` and `d` end with this test.
    g_pSanCongMgmt = nullptr;
}

}  // namespace
