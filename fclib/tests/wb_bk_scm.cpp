// The decoders of the statistics and congestion records: every field lands
// in its public field, and every field a decoder does not own keeps the
// caller's value.
#include "bk_scm_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The byte is neither 0 nor any value the tests expect a decoder to write, so a field that is
// wrongly cleared shows up just like one that is wrongly filled.
constexpr std::uint8_t kSentinel = 0xA5;
// The wider sentinels repeat the same byte, which is what a memset field of that width reads back
// as. Changing kSentinel means changing both, and the 0xA5A5 literal used for a 16-bit field.
constexpr std::uint64_t kSentinel64 = 0xA5A5A5A5A5A5A5A5ull;
constexpr std::uint32_t kSentinel32 = 0xA5A5A5A5u;

// Fills the whole object byte by byte, so T must be a plain C record without constructors or
// pointers that matter.
template <class T>
T sentinel_filled() {
    T t;
    std::memset(&t, kSentinel, sizeof t);
    return t;
}

// A v2 congestion record whose every counter is distinct: stats word i is
// 0x1000 + i, the severities 0x2000 and 0x2001, the SCMR word i 0x3000 + i,
// the FEC count 0x4000.
struct ScmV2Values : ::testing::Test {
    bk::bk_scm_stats stats{};
    bk::bk_scmr_stats rstats{};
    // Writes through the record as an array of 64-bit words, so a value encodes the position of
    // its counter: word 5 of stats holds 0x1005. This works only while both structs consist purely
    // of 64-bit counters; a narrower member would shift the expected values in the tables.
    void SetUp() override {
        auto* s = reinterpret_cast<std::uint64_t*>(&stats);
        for (std::size_t i = 0; i < sizeof stats / 8; ++i) s[i] = 0x1000 + i;
        auto* r = reinterpret_cast<std::uint64_t*>(&rstats);
        for (std::size_t i = 0; i < sizeof rstats / 8; ++i) r[i] = 0x3000 + i;
    }
    // Starts from a zeroed record, so a decoder that reads a member not set here delivers 0, which
    // matches no expected counter.
    bk::bk_scm_port_v2 port() const {
        bk::bk_scm_port_v2 p{};
        p.stats = stats;
        // The first severity is expected in CongestionAlarm and the second in CongestionWarning.
        // Their 0x2000 range keeps them apart from the stats and SCMR words.
        p.sev = {0x2000, 0x2001};
        p.rstats = rstats;
        p.li_uncorrectable_fec_count = 0x4000;
        return p;
    }
    // Same sources as port() but without severities, which is why the remote test expects the
    // alarm and warning fields to keep the sentinel.
    bk::bk_scm_target_v2 target() const {
        bk::bk_scm_target_v2 t{};
        t.stats = stats;
        t.rstats = rstats;
        t.li_uncorrectable_fec_count = 0x4000;
        return t;
    }
};

// The member pointer lets one table drive the checks for both record forms. The name travels along
// because a failed comparison through a member pointer would not say which counter was wrong.
struct ScmRow {
    SD_UINT64 SCMSTATISTICS::*field;
    const char* name;
    std::uint64_t expected;
};

// The counters both forms share, with the value the fixture gives their source.
const std::vector<ScmRow> kSharedScmRows = {
    {&SCMSTATISTICS::ClearedCongestion, "ClearedCongestion", 0x3000},
    {&SCMSTATISTICS::ThrottledDown, "ThrottledDown", 0x3001},
    {&SCMSTATISTICS::ThrottledUp, "ThrottledUp", 0x3002},
    {&SCMSTATISTICS::ReturnedBusy, "ReturnedBusy", 0x3003},
    {&SCMSTATISTICS::BottomedOut, "BottomedOut", 0x3004},
    {&SCMSTATISTICS::LinkFailureCount, "LinkFailureCount", 0x1005},
    {&SCMSTATISTICS::LinkUnknownEvent, "LinkUnknownEvent", 0x1004},
    {&SCMSTATISTICS::LossOfSyncCount, "LossOfSyncCount", 0x1006},
    {&SCMSTATISTICS::LossOfSignalCount, "LossOfSignalCount", 0x1007},
    {&SCMSTATISTICS::PrimitiveSeqProtocolErrorCount, "PrimitiveSeqProtocolErrorCount", 0x1008},
    {&SCMSTATISTICS::InvalidTransmissionWordCount, "InvalidTransmissionWordCount", 0x1009},
    {&SCMSTATISTICS::InvalidCRCCount, "InvalidCRCCount", 0x100A},
    {&SCMSTATISTICS::LinkDeviceSpecificEvent, "LinkDeviceSpecificEvent", 0x100B},
    {&SCMSTATISTICS::DeliveryFailureUnknown, "DeliveryFailureUnknown", 0x1000},
    {&SCMSTATISTICS::DeliveryTimeout, "DeliveryTimeout", 0x1001},
    {&SCMSTATISTICS::DeliveryUnableToRoute, "DeliveryUnableToRoute", 0x1002},
    {&SCMSTATISTICS::DeliveryFailureDeviceSpecific, "DeliveryFailureDeviceSpecific", 0x1003},
    {&SCMSTATISTICS::PeerCongestionClear, "PeerCongestionClear", 0x100C},
    {&SCMSTATISTICS::PeerCongestionLostCredit, "PeerCongestionLostCredit", 0x100D},
    {&SCMSTATISTICS::PeerCongestionCreditStall, "PeerCongestionCreditStall", 0x100E},
    {&SCMSTATISTICS::PeerCongestionOversubscription, "PeerCongestionOversubscription", 0x100F},
    {&SCMSTATISTICS::PeerCongestionDeviceSpecific, "PeerCongestionDeviceSpecific", 0x1010},
    {&SCMSTATISTICS::PUNClear, "PUNClear", 0x1012},
    {&SCMSTATISTICS::PUNCount, "PUNCount", 0x1011},
    {&SCMSTATISTICS::LinkUncorrectableFECCount, "LinkUncorrectableFECCount", 0x4000},
};

// Reserved is checked word by word against the 64-bit sentinel, so a decoder that clears the
// output before filling it fails here.
void expect_reserved_untouched(const SCMSTATISTICS& out) {
    for (const auto word : out.Reserved) EXPECT_EQ(word, kSentinel64);
}

// The shared table supplies 25 counters; the alarm and the warning make up the 27.
TEST_F(ScmV2Values, PortCountersMapAllTwentySeven) {
    auto out = sentinel_filled<SCMSTATISTICS>();
    bk::scm::map_statistics(out, port());
    // The public order differs from the record order, so a block copy would fail. LinkUnknownEvent
    // comes from stats word 4 and LinkFailureCount from word 5, while PUNClear takes word 0x12 and
    // PUNCount word 0x11.
    for (const auto& row : kSharedScmRows) EXPECT_EQ(out.*row.field, row.expected) << row.name;
    EXPECT_EQ(out.CongestionAlarm, 0x2000u);
    EXPECT_EQ(out.CongestionWarning, 0x2001u);
    expect_reserved_untouched(out);
}

TEST_F(ScmV2Values, RemoteCountersLeaveAlarmWarningAndReserved) {
    auto out = sentinel_filled<SCMSTATISTICS>();
    bk::scm::map_statistics(out, target());
    for (const auto& row : kSharedScmRows) EXPECT_EQ(out.*row.field, row.expected) << row.name;
    // A remote record gives no alarm or warning, and the decoder must leave them alone rather than
    // store 0, since 0 would read as a real count.
    EXPECT_EQ(out.CongestionAlarm, kSentinel64);
    EXPECT_EQ(out.CongestionWarning, kSentinel64);
    expect_reserved_untouched(out);
}

TEST(ScmPortProperty, VersionOneFieldsAndNothingElse) {
    bk::bk_scm_port scm{};
    scm.current_events = 0x12345;  // wider than the public field
    // Only the second and fourth values, 0x0102 and 0x04050607, are expected in the output. Each
    // of their bytes is different, so a shortened or byte-swapped copy cannot pass.
    scm.link_integrity = {1, 0x0102, 3, 0x04050607, 8, {}};
    scm.delivery.delivery_reason = 0x0A0B;
    scm.congestion.event_type = 0x0C0D;
    scm.congestion.event_period = 0x0E0F1011;
    scm.congestion.severity = 0xF1;
    // No check below expects 99: this counter is carried out by map_congestion_counts, into
    // STATISTICS.
    scm.scm_congestion_alarm = 99;
    scm.scm_fabric_connection_flags = 0x5C;
    auto out = sentinel_filled<DEVICEPORTPROPERTY>();
    // The snapshot must be taken before the decoder runs; the range comparisons at the end rely on
    // it.
    const DEVICEPORTPROPERTY before = out;
    bk::scm::fill_port_property(out, scm);

    // The decoder keeps the low 16 bits of the wider source: 0x12345 becomes 0x2345, with no
    // clamping to 0xFFFF.
    EXPECT_EQ(out.ScmCurrentEvents, 0x2345);
    EXPECT_EQ(out.ScmLinkEventType, 0x0102);
    EXPECT_EQ(out.ScmLinkEventThreshold, 0x04050607u);
    EXPECT_EQ(out.ScmDeliveryReason, 0x0A0B);
    EXPECT_EQ(out.ScmCongestionEventType, 0x0C0D);
    EXPECT_EQ(out.ScmCongestionEventPeriod, 0x0E0F1011u);
    EXPECT_EQ(out.ScmCongestionSeverity, 0xF1);
    EXPECT_EQ(out.ScmFabricConnectionFlags, 0x5C);
    // The v2 fields and everything before the congestion block stay.
    EXPECT_EQ(out.ScmCurrentState, kSentinel);
    EXPECT_EQ(out.ScmSecsSinceLastEvent, kSentinel32);
    EXPECT_EQ(out.VirtualLaneMode, kSentinel);
    EXPECT_EQ(out.IOThrottling, kSentinel);
    // offsetof ends the comparison just before the first congestion field, so a new property field
    // placed ahead of ScmCurrentEvents is covered without a change here.
    EXPECT_EQ(std::memcmp(&out, &before, offsetof(DEVICEPORTPROPERTY, ScmCurrentEvents)), 0);
    EXPECT_EQ(std::memcmp(out.Reserved2, before.Reserved2, sizeof out.Reserved2), 0);
}

// The v2 overload shares the fabric connection flags with v1 and adds the state, age, lane mode
// and throttling fields. The ascending values 0x31 to 0x38 expose any two fields that are swapped.
TEST(ScmPortProperty, VersionTwoFields) {
    bk::bk_scm_port_v2 scm{};
    scm.scm_fabric_connection_flags = 0x31;
    scm.current_state = 0x32;
    scm.secs_since_last_event = 0x33343536;
    scm.vl_mode = 0x37;
    scm.io_throttling = 0x38;
    auto out = sentinel_filled<DEVICEPORTPROPERTY>();
    bk::scm::fill_port_property(out, scm);
    EXPECT_EQ(out.ScmFabricConnectionFlags, 0x31);
    EXPECT_EQ(out.ScmCurrentState, 0x32);
    EXPECT_EQ(out.ScmSecsSinceLastEvent, 0x33343536u);
    EXPECT_EQ(out.VirtualLaneMode, 0x37);
    EXPECT_EQ(out.IOThrottling, 0x38);
    // v1 fields stay.
    EXPECT_EQ(out.ScmCurrentEvents, 0xA5A5);
    // This field and ScmCurrentEvents belong to v1. If the v2 decoder cleared them, filling one
    // property from both records in turn would lose the v1 data.
    EXPECT_EQ(out.ScmCongestionSeverity, kSentinel);
    EXPECT_EQ(out.Reserved4, kSentinel);
}

// scm_events: bit 1 delivery notifications, bit 2 link integrity; each
// reported as 0 or 1.
struct EventBitsCase {
    std::uint8_t scm_events;
    // The two expected flags are 0 or 1, not the masked bit: 0x04 must give link_integrity 1, not
    // 4.
    std::uint8_t delivery;
    std::uint8_t link_integrity;
};
class ScmEventBits : public ::testing::TestWithParam<EventBitsCase> {};

// Feeds the same event byte to the port and the target decoder. The target side is checked for
// link integrity only.
TEST_P(ScmEventBits, SplitIntoFlags) {
    const auto c = GetParam();
    bk::bk_scm_port_v2 port{};
    port.scm_events = c.scm_events;
    auto out = sentinel_filled<DEVICEPORTPROPERTY>();
    bk::scm::fill_port_property(out, port);
    EXPECT_EQ(out.ScmDeliveryNotificationEvents, c.delivery);
    EXPECT_EQ(out.ScmLinkIntegrityEvents, c.link_integrity);

    // Port and target are separate overloads with separate output types, so the bit split has to
    // be proved for each of them.
    bk::bk_scm_target_v2 target{};
    target.scm_events = c.scm_events;
    auto tout = sentinel_filled<DISCTARGETPROPERTY>();
    bk::scm::fill_target_property(tout, target);
    EXPECT_EQ(tout.ScmTgtLinkIntegrityEvents, c.link_integrity);
}

// 0x02 and 0x04 isolate the two bits and 0x06 joins them. 0xF9 sets the other six bits and must
// give 0 for both flags, which catches a test for nonzero in place of a mask.
INSTANTIATE_TEST_SUITE_P(Bits, ScmEventBits,
                         ::testing::Values(EventBitsCase{0x00, 0, 0}, EventBitsCase{0x01, 0, 0},
                                           EventBitsCase{0x02, 1, 0}, EventBitsCase{0x04, 0, 1},
                                           EventBitsCase{0x06, 1, 1}, EventBitsCase{0xF9, 0, 0},
                                           EventBitsCase{0xFF, 1, 1}),
                         [](const auto& info) {
                             // The longest name, such as events_ff, needs 9 characters and a
                             // terminator, so 16 bytes are enough. Googletest needs these names to
                             // be unique and made of letters, digits and underscores.
                             char name[16];
                             std::snprintf(name, sizeof name, "events_%02x", info.param.scm_events);
                             return std::string(name);
                         });

TEST(ScmTargetProperty, VersionOneAndTwoFields) {
    bk::bk_scm_target v1{};
    v1.current_events = 0x4142;
    v1.link_integrity.event_type = 0x4344;
    v1.link_integrity.event_threshold = 0x45464748;
    v1.delivery.delivery_reason = 0x494A;
    v1.peer_congestion.event_type = 0x4B4C;
    v1.peer_congestion.event_period = 0x4D4E4F50;
    auto out = sentinel_filled<DISCTARGETPROPERTY>();
    // Taken before the first decode and used again after the second, so the final Reserved check
    // covers both decoders.
    const DISCTARGETPROPERTY before = out;
    bk::scm::fill_target_property(out, v1);
    EXPECT_EQ(out.ScmCurrentEvents, 0x4142);
    EXPECT_EQ(out.ScmLinkEventType, 0x4344);
    EXPECT_EQ(out.ScmLinkEventThreshold, 0x45464748u);
    EXPECT_EQ(out.ScmDeliveryReason, 0x494A);
    EXPECT_EQ(out.ScmPeerCongestionEventType, 0x4B4C);
    EXPECT_EQ(out.ScmPeerCongestionEventPeriod, 0x4D4E4F50u);
    EXPECT_EQ(out.ScmCurrentState, kSentinel);
    EXPECT_EQ(std::memcmp(&out, &before, offsetof(DISCTARGETPROPERTY, ScmCurrentEvents)), 0);

    bk::bk_scm_target_v2 v2{};
    v2.current_state = 0x51;
    v2.secs_since_last_event = 0x52535455;
    v2.vl_state = 0x56;
    v2.io_throttling = 0x57;
    // Decodes into the same output on purpose: v1 goes first and v2 is laid over it, so the checks
    // show that the second pass adds its fields without disturbing the first.
    bk::scm::fill_target_property(out, v2);
    EXPECT_EQ(out.ScmCurrentState, 0x51);
    EXPECT_EQ(out.ScmSecsSinceLastEvent, 0x52535455u);
    EXPECT_EQ(out.VirtualLaneState, 0x56);
    EXPECT_EQ(out.IOThrottling, 0x57);
    EXPECT_EQ(out.ScmCurrentEvents, 0x4142);  // v1 fields survive the v2 read
    EXPECT_EQ(std::memcmp(out.Reserved, before.Reserved, sizeof out.Reserved), 0);
}

TEST(Lockdown, FieldsCopiedReservedLeft) {
    bk::bk_lockdown_info info{};
    // Copies four characters and no terminator, so the check below has to build its string with an
    // explicit length of 4.
    std::memcpy(info.signature, "LKDN", 4);
    // The brace order is the order of the checks below: config, firmware update, MPI, then
    // support.
    info.mpi_fw_lockdown = {0x11, 0x22, 0x33, 0x44};
    info.ydq_fw_lockdown = 0x55;
    // The source's reserved bytes get their own value, so copying them would turn the output's
    // sentinel into 0x66 and fail the last loop.
    std::memset(info.reserved, 0x66, sizeof info.reserved);
    auto out = sentinel_filled<SYSTEM_LOCKDOWN_INFO>();
    bk::scm::map_lockdown(out, info);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Signature), 4), "LKDN");
    EXPECT_EQ(out.MPIFwLockdown.ConfigDisableFlags, 0x11u);
    EXPECT_EQ(out.MPIFwLockdown.FwUpdateDisableFlags, 0x22u);
    EXPECT_EQ(out.MPIFwLockdown.MpiDisableFlags, 0x33u);
    EXPECT_EQ(out.MPIFwLockdown.LockdownSupport, 0x44u);
    EXPECT_EQ(out.YDQFwLockdown, 0x55u);
    for (const auto b : out.Reserved) EXPECT_EQ(b, kSentinel);
}

// The first three ids support lockdown only, the next two support both features and the last two
// neither. No id here has congestion without lockdown.
TEST(LockdownDevices, CongestionSetPlusThree) {
    struct Case {
        std::uint16_t id;
        bool lockdown;
        bool congestion;
    };
    for (const auto c :
         {Case{0x2031, true, false}, Case{0x2831, true, false}, Case{0x2B61, true, false}, Case{0x2071, true, true},
          Case{0x2A61, true, true}, Case{0x2532, false, false}, Case{0x8044, false, false}}) {
        // The id is streamed in hex so that a failure message shows it in the form used in the
        // table.
        EXPECT_EQ(bk::is_lockdown_device(c.id), c.lockdown) << std::hex << c.id;
        EXPECT_EQ(bk::is_congestion_device(c.id), c.congestion) << std::hex << c.id;
    }
}

// ---------------------------------------------------------------------------
// Statistics

struct StatRow {
    // The member pointer type admits 32-bit counters only. The 64-bit CongestionAlarm and
    // CongestionWarning cannot be rows, so the tests check them on their own.
    SD_UINT32 STATISTICS::*field;
    const char* name;
    std::uint32_t expected;
};

// Numbers the first 12 words by position, 0x500 to 0x50B, which ties the expected values to the
// driver record's layout.
bk::EXT_HBA_PORT_STAT distinct_port_stats() {
    bk::EXT_HBA_PORT_STAT in{};
    auto* w = reinterpret_cast<std::uint32_t*>(&in);
    for (std::size_t i = 0; i < 12; ++i) w[i] = 0x500 + static_cast<std::uint32_t>(i);
    // 0x99 lies outside the numbered range and no row expects it, so it cannot pass for one of the
    // mapped counters.
    in.InputRequestCount = 0x99;
    return in;
}

// Words 0 to 4 and 6 to 11 give the eleven counters. Rows that expect the sentinel cover public
// fields for which this record has no source.
TEST(PortStatistics, ElevenCountersMapInterruptCountKept) {
    const std::vector<StatRow> rows = {
        {&STATISTICS::ControllerErrorCount, "ControllerErrorCount", 0x500},
        {&STATISTICS::DeviceErrorCount, "DeviceErrorCount", 0x501},
        {&STATISTICS::IOCount, "IOCount", 0x502},
        {&STATISTICS::MegabyteCount, "MegabyteCount", 0x503},
        {&STATISTICS::LipResetCount, "LipResetCount", 0x504},
        // 0x505 is the driver's reserved word: it must not land anywhere.
        {&STATISTICS::InterruptCount, "InterruptCount", kSentinel32},
        {&STATISTICS::LinkFailureCount, "LinkFailureCount", 0x506},
        {&STATISTICS::LossOfSyncCount, "LossOfSyncCount", 0x507},
        {&STATISTICS::LossOfSignalCount, "LossOfSignalCount", 0x508},
        {&STATISTICS::PrimitiveSeqProtocolErrorCount, "PrimitiveSeqProtocolErrorCount", 0x509},
        {&STATISTICS::InvalidTransmissionWordCount, "InvalidTransmissionWordCount", 0x50A},
        {&STATISTICS::InvalidCRCCount, "InvalidCRCCount", 0x50B},
        {&STATISTICS::DeliveryFailureUnknown, "DeliveryFailureUnknown", kSentinel32},
        {&STATISTICS::PeerCongestionDeviceSpecific, "PeerCongestionDeviceSpecific", kSentinel32},
        {&STATISTICS::LinkUnknownEvent, "LinkUnknownEvent", kSentinel32},
    };
    auto out = sentinel_filled<STATISTICS>();
    bk::stats::map_port_statistics(out, distinct_port_stats());
    for (const auto& row : rows) EXPECT_EQ(out.*row.field, row.expected) << row.name;
    EXPECT_EQ(out.CongestionAlarm, kSentinel64);
    for (const auto w : out.Reserved) EXPECT_EQ(w, kSentinel32);
}

TEST(PortStatistics, CongestionCountsOnlyAlarmAndWarning) {
    bk::bk_scm_port scm{};
    // Both counts need more than 32 bits, so a copy through a 32-bit variable would shorten the
    // alarm to 0x22334455 and fail.
    scm.scm_congestion_alarm = 0x1122334455ull;
    scm.scm_congestion_warning = 0x66778899AAull;
    auto out = sentinel_filled<STATISTICS>();
    const STATISTICS before = out;
    bk::stats::map_congestion_counts(out, scm);
    EXPECT_EQ(out.CongestionAlarm, 0x1122334455ull);
    EXPECT_EQ(out.CongestionWarning, 0x66778899AAull);
    // Compares the bytes ahead of CongestionAlarm in one go, so the 32-bit counters there are
    // covered without a row for each.
    EXPECT_EQ(std::memcmp(&out, &before, offsetof(STATISTICS, CongestionAlarm)), 0);
    EXPECT_EQ(out.LinkUnknownEvent, kSentinel32);
}

TEST(RemoteCongestion, SeventeenCountersFirstSixAndAlarmKept) {
    bk::bk_scm_target scm{};
    // Starts at link_failure_count and treats the following 17 counters as one run of 32-bit
    // words. They must stay adjacent and in this order for the expected values to hold.
    auto* w = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(&scm) +
                                               offsetof(bk::bk_scm_target, link_failure_count));
    // The last index is 16, so the values run from 0x700 to 0x710, the one expected in
    // LinkDeviceSpecificEvent.
    for (std::size_t i = 0; i < 17; ++i) w[i] = 0x700 + static_cast<std::uint32_t>(i);
    const std::vector<StatRow> rows = {
        {&STATISTICS::ControllerErrorCount, "ControllerErrorCount", kSentinel32},
        {&STATISTICS::InterruptCount, "InterruptCount", kSentinel32},
        {&STATISTICS::LinkFailureCount, "LinkFailureCount", 0x700},
        {&STATISTICS::LossOfSyncCount, "LossOfSyncCount", 0x701},
        {&STATISTICS::LossOfSignalCount, "LossOfSignalCount", 0x702},
        {&STATISTICS::PrimitiveSeqProtocolErrorCount, "PrimitiveSeqProtocolErrorCount", 0x703},
        {&STATISTICS::InvalidTransmissionWordCount, "InvalidTransmissionWordCount", 0x704},
        {&STATISTICS::InvalidCRCCount, "InvalidCRCCount", 0x705},
        {&STATISTICS::DeliveryFailureUnknown, "DeliveryFailureUnknown", 0x706},
        {&STATISTICS::DeliveryTimeout, "DeliveryTimeout", 0x707},
        {&STATISTICS::DeliveryUnableToRoute, "DeliveryUnableToRoute", 0x708},
        {&STATISTICS::DeliveryFailureDeviceSpecific, "DeliveryFailureDeviceSpecific", 0x709},
        {&STATISTICS::PeerCongestionClear, "PeerCongestionClear", 0x70A},
        {&STATISTICS::PeerCongestionLostCredit, "PeerCongestionLostCredit", 0x70B},
        {&STATISTICS::PeerCongestionCreditStall, "PeerCongestionCreditStall", 0x70C},
        {&STATISTICS::PeerCongestionOversubscription, "PeerCongestionOversubscription", 0x70D},
        {&STATISTICS::PeerCongestionDeviceSpecific, "PeerCongestionDeviceSpecific", 0x70E},
        {&STATISTICS::LinkUnknownEvent, "LinkUnknownEvent", 0x70F},
        {&STATISTICS::LinkDeviceSpecificEvent, "LinkDeviceSpecificEvent", 0x710},
    };
    auto out = sentinel_filled<STATISTICS>();
    bk::stats::map_remote_congestion(out, scm);
    for (const auto& row : rows) EXPECT_EQ(out.*row.field, row.expected) << row.name;
    // The remote mapper owns neither 64-bit count, so both must still hold the full sentinel.
    EXPECT_EQ(out.CongestionAlarm, kSentinel64);
    EXPECT_EQ(out.CongestionWarning, kSentinel64);
}

}  // namespace
