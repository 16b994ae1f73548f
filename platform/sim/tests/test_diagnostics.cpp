// Statistics, congestion, lockdown and port diagnostics callbacks of the
// simulated driver, over a host whose counters all carry distinct values.
#include "brenik/testing/child.h"
#include "sim_test_util.h"

#include <algorithm>

namespace {

using brenik::testing::run_in_child;
using namespace simtest;

// These bytes must equal the `wwpn` texts of port 1's two remote ports in kHost, because the
// lookups compare by WWPN: 50:00:00:00:00:00:0a:01 becomes {0x50, 0, 0, 0, 0, 0, 0x0a, 0x01}.
// Changing one side alone turns the expected answers into status 9. The last test also looks
// kTarget up in the generated hosts.
constexpr bksim::Wwn kTarget = {0x50, 0, 0, 0, 0, 0, 0x0a, 0x01};
constexpr bksim::Wwn kInitiator = {0x50, 0, 0, 0, 0, 0, 0x0b, 0x01};

// Port 1 (physical) and 2 (virtual on it) on a congestion adapter; port 3 on
// another adapter, described with defaults only.
constexpr std::string_view kHost = R"json({
  "driver": { "attrib": "0x4800000" },
  "adapters": [
    { "serial": "SCM-A", "model": "M", "device_id": "0x2281",
      "lockdown": { "signature": "0x4b434f4c", "mpi_fw_lockdown.config_disable_flags": 3,
                    "mpi_fw_lockdown.lockdown_support": "0x80000001", "ydq_fw_lockdown": 9 },
      "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [
        { "host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
          "port_id": "0x010400", "attrib": "0x800000",
          "statistics": { "ControllerErrorCount": 11, "InvalidCRCCount": 22, "InputMBytes": "0x1122334455",
                          "DumpedFrames": 33, "Reserved[1]": 44 },
          "scm": { "current_events": 5, "link_integrity.event_type": 6, "congestion.severity": 7,
                   "scm_congestion_alarm": "0x100000001", "scm_congestion_warning": 8,
                   "scm_fabric_connection_flags": 9 },
          "scm_v2": { "stats.dn_unknown": 21, "stats.pun_clear_count": 22, "sev.cn_alarm": 23,
                      "rstats.throttle_hit_low_wm": 24, "current_state": 25, "secs_since_last_event": 26,
                      "li_uncorrectable_fec_count": 27 },
          "temperature": { "IntTemp": 61 },
          "private_stats": "0102",
          "dport": { "mbx1": "0x4005", "mbx2": 7, "result": "a1a2a3" },
          "dport_v2": { "mbx1": 1, "mbx2": 2, "result": "b1b2" },
          "serdes_params": "c0c1c2",
          "fce_trace_length": 100,
          "beacon_state": "0x01ED00FF",
          "loopback": [ { "completion": "0x400C", "crc_errors": 23, "disparity_errors": 2,
                          "frame_length_errors": 3, "iteration_count_last_error": "0x00050004",
                          "command_sent": 0 } ],
          "remote_ports": [
            { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:0a:00", "wwpn": "50:00:00:00:00:00:0a:01",
              "port_id": "0x010a01",
              "statistics": { "TotalLinkFailures": 71, "InvalidCRCCount": 72 },
              "scm": { "current_events": 73, "peer_congestion.event_period": 74, "link_failure_count": 75,
                       "link_device_specific_event": 76 },
              "scm_v2": { "stats.dn_timeout": 77, "rstats.throttle_cleared": 78, "vl_state": 79,
                          "li_uncorrectable_fec_count": 80 } },
            { "kind": "initiator", "wwnn": "50:00:00:00:00:00:0b:00", "wwpn": "50:00:00:00:00:00:0b:01",
              "port_id": "0x010b01" } ] },
        { "host_no": 2, "wwnn": "20:01:00:1e:6b:00:00:01", "wwpn": "21:01:00:1e:6b:00:00:01",
          "port_id": "0x010401", "interface_type": 3, "vp_id": 1 } ] } ] },
    { "serial": "OLD-B", "model": "M", "device_id": "0x2532",
      "functions": [ { "bus": 2, "device": 0, "function": 0, "ports": [
        { "host_no": 3, "wwnn": "20:00:00:1e:6b:00:00:03", "wwpn": "21:00:00:1e:6b:00:00:03",
          "port_id": "0x020400" } ] } ] }
  ]
})json";

// The numbers expected in these tests are the ones written in kHost, so a change to the
// description has to be carried into the assertions. Fields left out there are checked as well,
// through port 3 and through counters expected to read 0.
class Diagnostics : public SimTest {
protected:
    std::string description() const override { return std::string(kHost); }
};

// A record for `id` on the port with a remote port's WWPN at `wwpn_offset`.
Answer call_wwpn(std::uint64_t id, std::uint64_t host_no, std::size_t wwpn_offset, const bksim::Wwn& wwpn,
                 std::uint64_t sub_code = 0) {
    // The record is both request and answer: the inputs are written into a zeroed buffer, invoke
    // works on that same buffer, and the tests then read results from `record`. The WWPN goes to
    // offset 12 for callback 37 and to offset 8 for 69 and 72. The caller must pass an offset with
    // eight bytes left in the record.
    Answer a;
    a.record.assign(record_size(kFc, id), 0);
    put_le(a.record, 0, 8, host_no);
    // Just callback 37 takes a sub-code here. In records 69 and 72 offset 8 is where the WWPN
    // starts, so writing a sub-code there would share its bytes.
    if (id == 37) put_le(a.record, 8, 4, sub_code);
    std::copy(wwpn.begin(), wwpn.end(), a.record.begin() + static_cast<std::ptrdiff_t>(wwpn_offset));
    a.transport = bksim::invoke(kFc, id, a.record);
    return a;
}

// The status word sits at a different offset in each record, for example 132 in 37, 264 in 69, 280
// in 72 and 24 in 42, so the caller names it. Four bytes are read, so the narrowing cast loses
// nothing.
std::uint32_t status_at(const Answer& a, std::size_t offset) {
    return static_cast<std::uint32_t>(le(a.record, offset, 4));
}

// Port 2 is virtual on port 1 but still answers the driver's 0x4800000: an `attrib` given for a
// physical port is not handed down to the virtual port on it.
TEST_F(Diagnostics, PortAttribOverridesTheDriversForThatPortOnly) {
    EXPECT_EQ(le(call(44, 1).record, 154, 4), 0x800000u);
    EXPECT_EQ(le(call(44, 2).record, 154, 4), 0x4800000u);
    EXPECT_EQ(le(call(44, 3).record, 154, 4), 0x4800000u);
}

TEST_F(Diagnostics, PortStatisticsSitAtTheirOffsets) {
    const Answer a = call(37, 1);
    // The status is asserted first so that a refused call stops the test here, before zeros in the
    // record are reported as wrong counters.
    ASSERT_EQ(status_at(a, 132), 0u);
    EXPECT_EQ(le(a.record, 20, 4), 11u);
    EXPECT_EQ(le(a.record, 64, 4), 22u);
    // The value needs more than 32 bits, so an answer cut to four bytes would show up as
    // 0x22334455.
    EXPECT_EQ(le(a.record, 92, 8), 0x1122334455u);
    EXPECT_EQ(le(a.record, 120, 4), 33u);
    // An array element is described by its index. Element 1 lies four bytes past element 0 at 124,
    // and ends where the status word begins at 132.
    EXPECT_EQ(le(a.record, 128, 4), 44u);
    EXPECT_EQ(le(a.record, 24, 4), 0u) << "a counter not described reads 0";
}

// Sub-code 1 selects the counters of the remote port named by the WWPN, whereas the zero sub-code
// of a plain call(37, 1) selects the port's own. The described values differ (InvalidCRCCount is
// 22 on the port and 72 on the target), so a mix-up is visible.
TEST_F(Diagnostics, RemotePortStatisticsByWwpn) {
    const Answer a = call_wwpn(37, 1, 12, kTarget, 1);
    ASSERT_EQ(status_at(a, 132), 0u);
    EXPECT_EQ(le(a.record, 44, 4), 71u);
    EXPECT_EQ(le(a.record, 64, 4), 72u);
    EXPECT_EQ(le(a.record, 20, 4), 0u) << "the port's own counters are not the remote port's";
    // The WWPN is an input, and the answer has to leave it in place in the shared record.
    EXPECT_EQ(bytes_at(a.record, 12, 8), std::vector<std::uint8_t>(kTarget.begin(), kTarget.end()));

    EXPECT_EQ(status_at(call_wwpn(37, 1, 12, {0x50, 9, 9, 9, 9, 9, 9, 9}, 1), 132), 9u) << "unknown WWPN";
    EXPECT_EQ(status_at(call(37, 1, 8, 2, 4), 132), 6u) << "unknown sub-code";
}

// TEST UNIT READY from the port to a remote port by WWPN (callback 30,
// sub-code 1, LUN 0): the driver status.
std::uint32_t test_unit_ready(std::uint64_t host_no, const bksim::Wwn& wwpn) {
    Answer a;
    // The zero fill is part of the request: it supplies LUN 0 and the CDB bytes, so that only the
    // host, sub-code, WWPN and CDB length are written below.
    a.record.assign(record_size(kFc, 30), 0);
    put_le(a.record, 0, 8, host_no);
    put_le(a.record, 8, 4, 1);
    std::copy(wwpn.begin(), wwpn.end(), a.record.begin() + 26);
    a.record[41] = 6;  // CdbLength: the all-zero CDB is TEST UNIT READY
    a.transport = bksim::invoke(kFc, 30, a.record);
    return status_at(a, 262520);  // detail words follow the status
}

TEST_F(Diagnostics, RemoteCountersStepAtEachScsiCommandTheRemotePortReceives) {
    // Each use issues a fresh callback 37, so the value is the counter at that moment. The first
    // check below shows that such reads do not advance it.
    const auto remote_counter = [](std::size_t offset) {
        return le(call_wwpn(37, 1, 12, kTarget, 1).record, offset, 4);
    };
    constexpr std::size_t kLinkFailures = 44, kLossOfSync = 48, kInvalidCrc = 64;
    // From here each SCSI command that reaches kTarget adds 1 to InvalidCRCCount and 3 to
    // TotalLossOfSync. The first starts at the described 72; the second is not described and
    // starts at 0. Two commands therefore give 74 and 6.
    bksim::set_remote_counter_step(1, kTarget, "InvalidCRCCount", 1);
    bksim::set_remote_counter_step(1, kTarget, "TotalLossOfSync", 3);
    EXPECT_EQ(remote_counter(kInvalidCrc), 72u) << "reading the counters is no SCSI command";
    for (int i = 0; i < 2; ++i) ASSERT_EQ(test_unit_ready(1, kTarget), 0u);
    EXPECT_EQ(remote_counter(kInvalidCrc), 74u) << "on from the described 72";
    EXPECT_EQ(remote_counter(kLossOfSync), 6u);
    EXPECT_EQ(remote_counter(kLinkFailures), 71u) << "a field without a step";

    // The script answers one TEST UNIT READY (opcode 0x00) with busy, which the driver reports as
    // status 2. It is used up by that command: the next one to kTarget succeeds again.
    bksim::script_scsi(1, kTarget, bksim::kAnyLun, 0x00, bksim::scsi_busy());
    EXPECT_EQ(test_unit_ready(1, kTarget), 2u);
    EXPECT_EQ(remote_counter(kInvalidCrc), 75u) << "a scripted answer still reached the remote port";
    EXPECT_EQ(test_unit_ready(1, {0x50, 9, 9, 9, 9, 9, 9, 9}), 9u);
    EXPECT_EQ(remote_counter(kInvalidCrc), 75u) << "a command to an unknown port";

    // Setting a counter replaces its running value, here 75, but keeps its step, so the following
    // command gives 100 + 1 = 101.
    bksim::set_remote_counter(1, kTarget, 37, "InvalidCRCCount", 100);
    ASSERT_EQ(test_unit_ready(1, kTarget), 0u);
    EXPECT_EQ(remote_counter(kInvalidCrc), 101u) << "on from the value set";
    bksim::set_remote_counter_step(1, kTarget, "InvalidCRCCount", 0);
    ASSERT_EQ(test_unit_ready(1, kTarget), 0u);
    EXPECT_EQ(remote_counter(kInvalidCrc), 101u) << "step 0 stops it";
    // Five commands have reached kTarget by now: two at first, the busy one, one after the counter
    // was set and one after the step was stopped. 5 * 3 = 15; the command to the unknown WWPN is
    // not among them.
    EXPECT_EQ(remote_counter(kLossOfSync), 15u) << "the other field steps on";

    bksim::reset_state();
    EXPECT_EQ(remote_counter(kLossOfSync), 0u);
    ASSERT_EQ(test_unit_ready(1, kTarget), 0u);
    EXPECT_EQ(remote_counter(kLossOfSync), 0u) << "a reset drops the steps";

    // Bad arguments are refused when the step is set, not when a command later arrives. The three
    // calls cover an unknown remote port, a record field that is no counter, and an unknown host
    // number.
    EXPECT_THROW(bksim::set_remote_counter_step(1, {0x50, 9, 9, 9, 9, 9, 9, 9}, "InvalidCRCCount", 1),
                 std::invalid_argument);
    EXPECT_THROW(bksim::set_remote_counter_step(1, kTarget, "status", 1), std::invalid_argument);
    EXPECT_THROW(bksim::set_remote_counter_step(99, kTarget, "InvalidCRCCount", 1), std::invalid_argument);
}

TEST_F(Diagnostics, DetailStatusIsScriptedThroughFieldOverrides) {
    // The last argument is the number of calls an override lasts. Both overrides are spent by the
    // same call, so status 15 and its detail word 0x08 arrive together and the second call sees
    // neither.
    bksim::override_field(1, 37, "status", 15, 1);
    bksim::override_field(1, 37, "detailstatus", 0x08, 1);
    const Answer a = call(37, 1);
    EXPECT_EQ(status_at(a, 132), 15u);
    EXPECT_EQ(le(a.record, 136, 4), 0x08u);
    EXPECT_EQ(status_at(call(37, 1), 132), 0u) << "only the next call";
}

TEST_F(Diagnostics, ResetZeroesThePortsCountersForEveryLaterProcess) {
    // The reset happens in another process; this one must see it.
    const auto child = run_in_child([] { return call(61, 1).status() == 0 ? 0 : 1; });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    const Answer a = call(37, 1);
    // The 112 bytes from offset 20 end at 132, where the status begins, so this covers the whole
    // counter area and not just the described fields.
    EXPECT_EQ(bytes_at(a.record, 20, 112), std::vector<std::uint8_t>(112, 0));
    EXPECT_EQ(le(call_wwpn(37, 1, 12, kTarget, 1).record, 44, 4), 71u) << "remote ports keep theirs";

    // A counter set after the reset shows; the reset in this process drops it.
    bksim::set_counter(1, 37, "TxFrames", 6);
    EXPECT_EQ(le(call(37, 1).record, 108, 4), 6u);
    EXPECT_EQ(call(61, 1).status(), 0u);
    EXPECT_EQ(le(call(37, 1).record, 108, 4), 0u);

    // Both the earlier zeroing and the set counter are state laid over the description. Dropping
    // that state brings the described 11 back.
    bksim::reset_state();
    EXPECT_EQ(le(call(37, 1).record, 20, 4), 11u) << "back to the description";
}

TEST_F(Diagnostics, PrivateStatisticsAndGroupsThatZeroWhenRead) {
    const Answer block = call(60, 1);
    EXPECT_EQ(block.status(), 0u);
    // A described text shorter than the block is filled up with zeros, not with the default
    // pattern. The third byte tells them apart: it is 0 here, while the default pattern would have
    // 3.
    EXPECT_EQ(bytes_at(block.record, 8, 3), (std::vector<std::uint8_t>{1, 2, 0}));
    const Answer defaults = call(60, 3);
    EXPECT_EQ(bytes_at(defaults.record, 8, 2), (std::vector<std::uint8_t>{1, 2}));
    // The default byte i is i % 251 + 1. For the last of the 512 bytes, 511 % 251 = 9, so it is
    // 10.
    EXPECT_EQ(defaults.record[8 + 511], 511 % 251 + 1);

    // The two groups are zeroed separately. Option 1 has been read twice before option 4's turn,
    // and the first read of option 4 must still be non-zero.
    for (const std::uint32_t option : {1u, 4u}) {
        const Answer first = call(63, 3, 8, option, 4);
        ASSERT_EQ(first.status(), 0u) << option;
        EXPECT_NE(bytes_at(first.record, 12, 512), std::vector<std::uint8_t>(512, 0)) << option;
        const Answer second = call(63, 3, 8, option, 4);
        EXPECT_EQ(second.status(), 0u);
        EXPECT_EQ(bytes_at(second.record, 12, 512), std::vector<std::uint8_t>(512, 0)) << option;
    }
    EXPECT_NE(bytes_at(call(63, 1, 8, 1, 4).record, 12, 512), std::vector<std::uint8_t>(512, 0))
        << "groups are per port";
    // Option 2 names no group and is refused with status 6.
    EXPECT_EQ(call(63, 1, 8, 2, 4).status(), 6u);
}

// Reading the FEC group (63 option 4) also zeroes the FEC counters in words
// 58-59 of the port's private statistics (60), for every later process; the
// link group leaves them, and the words around them and other ports keep
// theirs.
TEST_F(Diagnostics, FecGroupReadZeroesWords58And59OfThePrivateStatistics) {
    constexpr std::size_t kStats = 8;  // the 60 record's statistics bytes
    // Words are four bytes wide, so word 58 starts 232 bytes into the statistics, at 8 + 232 = 240
    // in the record. The two words cover the eight bytes up to 247.
    constexpr std::size_t kFecWords = kStats + 58 * 4;
    // Rebuilds the default pattern for n bytes from statistics offset `from`, not counting the
    // record header. Its values run from 1 to 251 and are never 0, so a zeroed byte cannot pass
    // for a described one. Word 58 begins with 232 % 251 + 1 = 233.
    const auto described = [](std::size_t from, std::size_t n) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = from; i < from + n; ++i) out.push_back(static_cast<std::uint8_t>(i % 251 + 1));
        return out;
    };
    ASSERT_EQ(bytes_at(call(60, 3).record, kFecWords, 8), described(58 * 4, 8));
    // The link group must be read before the FEC group: once the FEC words are zero, nothing could
    // show that the link group leaves them alone.
    ASSERT_EQ(call(63, 3, 8, 1, 4).status(), 0u);
    EXPECT_EQ(bytes_at(call(60, 3).record, kFecWords, 8), described(58 * 4, 8)) << "the link group keeps them";

    const auto child = run_in_child([] { return call(63, 3, 8, 4, 4).status() == 0 ? 0 : 1; });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    const Answer after = call(60, 3);
    ASSERT_EQ(after.status(), 0u);
    EXPECT_EQ(bytes_at(after.record, kFecWords, 8), std::vector<std::uint8_t>(8, 0));
    // The neighbours on both sides are checked so that a zeroed range that is one word too long or
    // shifted is caught. Word 57 ends where word 58 begins, and word 60 starts eight bytes after
    // it.
    EXPECT_EQ(bytes_at(after.record, kFecWords - 4, 4), described(57 * 4, 4)) << "word 57";
    EXPECT_EQ(bytes_at(after.record, kFecWords + 8, 4), described(60 * 4, 4)) << "word 60";
    EXPECT_EQ(bytes_at(call(60, 1).record, kStats, 3), (std::vector<std::uint8_t>{1, 2, 0})) << "other port";

    bksim::reset_state();
    EXPECT_EQ(bytes_at(call(60, 3).record, kFecWords, 8), described(58 * 4, 8)) << "back to the description";
}

TEST_F(Diagnostics, PortCongestionRecords) {
    const Answer v1 = call(68, 1);
    ASSERT_EQ(v1.status(), 0u);
    EXPECT_EQ(le(v1.record, 8, 4), 5u);
    EXPECT_EQ(le(v1.record, 20, 2), 6u);
    EXPECT_EQ(le(v1.record, 124, 1), 7u);
    // The alarm is described just above 32 bits, so a four-byte counter would read back as 1.
    EXPECT_EQ(le(v1.record, 140, 8), 0x100000001u);
    EXPECT_EQ(le(v1.record, 148, 8), 8u);
    EXPECT_EQ(le(v1.record, 156, 1), 9u);

    const Answer v2 = call(71, 1);
    ASSERT_EQ(v2.status(), 0u);
    EXPECT_EQ(le(v2.record, 8, 8), 21u);
    EXPECT_EQ(le(v2.record, 152, 8), 22u);
    EXPECT_EQ(le(v2.record, 160, 8), 23u);
    EXPECT_EQ(le(v2.record, 208, 8), 24u);
    // The tail of this record is packed without padding: the state byte at 217 is followed
    // directly by a four-byte field at 218, and an eight-byte counter starts at 225. Offsets
    // worked out from natural alignment would miss these fields.
    EXPECT_EQ(le(v2.record, 217, 1), 25u);
    EXPECT_EQ(le(v2.record, 218, 4), 26u);
    EXPECT_EQ(le(v2.record, 225, 8), 27u);

    // `scm_events` is not in the description, yet it can be set: setting a counter does not
    // require it to have been described.
    bksim::set_counter(1, 71, "scm_events", 0x6);
    EXPECT_EQ(le(call(71, 1).record, 222, 1), 0x6u);
}

// Both records take the WWPN at offset 8, but their status words differ, 264 in version 1 and 280
// in version 2.
TEST_F(Diagnostics, RemotePortCongestionRecordsByWwpn) {
    const Answer v1 = call_wwpn(69, 1, 8, kTarget);
    ASSERT_EQ(status_at(v1, 264), 0u);
    EXPECT_EQ(le(v1.record, 16, 4), 73u);
    EXPECT_EQ(le(v1.record, 128, 4), 74u);
    EXPECT_EQ(le(v1.record, 148, 4), 75u);
    EXPECT_EQ(le(v1.record, 212, 4), 76u);

    const Answer v2 = call_wwpn(72, 1, 8, kTarget);
    ASSERT_EQ(status_at(v2, 280), 0u);
    EXPECT_EQ(le(v2.record, 24, 8), 77u);
    EXPECT_EQ(le(v2.record, 168, 8), 78u);
    EXPECT_EQ(le(v2.record, 214, 1), 79u);
    EXPECT_EQ(le(v2.record, 216, 8), 80u);

    // The initiator has no congestion fields in kHost, so this also shows that a remote port
    // described without them still has a record that can be set.
    bksim::set_remote_counter(1, kInitiator, 69, "invalid_crc_count", 99);
    EXPECT_EQ(le(call_wwpn(69, 1, 8, kInitiator).record, 168, 4), 99u);
    EXPECT_EQ(status_at(call_wwpn(69, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}), 264), 9u);
    EXPECT_EQ(status_at(call_wwpn(72, 2, 8, kTarget), 280), 9u) << "another port's remote port";
}

// A counter can be set if the port exists, the callback's record belongs to the port itself, and
// the field is a counter of that record. `link_failure_count` is a real counter of record 69, but
// it belongs to a remote port and needs set_remote_counter with a WWPN.
TEST_F(Diagnostics, SetCounterRefusesWhatIsNotACounter) {
    EXPECT_THROW(bksim::set_counter(1, 68, "status", 1), std::invalid_argument);
    EXPECT_THROW(bksim::set_counter(1, 69, "link_failure_count", 1), std::invalid_argument) << "remote record";
    EXPECT_THROW(bksim::set_counter(1, 68, "no_such_field", 1), std::invalid_argument);
    EXPECT_THROW(bksim::set_counter(99, 68, "current_events", 1), std::invalid_argument);
    EXPECT_THROW(bksim::set_remote_counter(1, {1, 2, 3, 4, 5, 6, 7, 8}, 69, "invalid_crc_count", 1),
                 std::invalid_argument);
}

// The byte at 8 selects the operation: 0x1 zeroes the version 1 congestion counters, 0x2 those of
// version 2, 0x4 stores flags and profile, and 0x8 reads them back into bytes 9 and 10. Flags and
// profile are left 0 unless the call stores them.
Answer host_config(std::uint64_t host_no, std::uint8_t controls, std::uint8_t flags = 0, std::uint8_t profile = 0) {
    Answer a;
    a.record.assign(record_size(kFc, 73), 0);
    put_le(a.record, 0, 8, host_no);
    a.record[8] = controls;
    a.record[9] = flags;
    a.record[10] = profile;
    a.transport = bksim::invoke(kFc, 73, a.record);
    return a;
}

TEST_F(Diagnostics, ProfileStoredByOneProcessIsReadByAnother) {
    const Answer before = host_config(1, 0x8);
    EXPECT_EQ(before.status(), 0u);
    EXPECT_EQ(bytes_at(before.record, 9, 2), (std::vector<std::uint8_t>{0, 0}));

    // Storing in a child process shows that the profile is kept outside the memory of the process
    // that set it.
    const auto child = run_in_child([] { return host_config(1, 0x4, 0x3, 0x2).status() == 0 ? 0 : 1; });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    const Answer after = host_config(1, 0x8);
    EXPECT_EQ(bytes_at(after.record, 9, 2), (std::vector<std::uint8_t>{0x3, 0x2}));
    EXPECT_EQ(bytes_at(host_config(3, 0x8).record, 9, 2), (std::vector<std::uint8_t>{0, 0})) << "per port";
    // A control byte that selects nothing and one with a bit outside the four operations are both
    // refused with status 6.
    EXPECT_EQ(host_config(1, 0).status(), 6u);
    EXPECT_EQ(host_config(1, 0x10).status(), 6u);
}

// Version 2 is zeroed first and version 1 is checked while its values are still there; zeroing
// both before looking would hide a call that clears too much.
TEST_F(Diagnostics, ZeroingOneCongestionVersionLeavesTheOther) {
    ASSERT_EQ(host_config(1, 0x2).status(), 0u);
    const Answer v2 = call(71, 1);
    // This covers offsets 8 to 215. The uncorrectable FEC count at 225 is a counter too but lies
    // beyond the state fields, so it is checked separately.
    EXPECT_EQ(bytes_at(v2.record, 8, 208), std::vector<std::uint8_t>(208, 0));
    EXPECT_EQ(le(v2.record, 225, 8), 0u);
    EXPECT_EQ(le(v2.record, 217, 1), 25u) << "state is not a counter";
    // Zeroing through the port also reaches the counters of its remote ports, while their state,
    // such as the 79 at offset 214, stays.
    EXPECT_EQ(le(call_wwpn(72, 1, 8, kTarget).record, 24, 8), 0u);
    EXPECT_EQ(le(call_wwpn(72, 1, 8, kTarget).record, 214, 1), 79u);
    EXPECT_EQ(le(call(68, 1).record, 140, 8), 0x100000001u) << "v1 untouched";

    ASSERT_EQ(host_config(1, 0x1).status(), 0u);
    const Answer v1 = call(68, 1);
    EXPECT_EQ(le(v1.record, 140, 8), 0u);
    EXPECT_EQ(le(v1.record, 148, 8), 0u);
    EXPECT_EQ(le(v1.record, 8, 4), 5u) << "current events are not counters";
    const Answer t1 = call_wwpn(69, 1, 8, kTarget);
    EXPECT_EQ(le(t1.record, 148, 4), 0u);
    EXPECT_EQ(le(t1.record, 212, 4), 0u);
    // The peer congestion event period is kept, as it describes an event rather than counting one.
    EXPECT_EQ(le(t1.record, 128, 4), 74u);
}

// Lockdown is described once per adapter, so ports 1 and 2 give the same answer. Port 3 is on the
// adapter without a `lockdown` entry and reads all zeros, still with no need for the fields to be
// listed.
TEST_F(Diagnostics, LockdownIsTheAdaptersOnEveryPort) {
    for (const std::uint64_t host_no : {1, 2}) {
        const Answer a = call(70, host_no);
        ASSERT_EQ(a.status(), 0u);
        EXPECT_EQ(le(a.record, 8, 4), 0x4b434f4cu);
        EXPECT_EQ(le(a.record, 12, 4), 3u);
        EXPECT_EQ(le(a.record, 24, 4), 0x80000001u);
        EXPECT_EQ(le(a.record, 28, 4), 9u);
    }
    EXPECT_EQ(bytes_at(call(70, 3).record, 8, 64), std::vector<std::uint8_t>(64, 0));
}

// Start of the request and response parts of record 38. The request's data starts at 12 + 14 = 26
// and is 65536 bytes long, so the response begins at 65562. Its data starts at 65562 + 17 = 65579
// and ends at 131115, which is the status offset used below.
constexpr std::size_t kReq = 12, kRsp = 65562;

Answer loopback(std::uint64_t host_no, std::uint32_t tx, std::uint32_t rx) {
    Answer a;
    a.record.assign(record_size(kFc, 38), 0);
    put_le(a.record, 0, 8, host_no);
    put_le(a.record, kReq + 10, 4, tx);
    // The whole send buffer is filled whatever `tx` says, so bytes beyond the requested size can
    // be recognised if they come back. With a size of 40, the next byte sent is 40 * 13 + 5 = 525,
    // stored as 13 and not 0.
    for (std::size_t i = 0; i < 65536; ++i) a.record[kReq + 14 + i] = static_cast<std::uint8_t>(i * 13 + 5);
    // This field is used in both directions: it goes in as the size of the receive buffer and
    // comes back as the number of bytes received.
    put_le(a.record, kRsp, 4, rx);
    a.transport = bksim::invoke(kFc, 38, a.record);
    return a;
}

TEST_F(Diagnostics, LoopbackAnswersItsScriptThenPasses) {
    const Answer scripted = loopback(1, 100, 100);
    ASSERT_EQ(status_at(scripted, 131115), 0u);
    EXPECT_EQ(le(scripted.record, kRsp + 4, 2), 0x400Cu);
    EXPECT_EQ(le(scripted.record, kRsp + 6, 2), 23u);
    EXPECT_EQ(le(scripted.record, kRsp + 8, 2), 2u);
    EXPECT_EQ(le(scripted.record, kRsp + 10, 2), 3u);
    EXPECT_EQ(le(scripted.record, kRsp + 12, 4), 0x00050004u);
    // The described `command_sent` of 0 shows here, unlike the 1 of a passing loopback further
    // down.
    EXPECT_EQ(le(scripted.record, kRsp + 16, 1), 0u);

    const Answer passed = loopback(1, 100, 100);
    EXPECT_EQ(le(passed.record, kRsp + 4, 2), 0x4000u);
    EXPECT_EQ(le(passed.record, kRsp + 6, 2), 0u);
    EXPECT_EQ(le(passed.record, kRsp + 16, 1), 1u);

    // Scripted answers are used in the order given, one for each loopback. The third call finds
    // none left and passes with 0x4000.
    bksim::script_loopback(1, {{0x4006}, {0x400B}});
    EXPECT_EQ(le(loopback(1, 1, 1).record, kRsp + 4, 2), 0x4006u);
    EXPECT_EQ(le(loopback(1, 1, 1).record, kRsp + 4, 2), 0x400Bu);
    EXPECT_EQ(le(loopback(1, 1, 1).record, kRsp + 4, 2), 0x4000u);
}

TEST_F(Diagnostics, LoopbackReceivesWhatWasSentCutToTheSmallerSize) {
    struct Case {
        std::uint32_t tx, rx, received;
    };
    // The expected count is the smallest of tx, rx and the 65536-byte buffer, so 70000/70000 gives
    // 65536. Port 3 has no scripted loopback, so each of these calls passes.
    for (const Case c : {Case{100, 100, 100}, Case{100, 40, 40}, Case{40, 100, 40}, Case{65536, 65536, 65536},
                         Case{70000, 70000, 65536}}) {
        const Answer a = loopback(3, c.tx, c.rx);
        ASSERT_EQ(status_at(a, 131115), 0u);
        EXPECT_EQ(le(a.record, kRsp, 4), c.received) << c.tx << "/" << c.rx;
        EXPECT_EQ(bytes_at(a.record, kRsp + 17, c.received), bytes_at(a.record, kReq + 14, c.received));
        // With a full buffer the next byte already belongs to the status word, so there is no data
        // byte left to check.
        if (c.received < 65536) {
            EXPECT_EQ(a.record[kRsp + 17 + c.received], 0) << "nothing past the count";
        }
    }
}

// Options 2 starts the test and 0 fetches its result. Callback 62 needs both steps; 79 answers the
// start itself and refuses a fetch.
Answer dport(std::uint64_t host_no, std::uint16_t options, std::uint64_t id = 62) {
    return call(id, host_no, 8, options, 2);
}

TEST_F(Diagnostics, DportFetchNeedsAStartAndDisarms) {
    EXPECT_EQ(dport(1, 0).status(), 40u) << "fetch without a start";
    const Answer start = dport(1, 2);
    EXPECT_EQ(start.status(), 0u);
    // The refused fetch on port 3 falls between port 1's start and its fetch, so it also shows
    // that a failure on one port does not disarm another.
    EXPECT_EQ(dport(3, 0).status(), 40u) << "armed per port";
    const Answer fetched = dport(1, 0);
    ASSERT_EQ(fetched.status(), 0u);
    EXPECT_EQ(le(fetched.record, 10, 2), 0x4005u);
    EXPECT_EQ(le(fetched.record, 12, 2), 7u);
    EXPECT_EQ(bytes_at(fetched.record, 18, 4), (std::vector<std::uint8_t>{0xa1, 0xa2, 0xa3, 0}));
    EXPECT_EQ(dport(1, 0).status(), 40u) << "a fetch disarms";
    EXPECT_EQ(dport(1, 1).status(), 6u);

    ASSERT_EQ(dport(3, 2).status(), 0u);
    const Answer defaults = dport(3, 0);
    EXPECT_EQ(le(defaults.record, 10, 2), 0x4000u);
    // The last of 64 default result bytes: the pattern is 0x40 + i, so byte 63 is 0x7F.
    EXPECT_EQ(defaults.record[18 + 63], 0x40 + 63);
}

TEST_F(Diagnostics, DportScriptedFailureAnswersItsStatus) {
    bksim::use_description(R"json({"adapters": [{"serial": "S", "model": "M", "device_id": "0x2281",
      "functions": [{"bus": 1, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01", "port_id": 1,
         "dport": {"status": 40}, "dport_v2": {"status": 1}}]}]}]})json");
    // The fixture's interface was opened on kHost, so it is closed and opened again after the
    // description is replaced, before any call is made.
    bksim::close_interface(kFc);
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    // The described failure does not stop the start, which still answers 0; it appears at the
    // fetch. Callback 79 has a single step and so reports its own status, 1, at once.
    ASSERT_EQ(dport(1, 2).status(), 0u);
    const Answer failed = dport(1, 0);
    EXPECT_EQ(failed.status(), 40u);
    // The 72 bytes from offset 10 run through the mailbox words to the end of the 64-byte result
    // at 18, so a failed fetch hands over no partial result.
    EXPECT_EQ(bytes_at(failed.record, 10, 72), std::vector<std::uint8_t>(72, 0));
    EXPECT_EQ(dport(1, 2, 79).status(), 1u);
}

TEST_F(Diagnostics, DportV2AnswersOnlyAStart) {
    const Answer a = dport(1, 2, 79);
    ASSERT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 10, 2), 1u);
    EXPECT_EQ(le(a.record, 12, 2), 2u);
    EXPECT_EQ(bytes_at(a.record, 130, 3), (std::vector<std::uint8_t>{0xb1, 0xb2, 0}));
    // The default byte i is the low byte of i, XORed with 0x5A. For the last of 1024 bytes that is
    // 0xFF ^ 0x5A = 0xA5.
    EXPECT_EQ(dport(3, 2, 79).record[130 + 1023], (1023 & 0xFF) ^ 0x5A);
    EXPECT_EQ(dport(1, 0, 79).status(), 6u);
}

TEST_F(Diagnostics, TemperatureSerdesParametersAndTrace) {
    const Answer temp = call(39, 1);
    EXPECT_EQ(le(temp.record, 8, 2), 61u);
    EXPECT_EQ(le(temp.record, 10, 2), 25u) << "described default";
    bksim::set_counter(3, 39, "FracTemp", 50);
    EXPECT_EQ(le(call(39, 3).record, 10, 2), 50u);

    const Answer serdes = call(40, 1);
    EXPECT_EQ(bytes_at(serdes.record, 8, 4), (std::vector<std::uint8_t>{0xc0, 0xc1, 0xc2, 0}));
    // The default pattern is i * 3 kept to one byte: 4095 * 3 = 12285, which leaves 253.
    EXPECT_EQ(call(40, 3).record[8 + 4095], static_cast<std::uint8_t>(4095 * 3));

    const Answer trace = call(41, 1);
    EXPECT_EQ(le(trace.record, 8, 4), 100u);
    // The trace byte i is i * 7 + 1 kept to one byte, so the last valid one is 694 - 512 = 182.
    // The next would be 189 if the trace ran on, which is why a 0 there proves that it stops at
    // the described length.
    EXPECT_EQ(trace.record[12 + 99], static_cast<std::uint8_t>(99 * 7 + 1));
    EXPECT_EQ(trace.record[12 + 100], 0);
    EXPECT_EQ(le(call(41, 3).record, 8, 4), 0x20000u);
    // 0x40001 is 262145, one more than the description accepts for `fce_trace_length`. The
    // override works on the answer's field and so gets past that limit.
    bksim::override_field(3, 41, "response_length", 0x40001, 1);
    EXPECT_EQ(le(call(41, 3).record, 8, 4), 0x40001u) << "a test can make an impossible length";
}

// `is_get` 1 reads the state into offset 8, 0 stores the state given there, and other values such
// as 2 are refused with status 6. The status word of this record is at 24.
Answer beacon(std::uint64_t host_no, std::uint32_t is_get, std::uint32_t state = 0) {
    Answer a;
    a.record.assign(record_size(kFc, 42), 0);
    put_le(a.record, 0, 8, host_no);
    put_le(a.record, 8, 4, state);
    put_le(a.record, 32, 4, is_get);
    a.transport = bksim::invoke(kFc, 42, a.record);
    return a;
}

TEST_F(Diagnostics, BeaconIsPersistedPerPhysicalPort) {
    EXPECT_EQ(le(beacon(1, 1).record, 8, 4), 0x01ED00FFu);
    EXPECT_EQ(le(beacon(2, 1).record, 8, 4), 0x01ED00FFu) << "the virtual port reads its physical port";
    // The write goes through port 1 in another process, and both port 1 and its virtual port 2
    // must then read the new value here.
    const auto child = run_in_child([] { return status_at(beacon(1, 0, 0x01ED0017), 24) == 0 ? 0 : 1; });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    EXPECT_EQ(le(beacon(1, 1).record, 8, 4), 0x01ED0017u);
    EXPECT_EQ(le(beacon(2, 1).record, 8, 4), 0x01ED0017u);
    EXPECT_EQ(le(beacon(3, 1).record, 8, 4), 0u);
    EXPECT_EQ(status_at(beacon(1, 2), 24), 6u);
}

TEST_F(Diagnostics, SerdesRegistersReadBackWhatWasWritten) {
    // Command 2 writes and 1 reads, and a read returns its value in the same field at 12 that a
    // write takes it from. Other commands, such as 3, get status 6.
    auto reg = [](std::uint16_t cmd, std::uint16_t addr, std::uint16_t val) {
        Answer a;
        a.record.assign(record_size(kFc, 54), 0);
        put_le(a.record, 0, 8, 1);
        put_le(a.record, 8, 2, cmd);
        put_le(a.record, 10, 2, addr);
        put_le(a.record, 12, 2, val);
        a.transport = bksim::invoke(kFc, 54, a.record);
        return a;
    };
    EXPECT_EQ(reg(2, 0x10, 0xBEEF).status(), 0u);
    EXPECT_EQ(le(reg(1, 0x10, 0).record, 12, 2), 0xBEEFu);
    // Address 0x11 was not written, so it reads 0. Passing 0x7777 in shows that the read
    // overwrites the value field instead of echoing it.
    EXPECT_EQ(le(reg(1, 0x11, 0x7777).record, 12, 2), 0u);
    EXPECT_EQ(reg(3, 0x10, 0).status(), 6u);

    ASSERT_EQ(bksim::open_interface(kCna), 0);
    auto reg_ex = [](std::uint16_t cmd, std::uint32_t addr, std::uint32_t val) {
        Answer a;
        a.record.assign(record_size(kCna, 20), 0);
        put_le(a.record, 0, 8, 1);
        put_le(a.record, 8, 2, cmd);
        put_le(a.record, 10, 4, addr);
        put_le(a.record, 14, 4, val);
        a.transport = bksim::invoke(kCna, 20, a.record);
        return a;
    };
    // The address does not fit in 16 bits, so it would be lost if this set used the 16-bit address
    // field of callback 54.
    EXPECT_EQ(reg_ex(2, 0x10000, 0xCAFEF00D).status(), 0u);
    EXPECT_EQ(le(reg_ex(1, 0x10000, 0).record, 14, 4), 0xCAFEF00Du);
    // Callback 54 wrote 0xBEEF to address 0x10 above; a shared register set would return that
    // here.
    EXPECT_EQ(le(reg_ex(1, 0x10, 0).record, 14, 4), 0u) << "the 16-bit registers are another set";
    bksim::close_interface(kCna);
}

TEST(DiagnosticsDescription, BadFieldsAreNamed) {
    struct Case {
        const char* port_fields;
        const char* error;
    };
    // Each case adds one bad field to an otherwise valid host, so the reported path can come from
    // that field alone. The numeric cases sit just past their limits: 256 for one byte, 262145 for
    // 262144 and 65536 for 65535.
    const Case cases[] = {
        {R"("statistics": {"NoSuchCounter": 1})", "ports[0].statistics.NoSuchCounter: not a counter"},
        {R"("scm": {"status": 1})", "ports[0].scm.status: not a counter"},
        {R"("scm": {"congestion.severity": 256})", "ports[0].scm.congestion.severity: must fit in 1 bytes"},
        {R"("private_stats": "0g")", "ports[0].private_stats: must be a text of hexadecimal"},
        {R"("fce_trace_length": 262145)", "ports[0].fce_trace_length: must be at most 262144"},
        {R"("dport": {"result": "00", "extra": 1})", "ports[0].dport.extra: unknown field"},
        {R"("loopback": [{"completion": 65536}])", "ports[0].loopback[0].completion: must be at most 65535"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"adapters": [{"serial": "S", "model": "M", "device_id": 1,
          "functions": [{"bus": 1, "device": 0, "function": 0, "ports": [
          {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01", "port_id": 1, )") +
                                 c.port_fields + "}]}]}]}";
        try {
            // Reaching the next line means the bad text was accepted. The message is searched for
            // the expected part rather than compared whole, so text around the path and reason
            // does not matter.
            bksim::validate_description(text, "h.json");
            ADD_FAILURE() << "accepted " << c.port_fields;
        } catch (const bksim::DescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(DiagnosticsDescription, SmallHostsCarryTheirDeviceId) {
    for (const std::uint16_t id : {0x2532, 0x2281, 0x8044, 0x1234}) {
        const std::string text = bksim::diagnostics_description(id);
        // The text is validated before it is put in use, so a malformed generated host is reported
        // with its full text rather than as a failing open or call.
        ASSERT_NO_THROW(bksim::validate_description(text, "diag.json")) << text;
        bksim::use_description(text);
        ASSERT_EQ(bksim::open_interface(kFc), 0);
        EXPECT_EQ(le(call(20, 1).record, 10, 2), id);
        EXPECT_EQ(le(call(20, 2).record, 10, 2), id);
        EXPECT_EQ(le(call(44, 1).record, 154, 4), 0x4800000u);
        // Status 0 requires the generated host to have a remote port with kTarget's WWPN on port
        // 1, for each device id.
        EXPECT_EQ(status_at(call_wwpn(37, 1, 12, kTarget, 1), 132), 0u);
        bksim::close_interface(kFc);
    }
    // The description set in the loop would otherwise stay in force after this test, since no
    // fixture is used here to replace it.
    bksim::use_default_description();
}

}  // namespace
