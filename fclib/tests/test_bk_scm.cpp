// Congestion management and lockdown through the SD entry points, and the
// congestion fields of the port and target property queries, as the
// simulated driver answers them.
#include "bk_test_host.h"

#include <brenik/testing/child.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bktest::json;
using bktest::OpenPorts;
using brenik::testing::run_in_child;

// Bits of a port's attrib word. On a device that serves them, the first opens the v1 records
// (callbacks 68 and 69) and the second the v2 records (71 and 72); a device outside the set
// ignores both.
constexpr std::uint32_t kAttribScm = 0x800000;
constexpr std::uint32_t kAttribScmV2 = 0x4000000;
// Fills output records before a call. A field the call leaves alone then reads 0xA5, or 0xA5A5
// when it is 16 bits wide, which differs from both the simulated values and zero.
constexpr std::uint8_t kSentinel = 0xA5;
// The same WWPN that scm_host gives its remote port, so an address built from it finds that
// target.
const auto kTarget = bktest::wwn_bytes(0x51, 1);

// Both ends count. In this range 68 and 71 read the port, and 69 and 72 read a target.
bool is_congestion_callback(std::uint64_t id) { return id >= 68 && id <= 73; }

// Keeps the entries in journal order, which the property test relies on when it compares whole
// sequences of callback numbers.
std::vector<bksim::JournalEntry> congestion_calls(const std::vector<bksim::JournalEntry>& journal) {
    std::vector<bksim::JournalEntry> out;
    std::ranges::copy_if(journal, std::back_inserter(out),
                         [](const bksim::JournalEntry& e) { return is_congestion_callback(e.callback_id); });
    return out;
}

// Port 1 on an adapter of `device_id` with one SCSI target; NPIV port 11.
// Every congestion counter the property queries read has a distinct value.
json scm_host(int device_id, std::uint32_t attrib) {
    // The high digit tells which record a value belongs to: 0x1_ port v1, 0x2_ target v1, 0x3_
    // target v2, 0x4_ port v2. A field filled from the wrong record is therefore recognisable by
    // its value; the scm_events masks are the exception.
    const json target_scm = {{"current_events", 0x21},
                             {"link_integrity.event_type", 0x22},
                             {"link_integrity.event_threshold", 0x23},
                             {"delivery.delivery_reason", 0x24},
                             {"peer_congestion.event_type", 0x25},
                             {"peer_congestion.event_period", 0x26}};
    // scm_events is a bit mask that the query spreads over separate fields: 0x04 must come back as
    // ScmTgtLinkIntegrityEvents = 1.
    const json target_v2 = {{"current_state", 0x31},
                            {"secs_since_last_event", 0x32},
                            {"scm_events", 0x04},
                            {"vl_state", 0x33},
                            {"io_throttling", 0x34}};
    const json remote = {
        {"kind", "scsi_target"}, {"wwnn", bktest::wwn(0x50, 1)}, {"wwpn", bktest::wwn(0x51, 1)}, {"port_id", 0x010a01},
        {"scm", target_scm},     {"scm_v2", target_v2}};
    const json port_scm = {{"current_events", 0x11},
                           {"link_integrity.event_type", 0x12},
                           {"link_integrity.event_threshold", 0x13},
                           {"delivery.delivery_reason", 0x14},
                           {"congestion.event_type", 0x15},
                           {"congestion.event_period", 0x16},
                           {"congestion.severity", 0x17},
                           {"scm_fabric_connection_flags", 0x18}};
    // The connection flags exist in both port records, 0x18 in v1 and 0x41 here, so the result
    // shows which record won. The mask 0x06 has two bits set and must raise two event fields to 1.
    const json port_v2 = {{"scm_fabric_connection_flags", 0x41},
                          {"current_state", 0x42},
                          {"secs_since_last_event", 0x43},
                          {"scm_events", 0x06},
                          {"vl_mode", 0x44},
                          {"io_throttling", 0x45}};
    const json port = bktest::phys_port(
        1, {{"attrib", attrib}, {"scm", port_scm}, {"scm_v2", port_v2}, {"remote_ports", json::array({remote})}});
    return bktest::host(json::array(
        {bktest::adapter("SCM1", device_id,
                         json::array({bktest::function(0x41, 0, 0, json::array({port, bktest::virt_port(11, 1)}))}))}));
}

class ScmHost : public bktest::OpenHostTest {
protected:
    // Tests that loop over devices call this once for each case and ask port() again afterwards
    // instead of keeping a handle from the earlier host.
    void open(int device_id, std::uint32_t attrib) { open_host(scm_host(device_id, attrib), 2); }
    // The address bytes stay the same whatever the type, so passing the node type checks the
    // refusal of the type alone.
    static DESTINATIONADDRESS target(SD_UINT16 type = SD_ADDRESS_TYPE_PORT_WWN) {
        return bktest::by_port_wwn(kTarget, type);
    }
};

// Overwrites the whole object, padding included, so T must be a plain record that may be filled
// byte by byte.
template <class T>
T sentinel_filled() {
    T t;
    std::memset(&t, kSentinel, sizeof t);
    return t;
}

// ---------------------------------------------------------------------------
// Property queries

struct PropertyCase {
    const char* name;
    int device_id;
    std::uint32_t attrib;
    // v1 and v2 say which records the query is expected to read, not which bits are set: the case
    // "outside_set" sets both bits and expects neither record.
    bool v1;
    bool v2;
};

// Joins the opened host with the parameter, so that each row of the table below runs as a test of
// its own.
class ScmProperties : public ScmHost, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(ScmProperties, FieldsComeFromTheRecordsTheFeatureBitsAllow) {
    const auto c = GetParam();
    open(c.device_id, c.attrib);
    // Started after open(), so that only the two queries below are recorded.
    bksim::start_journal();
    auto pp = sentinel_filled<DEVICEPORTPROPERTY>();
    ASSERT_EQ(SDGetHbaDevicePortProperty(port(), 0, &pp), SD_ERR_NONE);
    auto tp = sentinel_filled<DISCTARGETPROPERTY>();
    ASSERT_EQ(SDGetDiscTargetProperty(port(), 0, 0, 0, &tp), SD_ERR_NONE);
    const auto calls = congestion_calls(bksim::stop_journal());

    // The port query runs first and each query reads v1 before v2. With both bits the sequence is
    // 68, 71, 69, 72; with only v2 it is 71, 72; with neither it is empty. A read that is not
    // allowed must not even be tried.
    std::vector<std::uint64_t> ids;
    for (const auto& e : calls) ids.push_back(e.callback_id);
    std::vector<std::uint64_t> expected;
    if (c.v1) expected.push_back(68);
    if (c.v2) expected.push_back(71);
    if (c.v1) expected.push_back(69);
    if (c.v2) expected.push_back(72);
    EXPECT_EQ(ids, expected);

    if (c.v1) {
        EXPECT_EQ(pp.ScmCurrentEvents, 0x11);
        EXPECT_EQ(pp.ScmLinkEventType, 0x12);
        EXPECT_EQ(pp.ScmLinkEventThreshold, 0x13u);
        EXPECT_EQ(pp.ScmDeliveryReason, 0x14);
        EXPECT_EQ(pp.ScmCongestionEventType, 0x15);
        EXPECT_EQ(pp.ScmCongestionEventPeriod, 0x16u);
        EXPECT_EQ(pp.ScmCongestionSeverity, 0x17);
        EXPECT_EQ(tp.ScmCurrentEvents, 0x21);
        EXPECT_EQ(tp.ScmLinkEventType, 0x22);
        EXPECT_EQ(tp.ScmLinkEventThreshold, 0x23u);
        EXPECT_EQ(tp.ScmDeliveryReason, 0x24);
        EXPECT_EQ(tp.ScmPeerCongestionEventType, 0x25);
        EXPECT_EQ(tp.ScmPeerCongestionEventPeriod, 0x26u);
    } else {
        // Without v1 the fields are left as the caller had them rather than zeroed, so a caller
        // cannot take them for counters unless it cleared the record first.
        EXPECT_EQ(pp.ScmCurrentEvents, 0xA5A5);
        EXPECT_EQ(tp.ScmCurrentEvents, 0xA5A5);
    }
    if (c.v2) {
        EXPECT_EQ(pp.ScmFabricConnectionFlags, 0x41);
        EXPECT_EQ(pp.ScmCurrentState, 0x42);
        EXPECT_EQ(pp.ScmSecsSinceLastEvent, 0x43u);
        // This field and the next both come from the one mask 0x06.
        EXPECT_EQ(pp.ScmDeliveryNotificationEvents, 1);
        EXPECT_EQ(pp.ScmLinkIntegrityEvents, 1);
        EXPECT_EQ(pp.VirtualLaneMode, 0x44);
        EXPECT_EQ(pp.IOThrottling, 0x45);
        EXPECT_EQ(tp.ScmCurrentState, 0x31);
        EXPECT_EQ(tp.ScmSecsSinceLastEvent, 0x32u);
        EXPECT_EQ(tp.ScmTgtLinkIntegrityEvents, 1);
        EXPECT_EQ(tp.VirtualLaneState, 0x33);
        EXPECT_EQ(tp.IOThrottling, 0x34);
    } else {
        EXPECT_EQ(pp.ScmCurrentState, kSentinel);
        EXPECT_EQ(tp.ScmCurrentState, kSentinel);
        // The one field with two sources: 0x41 when v2 is read, 0x18 when only v1 is, and
        // untouched when neither is.
        EXPECT_EQ(pp.ScmFabricConnectionFlags, c.v1 ? 0x18 : kSentinel);
    }
}

// The last two rows set both feature bits on devices that do not serve them, which shows that the
// device id is checked as well as the bits.
INSTANTIATE_TEST_SUITE_P(FeatureBits, ScmProperties,
                         ::testing::Values(PropertyCase{"none", 0x2261, 0, false, false},
                                           PropertyCase{"v1", 0x2261, kAttribScm, true, false},
                                           PropertyCase{"v2", 0x2261, kAttribScmV2, false, true},
                                           PropertyCase{"both", 0x2261, kAttribScm | kAttribScmV2, true, true},
                                           PropertyCase{"outside_set", 0x2532, kAttribScm | kAttribScmV2, false, false},
                                           PropertyCase{"dport_only", 0x2031, kAttribScm | kAttribScmV2, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The congestion records are an optional part of the property queries: when they fail, the query
// still succeeds. Zero then means that a read was tried and failed, while an untouched field means
// that no read was allowed.
TEST_F(ScmHost, FailingCongestionReadsLeaveTheQueryAtZeroWithZeroedFields) {
    open(0x2261, kAttribScm | kAttribScmV2);
    // All four reads fail, port and target, v1 and v2, so no record can supply a value.
    for (const std::uint64_t cb : {68, 69, 71, 72}) bksim::inject_status(1, cb, 9);
    auto pp = sentinel_filled<DEVICEPORTPROPERTY>();
    ASSERT_EQ(SDGetHbaDevicePortProperty(port(), 0, &pp), SD_ERR_NONE);
    EXPECT_EQ(pp.ScmCurrentEvents, 0);
    EXPECT_EQ(pp.ScmCongestionSeverity, 0);
    EXPECT_EQ(pp.ScmCurrentState, 0);
    EXPECT_EQ(pp.IOThrottling, 0);
    auto tp = sentinel_filled<DISCTARGETPROPERTY>();
    ASSERT_EQ(SDGetDiscTargetProperty(port(), 0, 0, 0, &tp), SD_ERR_NONE);
    EXPECT_EQ(tp.ScmCurrentEvents, 0);
    EXPECT_EQ(tp.ScmPeerCongestionEventPeriod, 0u);
    EXPECT_EQ(tp.ScmCurrentState, 0);
    EXPECT_EQ(tp.VirtualLaneState, 0);
}

// ---------------------------------------------------------------------------
// Congestion statistics

struct CounterRow {
    const char* sim_field;
    // A pointer to member lets one loop set a counter by its simulator name and check the matching
    // field of the result.
    SD_UINT64 SCMSTATISTICS::*field;
};
// The order matters. The two severity counters must stay in front, because the remote test starts
// at row 2 to leave them out, and a row's index also decides the value it is given.
const std::vector<CounterRow> kCounters = {
    {"sev.cn_alarm", &SCMSTATISTICS::CongestionAlarm},
    {"sev.cn_warning", &SCMSTATISTICS::CongestionWarning},
    {"rstats.throttle_cleared", &SCMSTATISTICS::ClearedCongestion},
    {"rstats.throttle_down_count", &SCMSTATISTICS::ThrottledDown},
    {"rstats.throttle_up_count", &SCMSTATISTICS::ThrottledUp},
    {"rstats.busy_status_count", &SCMSTATISTICS::ReturnedBusy},
    {"rstats.throttle_hit_low_wm", &SCMSTATISTICS::BottomedOut},
    {"stats.li_link_failure_count", &SCMSTATISTICS::LinkFailureCount},
    {"stats.li_failure_unknown", &SCMSTATISTICS::LinkUnknownEvent},
    {"stats.li_loss_of_sync_count", &SCMSTATISTICS::LossOfSyncCount},
    {"stats.li_loss_of_signals_count", &SCMSTATISTICS::LossOfSignalCount},
    {"stats.li_prim_seq_err_count", &SCMSTATISTICS::PrimitiveSeqProtocolErrorCount},
    {"stats.li_invalid_tx_word_count", &SCMSTATISTICS::InvalidTransmissionWordCount},
    {"stats.li_invalid_crc_count", &SCMSTATISTICS::InvalidCRCCount},
    {"stats.li_device_specific", &SCMSTATISTICS::LinkDeviceSpecificEvent},
    {"stats.dn_unknown", &SCMSTATISTICS::DeliveryFailureUnknown},
    {"stats.dn_timeout", &SCMSTATISTICS::DeliveryTimeout},
    {"stats.dn_unable_to_route", &SCMSTATISTICS::DeliveryUnableToRoute},
    {"stats.dn_device_specific", &SCMSTATISTICS::DeliveryFailureDeviceSpecific},
    {"stats.cn_clear", &SCMSTATISTICS::PeerCongestionClear},
    {"stats.cn_lost_credit", &SCMSTATISTICS::PeerCongestionLostCredit},
    {"stats.cn_credit_stall", &SCMSTATISTICS::PeerCongestionCreditStall},
    {"stats.cn_oversubscription", &SCMSTATISTICS::PeerCongestionOversubscription},
    {"stats.cn_device_specific", &SCMSTATISTICS::PeerCongestionDeviceSpecific},
    {"stats.pun_clear_count", &SCMSTATISTICS::PUNClear},
    {"stats.pun_count", &SCMSTATISTICS::PUNCount},
    {"li_uncorrectable_fec_count", &SCMSTATISTICS::LinkUncorrectableFECCount},
};
// Distinct for each row and never zero, with bits in both 32-bit halves: row 0 gives 0x1000000001
// and row 26 gives 0x1B00000001B. A counter cut to 32 bits, or two fields swapped, cannot match.
std::uint64_t counter_value(std::size_t i) { return 0x1000000001ull * (i + 1); }

TEST_F(ScmHost, PortStatisticsMapAllTwentySevenCounters) {
    open(0x2261, kAttribScmV2);
    for (std::size_t i = 0; i < kCounters.size(); ++i)
        bksim::set_counter(1, 71, kCounters[i].sim_field, counter_value(i));
    auto out = sentinel_filled<SCMSTATISTICS>();
    ASSERT_EQ(SDGetSCMStatistics(port(), 0, &out), SD_ERR_NONE);
    for (std::size_t i = 0; i < kCounters.size(); ++i)
        EXPECT_EQ(out.*kCounters[i].field, counter_value(i)) << kCounters[i].sim_field;
    // Reserved words are not cleared by the call either.
    for (const auto w : out.Reserved) EXPECT_EQ(w, 0xA5A5A5A5A5A5A5A5ull);
}

TEST_F(ScmHost, RemoteStatisticsLeaveAlarmWarningAndReserved) {
    open(0x2261, kAttribScmV2);
    // Starts after the alarm and warning rows, which the statistics of a remote port do not fill.
    // The index still runs over the full table, so the values agree with the check below.
    for (std::size_t i = 2; i < kCounters.size(); ++i)
        bksim::set_remote_counter(1, kTarget, 72, kCounters[i].sim_field, counter_value(i));
    auto out = sentinel_filled<SCMSTATISTICS>();
    auto addr = target();
    ASSERT_EQ(SDGetPortSCMStatisticsFC(port(), 0, &addr, &out), SD_ERR_NONE);
    for (std::size_t i = 2; i < kCounters.size(); ++i)
        EXPECT_EQ(out.*kCounters[i].field, counter_value(i)) << kCounters[i].sim_field;
    EXPECT_EQ(out.CongestionAlarm, 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ(out.CongestionWarning, 0xA5A5A5A5A5A5A5A5ull);
    for (const auto w : out.Reserved) EXPECT_EQ(w, 0xA5A5A5A5A5A5A5A5ull);

    auto unknown = target();
    // Changing the last byte gives a well-formed address that belongs to no target, so the answer
    // is "not found" rather than "invalid".
    unknown.AddressUsing.PortWWN[7] = 0x77;
    EXPECT_EQ(SDGetPortSCMStatisticsFC(port(), 0, &unknown, &out), SD_ERR_DEVICE_NOT_FOUND);
    // A node name is refused as a kind of address, before the question of whether a target has it.
    auto by_node = target(SD_ADDRESS_TYPE_NODE_WWN);
    EXPECT_EQ(SDGetPortSCMStatisticsFC(port(), 0, &by_node, &out), SD_ERR_INVALID_PARAMETER);
}

TEST_F(ScmHost, RefusedWithoutCallWhereV2IsNotServed) {
    struct Case {
        int device_id;
        std::uint32_t attrib;
    };
    // Two separate reasons for refusal: the first device serves v2 but its port lacks the bit, the
    // second has the bit but is not a device that serves it.
    for (const auto c : {Case{0x2261, kAttribScm}, Case{0x2031, kAttribScm | kAttribScmV2}}) {
        open(c.device_id, c.attrib);
        SCMSTATISTICS stats{};
        SCMHOSTCONFIG config{};
        // A valid request code, so that the refusal cannot be blamed on the contents of the
        // record.
        config.Controls = SD_SCM_GET_PROFILE;
        auto addr = target();
        bksim::start_journal();
        EXPECT_EQ(SDGetSCMStatistics(port(), 0, &stats), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetPortSCMStatisticsFC(port(), 0, &addr, &stats), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDSendSCMMgmt(port(), 0, &config), SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(congestion_calls(bksim::stop_journal()).empty()) << std::hex << c.device_id;
    }
}

TEST_F(ScmHost, DriverFailureIsTranslated) {
    open(0x2261, kAttribScmV2);
    // Here the driver's status 2 reaches the caller as busy. The property queries, in contrast,
    // hide a failure of the same callback.
    bksim::inject_status(1, 71, 2);
    SCMSTATISTICS stats{};
    EXPECT_EQ(SDGetSCMStatistics(port(), 0, &stats), SD_ERR_DEVICE_BUSY);
}

// ---------------------------------------------------------------------------
// Management and lockdown

TEST_F(ScmHost, StoredProfileIsReadBackByAnotherProcess) {
    open(0x2261, kAttribScmV2);
    SCMHOSTCONFIG set{};
    set.Controls = SD_SCM_SET_PROFILE;
    // The two values differ, so an exchange of the fields would be noticed in the child.
    set.Profile.SCMRControlFlags = 0x3;
    set.Profile.SCMRProfile = 0x7;
    ASSERT_EQ(SDSendSCMMgmt(port(), 0, &set), SD_ERR_NONE);

    // The child opens its own ports and sends only a get request, so the values it sees must have
    // outlived the parent's call.
    const auto child = run_in_child([] {
        const OpenPorts ports;
        auto get = sentinel_filled<SCMHOSTCONFIG>();
        // Set after the fill, since the request code would otherwise be the fill byte.
        get.Controls = SD_SCM_GET_PROFILE;
        CHILD_CHECK(SDSendSCMMgmt(ports[0], 0, &get) == SD_ERR_NONE);
        CHILD_CHECK(get.Profile.SCMRControlFlags == 0x3 && get.Profile.SCMRProfile == 0x7);
        // Nothing else of the caller's record changes.
        CHILD_CHECK(get.Controls == SD_SCM_GET_PROFILE);
        CHILD_CHECK(std::ranges::all_of(get.Profile.Reserved, [](auto b) { return b == kSentinel; }));
        CHILD_CHECK(std::ranges::all_of(get.Reserved, [](auto b) { return b == kSentinel; }));
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(ScmHost, ResetSendsNoProfileBytesAndZeroesTheV2Counters) {
    open(0x2261, kAttribScmV2);
    // A count of 5 beforehand gives the zero at the end a meaning.
    bksim::set_counter(1, 71, "stats.dn_timeout", 5);
    SCMHOSTCONFIG reset{};
    reset.Controls = SD_SCM_RESET_STATS_V2;
    // Deliberately not zero: a reset has to leave these bytes out of what it sends.
    reset.Profile.SCMRControlFlags = 0x9;
    reset.Profile.SCMRProfile = 0x9;
    bksim::start_journal();
    ASSERT_EQ(SDSendSCMMgmt(port(), 0, &reset), SD_ERR_NONE);
    const auto calls = congestion_calls(bksim::stop_journal());
    ASSERT_EQ(calls.size(), 1u);
    // The checks below read up to index 10, so at least 11 recorded bytes are needed.
    ASSERT_GE(calls[0].head.size(), 11u);
    // Byte 8 of the request carries the control code. The two bytes after it belong to the profile
    // and go out as 0, although the caller's record holds 0x9 in both fields.
    EXPECT_EQ(calls[0].head[8], SD_SCM_RESET_STATS_V2);
    EXPECT_EQ(calls[0].head[9], 0);
    EXPECT_EQ(calls[0].head[10], 0);

    SCMSTATISTICS stats{};
    ASSERT_EQ(SDGetSCMStatistics(port(), 0, &stats), SD_ERR_NONE);
    EXPECT_EQ(stats.DeliveryTimeout, 0u);
}

TEST_F(ScmHost, LockdownServedOnDportSetRefusedOnVirtualPortAndOutsideTheSet) {
    struct Case {
        int device_id;
        SDStatusCode physical;
    };
    // No feature bit is set for any of the three, so lockdown depends on the device alone. 0x2031
    // is served here although it is refused for congestion statistics.
    for (const auto c : {Case{0x2031, SD_ERR_NONE}, Case{0x2261, SD_ERR_NONE}, Case{0x2532, SD_ERR_NOT_SUPPORTED}}) {
        open(c.device_id, 0);
        auto info = sentinel_filled<SYSTEM_LOCKDOWN_INFO>();
        EXPECT_EQ(SDGetAdapterLockdownState(port(), 0, &info), c.physical) << std::hex << c.device_id;
        if (c.physical == SD_ERR_NONE) {
            EXPECT_TRUE(std::ranges::all_of(info.Reserved, [](auto b) { return b == kSentinel; }));
        }
        // Started after the query on the physical port, whose own call would otherwise be counted
        // against the virtual port.
        bksim::start_journal();
        EXPECT_EQ(SDGetAdapterLockdownState(vport(), 0, &info), SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(congestion_calls(bksim::stop_journal()).empty());
    }
}

TEST_F(ScmHost, NullRecordsAreRefusedBeforeTheHandle) {
    open(0x2261, kAttribScmV2);
    // A handle that is not open. Each null record must be reported first, so the order of the
    // checks is part of what callers see.
    const int bad = port() + 100;
    SCMSTATISTICS stats{};
    auto addr = target();
    EXPECT_EQ(SDGetPortSCMStatisticsFC(bad, 0, nullptr, &stats), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetPortSCMStatisticsFC(bad, 0, &addr, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetSCMStatistics(bad, 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendSCMMgmt(bad, 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetAdapterLockdownState(bad, 0, nullptr), SD_ERR_INVALID_PARAMETER);
    // With a valid record the same handle gives "not found", which shows that the earlier answers
    // came from the null pointers.
    EXPECT_EQ(SDGetSCMStatistics(bad, 0, &stats), SD_ERR_DEVICE_NOT_FOUND);
}

}  // namespace
