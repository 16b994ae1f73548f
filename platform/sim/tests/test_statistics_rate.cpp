// Statistics that grow at a described rate on the seam clock: from when the
// port's state began (every process agrees) or its last reset, wrapping at
// 2^32 like the driver's counters.
#include "brenik/testing/child.h"
#include "brenik/timeseam.h"
#include "sim_test_util.h"

#include <chrono>

namespace {

using brenik::testing::run_in_child;
using namespace simtest;
using namespace std::chrono_literals;
namespace timeseam = brenik::timeseam;

constexpr bksim::Wwn kTarget = {0x50, 0, 0, 0, 0, 0, 0x0a, 0x01};

// Offsets of record 37's fields the tests read.
constexpr std::size_t kIoCount = 28;
constexpr std::size_t kMBytes = 32;
constexpr std::size_t kLinkFailures = 44;
constexpr std::size_t kInputMBytes = 92;
constexpr std::size_t kTxFrames = 108;

// Port 1 counts 500 MB and 1,000 I/Os a second over its described values;
// its SCSI target's link failures grow by 2 a second. Port 3 has no rates.
constexpr std::string_view kHost = R"json({
  "adapters": [
    { "serial": "RATE-A", "model": "M", "device_id": "0x2281",
      "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [
        { "host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
          "port_id": "0x010400",
          "statistics": { "TotalMBytes": 100, "TxFrames": 7, "InputMBytes": "0x1122334455" },
          "statistics_rate": { "TotalMBytes": 500, "TotalIoCount": 1000, "InputMBytes": 3 },
          "remote_ports": [
            { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:0a:00", "wwpn": "50:00:00:00:00:00:0a:01",
              "port_id": "0x010a01", "statistics": { "TotalLinkFailures": 10 },
              "statistics_rate": { "TotalLinkFailures": 2 } } ] } ] } ] },
    { "serial": "RATE-B", "model": "M", "device_id": "0x2532",
      "functions": [ { "bus": 2, "device": 0, "function": 0, "ports": [
        { "host_no": 3, "wwnn": "20:00:00:1e:6b:00:00:03", "wwpn": "21:00:00:1e:6b:00:00:03",
          "port_id": "0x020400", "statistics": { "TotalMBytes": 9 } } ] } ] }
  ]
})json";

// Record 37 of the port (sub-code 0) or of one of its remote ports (1).
std::vector<std::uint8_t> port_stats(std::uint64_t host_no) {
    const Answer a = call(37, host_no);
    EXPECT_EQ(le(a.record, 132, 4), 0u) << "status";
    return a.record;
}

std::vector<std::uint8_t> remote_stats(std::uint64_t host_no, const bksim::Wwn& wwpn) {
    Answer a;
    a.record.assign(record_size(kFc, 37), 0);
    put_le(a.record, 0, 8, host_no);
    put_le(a.record, 8, 4, 1);
    std::copy(wwpn.begin(), wwpn.end(), a.record.begin() + 12);
    a.transport = bksim::invoke(kFc, 37, a.record);
    EXPECT_EQ(le(a.record, 132, 4), 0u) << "status";
    return a.record;
}

class StatisticsRate : public SimTest {
protected:
    std::string description() const override { return std::string(kHost); }
    void SetUp() override {
        timeseam::enable_virtual();
        SimTest::SetUp();
    }
};

TEST_F(StatisticsRate, FieldsGrowByRateTimesSeamSeconds) {
    auto r = port_stats(1);  // the port's state begins here
    EXPECT_EQ(le(r, kMBytes, 4), 100u);
    EXPECT_EQ(le(r, kIoCount, 4), 0u);
    EXPECT_EQ(le(r, kTxFrames, 4), 7u) << "fields without a rate keep their value";

    timeseam::advance(10s);
    r = port_stats(1);
    EXPECT_EQ(le(r, kMBytes, 4), 100u + 5000u) << "5,000 MB in 10 s";
    EXPECT_EQ(le(r, kIoCount, 4), 10'000u);
    EXPECT_EQ(le(r, kTxFrames, 4), 7u);

    timeseam::advance(500ms);
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 100u + 5250u) << "part of a second counts its part";
    EXPECT_EQ(le(port_stats(3), kMBytes, 4), 9u) << "a port without rates";
}

TEST_F(StatisticsRate, EveryProcessCountsFromWhenThePortsStateBegan) {
    // Another process is the first to read: this one counts from that moment,
    // not from its own first read.
    const auto first = run_in_child([] { return le(port_stats(1), kMBytes, 4) == 100u ? 0 : 1; });
    ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
    timeseam::advance(4s);
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 2100u);
    EXPECT_EQ(le(remote_stats(1, kTarget), kLinkFailures, 4), 18u);

    timeseam::advance(1s);
    const auto later = run_in_child([] { return le(port_stats(1), kMBytes, 4) == 2600u ? 0 : 1; });
    EXPECT_EQ(later.exit_code, 0) << later.stderr_text;
}

TEST_F(StatisticsRate, CountersWrapAt32Bits) {
    // 500 MB a second from 100: the 32-bit counter passes 2^32 after
    // 8,589,935 s, as a monitor over virtual days sees it.
    port_stats(1);
    timeseam::advance(8'589'935s);
    const auto r = port_stats(1);
    const std::uint64_t mb = 100u + 500u * 8'589'935ull;
    EXPECT_EQ(le(r, kMBytes, 4), mb % (1ull << 32));
    EXPECT_LT(le(r, kMBytes, 4), 500u) << "it wrapped";
    // The wider fields wrap at 2^32 too: the driver's counters behind them are 32-bit.
    EXPECT_EQ(le(r, kInputMBytes, 8), (0x1122334455ull + 3 * 8'589'935ull) & 0xFFFFFFFFull);
    EXPECT_EQ(le(r, kIoCount, 4), (1000ull * 8'589'935ull) % (1ull << 32));
}

TEST_F(StatisticsRate, AResetRestartsThePortsRatesButNotTheRemotePorts) {
    port_stats(1);
    timeseam::advance(10s);
    // The reset comes from another process.
    const auto child = run_in_child([] { return call(61, 1).status() == 0 ? 0 : 1; });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 0u);
    timeseam::advance(3s);
    auto r = port_stats(1);
    EXPECT_EQ(le(r, kMBytes, 4), 1500u) << "zero at the reset, then the rate";
    EXPECT_EQ(le(r, kTxFrames, 4), 0u);
    EXPECT_EQ(le(remote_stats(1, kTarget), kLinkFailures, 4), 10u + 2u * 13u) << "remote ports keep counting";

    // A counter a test sets is the base the rate adds to.
    bksim::set_counter(1, 37, "TotalMBytes", 40);
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 1540u);

    bksim::reset_state();
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 100u) << "the state begins again";
}

TEST_F(StatisticsRate, AClockBehindTheStartAddsNothing) {
    port_stats(1);
    timeseam::set_virtual_seconds(timeseam::kVirtualEpochSeconds - 60);
    EXPECT_EQ(le(port_stats(1), kMBytes, 4), 100u);
    EXPECT_EQ(le(remote_stats(1, kTarget), kLinkFailures, 4), 10u);
}

TEST(StatisticsRateDescription, BadRatesAreNamed) {
    const struct {
        std::string_view rate;
        std::string_view error;
    } cases[] = {
        {R"({"NoSuchCounter": 1})", "ports[0].statistics_rate.NoSuchCounter: not a counter"},
        {R"({"TotalMBytes": "0x100000000"})", "ports[0].statistics_rate.TotalMBytes: must fit in 4 bytes"},
        {R"({"WWPN": 1})", "ports[0].statistics_rate.WWPN: not a counter"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"adapters": [{ "serial": "S", "model": "M", "device_id": 1,
          "functions": [{ "bus": 1, "device": 0, "function": 0, "ports": [
            { "host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
              "port_id": 1, "statistics_rate": )") +
                                 std::string(c.rate) + "}]}]}]}";
        try {
            bksim::validate_description(text, "host.json");
            ADD_FAILURE() << c.rate << " accepted";
        } catch (const bksim::DescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
