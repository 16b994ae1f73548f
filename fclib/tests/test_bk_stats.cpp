// Port and remote-port statistics, their reset and the private statistics
// block through the SD entry points, as the simulated driver answers them.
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
using Bytes = std::vector<std::uint8_t>;

// Port attribute bit behind the congestion data. With it clear, the same device leaves
// CongestionAlarm untouched and answers SDGetPortSCMStatsFC with SD_ERR_NOT_SUPPORTED.
constexpr std::uint32_t kAttribScm = 0x800000;
// What a 32-bit field still holds after sentinel_stats() if the library did not write it.
constexpr std::uint32_t kSentinel32 = 0xA5A5A5A5u;
constexpr std::uint64_t kSentinel64 = 0xA5A5A5A5A5A5A5A5ull;
// Must stay equal to the "wwpn" that stats_host() gives its remote port, or the lookups by address
// find nothing.
const auto kTarget = bktest::wwn_bytes(0x51, 1);

// The driver's eleven counters (and its reserved word, which must land
// nowhere), each with a distinct value.
struct CounterRow {
    // Key in the simulated host's "statistics" object; the member pointer beside it names the
    // field that must receive the value.
    const char* sim_field;
    SD_UINT32 STATISTICS::*field;
};
// A row's position is part of its expected value (base + index), so a row inserted before
// TotalIoCount would also shift the literal 0x202 in the reset test.
const std::vector<CounterRow> kCounters = {
    {"ControllerErrorCount", &STATISTICS::ControllerErrorCount},
    {"DeviceErrorCount", &STATISTICS::DeviceErrorCount},
    {"TotalIoCount", &STATISTICS::IOCount},
    {"TotalMBytes", &STATISTICS::MegabyteCount},
    {"TotalLipResets", &STATISTICS::LipResetCount},
    {"TotalLinkFailures", &STATISTICS::LinkFailureCount},
    {"TotalLossOfSync", &STATISTICS::LossOfSyncCount},
    {"TotalLossOfSignals", &STATISTICS::LossOfSignalCount},
    {"PrimitiveSeqProtocolErrorCount", &STATISTICS::PrimitiveSeqProtocolErrorCount},
    {"InvalidTransmissionWordCount", &STATISTICS::InvalidTransmissionWordCount},
    {"InvalidCRCCount", &STATISTICS::InvalidCRCCount},
};
// With base 0x100 the values run from 0x100 for ControllerErrorCount to 0x10A for InvalidCRCCount,
// so two swapped fields cannot pass unnoticed.
json counters(std::uint32_t base) {
    json c = {{"Reserved2", 0xDEAD}};
    for (std::size_t i = 0; i < kCounters.size(); ++i) c[kCounters[i].sim_field] = base + i;
    return c;
}

// One adapter with one port and one remote port. The port counts from 0x100 and the remote port
// from 0x200, so counters taken from the wrong one fail the comparison.
json stats_host(int device_id, std::uint32_t attrib) {
    const json remote = {{"kind", "scsi_target"},
                         {"wwnn", bktest::wwn(0x50, 1)},
                         {"wwpn", bktest::wwn(0x51, 1)},
                         {"port_id", 0x010a01},
                         {"statistics", counters(0x200)}};
    // Both congestion values need more than 32 bits: 0x123456789 cut to 32 bits would read
    // 0x23456789 and fail.
    const json port = bktest::phys_port(
        1, {{"attrib", attrib},
            {"statistics", counters(0x100)},
            {"scm", {{"scm_congestion_alarm", 0x123456789ull}, {"scm_congestion_warning", 0x987654321ull}}},
            {"remote_ports", json::array({remote})}});
    return bktest::host(json::array(
        {bktest::adapter("ST1", device_id, json::array({bktest::function(0x41, 0, 0, json::array({port}))}))}));
}

// Fills the whole block with a known byte, so a test can tell a field that was set to zero from
// one that was left alone. The fill covers padding too, which matters when two blocks are compared
// with memcmp.
STATISTICS sentinel_stats() {
    STATISTICS s;
    std::memset(&s, 0xA5, sizeof s);
    return s;
}

// Checks the mapped counters and also that fields without a driver counter were not written. The
// congestion fields are left to the caller, because their expected value depends on the device and
// the entry point.
void expect_counters(const STATISTICS& s, std::uint32_t base) {
    for (std::size_t i = 0; i < kCounters.size(); ++i)
        EXPECT_EQ(s.*kCounters[i].field, base + i) << kCounters[i].sim_field;
    // A library that cleared the block before filling it would fail from here on.
    EXPECT_EQ(s.InterruptCount, kSentinel32);
    EXPECT_EQ(s.DeliveryFailureUnknown, kSentinel32);
    EXPECT_EQ(s.PeerCongestionDeviceSpecific, kSentinel32);
    EXPECT_EQ(s.LinkUnknownEvent, kSentinel32);
    for (const auto w : s.Reserved) EXPECT_EQ(w, kSentinel32);
}

// Counts the journal entries of one driver callback; a count of zero shows that a request was
// refused before reaching it.
std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t id) {
    return static_cast<std::size_t>(
        std::ranges::count_if(journal, [id](const bksim::JournalEntry& e) { return e.callback_id == id; }));
}

class StatsHost : public bktest::OpenHostTest {
protected:
    // The defaults describe a port that serves congestion data. A test may call this again to
    // replace the host with a different one.
    void open(int device_id = 0x2261, std::uint32_t attrib = kAttribScm) {
        open_host(stats_host(device_id, attrib), 1);
    }
    // The WWN bytes stay those of the remote port whatever the type, so passing another type makes
    // the type the one thing wrong with the address.
    static DESTINATIONADDRESS target(SD_UINT16 type = SD_ADDRESS_TYPE_PORT_WWN) {
        return bktest::by_port_wwn(kTarget, type);
    }
};

// ---------------------------------------------------------------------------
// Port statistics

struct AlarmCase {
    const char* name;
    int device_id;
    std::uint32_t attrib;
    bool fail_congestion;
    // kSentinel64 here means the field must stay unwritten, while 0 means the library asked for
    // the record and the request failed.
    std::uint64_t alarm;  // expected
    std::uint64_t warning;
};

class PortStatistics : public StatsHost, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(PortStatistics, CountersMapAndAlarmComesFromCongestionRecordOnlyWhereServed) {
    const auto c = GetParam();
    open(c.device_id, c.attrib);
    // Fails the congestion request alone. The statistics call must still succeed with its counters
    // filled, and report both congestion values as 0.
    if (c.fail_congestion) bksim::inject_status(1, 68, 2);
    auto s = sentinel_stats();
    ASSERT_EQ(SDGetStatistics(port(), 0, &s), SD_ERR_NONE);
    expect_counters(s, 0x100);
    EXPECT_EQ(s.CongestionAlarm, c.alarm);
    EXPECT_EQ(s.CongestionWarning, c.warning);
}

// The congestion record needs both the right device and the attribute bit: "no_feature" lacks the
// bit and "outside_set" has the bit on another device, and both leave the fields as they were.
INSTANTIATE_TEST_SUITE_P(
    Devices, PortStatistics,
    ::testing::Values(AlarmCase{"served", 0x2261, kAttribScm, false, 0x123456789ull, 0x987654321ull},
                      AlarmCase{"congestion_fails", 0x2261, kAttribScm, true, 0, 0},
                      AlarmCase{"no_feature", 0x2261, 0, false, kSentinel64, kSentinel64},
                      AlarmCase{"outside_set", 0x2532, kAttribScm, false, kSentinel64, kSentinel64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsHost, DriverFailuresAreTranslatedWithTheirDetailStatus) {
    open();
    STATISTICS s{};
    // The expected code is built from both fields: status 15 says that there is a detail, and
    // detailstatus 0x08 supplies it.
    bksim::override_field(1, 37, "status", 15, 1);
    bksim::override_field(1, 37, "detailstatus", 0x08, 1);
    // SCSI status BUSY in the detail.
    EXPECT_EQ(SDGetStatistics(port(), 0, &s), 0x20000042u);
    // A transport failure brings no driver status to translate, so the general error is expected.
    bksim::inject_transport_failure(1, 37);
    EXPECT_EQ(SDGetStatistics(port(), 0, &s), SD_ERR_UNKNOWN);
}

// ---------------------------------------------------------------------------
// Remote ports

TEST_F(StatsHost, RemotePortCountersByWwpnBothEntriesAlike) {
    open();
    auto addr = target();
    // Both blocks start from the same fill, so the memcmp below also compares the fields that
    // neither call writes.
    auto a = sentinel_stats();
    auto b = sentinel_stats();
    ASSERT_EQ(SDGetStatisticsFC(port(), 0, &addr, &a), SD_ERR_NONE);
    ASSERT_EQ(SDGetPortStatisticsFC(port(), 0, &addr, &b), SD_ERR_NONE);
    expect_counters(a, 0x200);
    // The host does define an alarm, but for the port; it must not leak into a remote port's
    // statistics.
    EXPECT_EQ(a.CongestionAlarm, kSentinel64);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(StatsHost, RemotePortAddressErrors) {
    open();
    STATISTICS s{};
    auto by_node = target(SD_ADDRESS_TYPE_NODE_WWN);
    // The journal covers the four refused calls, to show that they end before statistics callback
    // 37 is reached.
    bksim::start_journal();
    EXPECT_EQ(SDGetStatisticsFC(port(), 0, &by_node, &s), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetStatisticsFC(port(), 0, nullptr, &s), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetStatisticsFC(port(), 0, &by_node, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetStatistics(port(), 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(calls_of(bksim::stop_journal(), 37), 0u);
    auto unknown = target();
    // Changing the last WWN byte keeps the address well formed, so it passes the argument check
    // and fails at the lookup, with a different error.
    unknown.AddressUsing.PortWWN[7] = 0x99;
    EXPECT_EQ(SDGetStatisticsFC(port(), 0, &unknown, &s), SD_ERR_DEVICE_NOT_FOUND);
}

TEST_F(StatsHost, RemotePortCongestionCountersNeedV1Support) {
    open(0x2261, 0);
    STATISTICS s{};
    auto addr = target();
    EXPECT_EQ(SDGetPortSCMStatsFC(port(), 0, &addr, &s), SD_ERR_NOT_SUPPORTED);

    // Same device, now with the attribute bit. addr can be used again because it holds a WWN and
    // nothing tied to the earlier host.
    open(0x2261, kAttribScm);
    // The host description sets no values for callback 69, so the two counters are planted here.
    bksim::set_remote_counter(1, kTarget, 69, "delivery_timeout", 77);
    bksim::set_remote_counter(1, kTarget, 69, "link_device_specific_event", 78);
    auto out = sentinel_stats();
    ASSERT_EQ(SDGetPortSCMStatsFC(port(), 0, &addr, &out), SD_ERR_NONE);
    EXPECT_EQ(out.DeliveryTimeout, 77u);
    EXPECT_EQ(out.LinkDeviceSpecificEvent, 78u);
    // This entry point fills its own group of fields; the ordinary counters and the port's alarm
    // must keep the sentinel.
    EXPECT_EQ(out.ControllerErrorCount, kSentinel32);
    EXPECT_EQ(out.InterruptCount, kSentinel32);
    EXPECT_EQ(out.CongestionAlarm, kSentinel64);
}

// ---------------------------------------------------------------------------
// Reset

TEST_F(StatsHost, ResetZeroesWhatAnotherProcessThenReads) {
    open();
    ASSERT_EQ(SDResetStatistics(port(), 0), SD_ERR_NONE);
    // Reading from a second process shows that the zeros come from the driver's state and not from
    // something this process remembers.
    const auto child = run_in_child([] {
        const OpenPorts ports;
        STATISTICS s{};
        CHILD_CHECK(SDGetStatistics(ports[0], 0, &s) == SD_ERR_NONE);
        // Before the reset these two read 0x102 and 0x10A.
        CHILD_CHECK(s.IOCount == 0 && s.InvalidCRCCount == 0);
        DESTINATIONADDRESS addr{};
        addr.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
        std::ranges::copy(kTarget, addr.AddressUsing.PortWWN);
        // Remote ports keep their counters.
        CHILD_CHECK(SDGetStatisticsFC(ports[0], 0, &addr, &s) == SD_ERR_NONE && s.IOCount == 0x202);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
    bksim::inject_status(1, 61, 2);
    EXPECT_EQ(SDResetStatistics(port(), 0), SD_ERR_DEVICE_BUSY);
}

// ---------------------------------------------------------------------------
// Private statistics

TEST_F(StatsHost, PrivateStatisticsSizes) {
    open();
    // 511 is one byte short of the 512-byte block. The next call has the right size but no buffer.
    Bytes small(511, 0xEE);
    EXPECT_EQ(SDGetPrivStats(port(), 0, small.data(), 511), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetPrivStats(port(), 0, nullptr, 512), SD_ERR_INVALID_PARAMETER);

    Bytes big(1024, 0xEE);
    ASSERT_EQ(SDGetPrivStats(port(), 0, big.data(), 1024), SD_ERR_NONE);
    // The simulator's default block: bytes 1, 2, ... 251, 1, 2, ...
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(big[i], i % 251 + 1) << i;
    // The buffer held 0xEE, so zeros here mean that the library cleared the part beyond the
    // 512-byte block.
    EXPECT_TRUE(std::all_of(big.begin() + 512, big.end(), [](auto b) { return b == 0; }));

    bksim::inject_status(1, 60, 2);
    // Refilled so that the zeros checked below must come from the failing call, which clears the
    // whole buffer instead of leaving old data in it.
    std::ranges::fill(big, 0xEE);
    EXPECT_EQ(SDGetPrivStats(port(), 0, big.data(), 1024), SD_ERR_DEVICE_BUSY);
    EXPECT_TRUE(std::ranges::all_of(big, [](auto b) { return b == 0; }));
}

TEST_F(StatsHost, PrivateGroupIsZeroAfterItIsRead) {
    open();
    // The first buffer starts at zero and the second at 0xEE, so in both cases the expected
    // content can only have been written by the call.
    Bytes first(512), second(512, 0xEE);
    ASSERT_EQ(SDGetPrivStatsEx(port(), 0, first.data(), 512, 1), SD_ERR_NONE);
    EXPECT_TRUE(std::ranges::any_of(first, [](auto b) { return b != 0; }));
    ASSERT_EQ(SDGetPrivStatsEx(port(), 0, second.data(), 512, 1), SD_ERR_NONE);
    EXPECT_TRUE(std::ranges::all_of(second, [](auto b) { return b == 0; }));
    // An option the driver refuses reaches it unchanged.
    EXPECT_EQ(SDGetPrivStatsEx(port(), 0, second.data(), 512, 9), SD_ERR_INVALID_PARAMETER);
}

}  // namespace
