// The read/write buffer test over the simulated host, as the unified API
// runs it on its caller's thread: the commands each target receives (from
// the driver's call journal), the outcomes its entry records, the
// exclusions, an abort from another thread; the result list's operations
// and the exclusion list's; the result displays the target-directed loops
// share.
#include "morix/api_services.h"
#include "morix/coreutil.h"
#include "morix/diagelsecho.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/diagrwbuffer.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "refused_allocation.h"
#include "bk_test_host.h"
#include "bksdm/sd_scsi.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using refusal::g_refused_size;
using Bytes = std::vector<std::uint8_t>;
using Wwn = std::array<std::uint8_t, 8>;
using Entry = MORIX_ReadWriteBufferTestResult;

constexpr std::uint32_t kPort = 1;
constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kReadBuffer = 0x3C;
// Where the journal's head of a record holds what the tests look at.
constexpr std::size_t kScsiWwpnAt = 26;
constexpr std::size_t kCdbAt = 42;
constexpr std::size_t kStatsWwpnAt = 12;

constexpr std::array<std::uint8_t, 8> kPattern{0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78};

Wwn target_wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }
Wwn target_wwnn(std::uint32_t n) { return bktest::wwn_bytes(0x40, n); }
std::uint32_t target_port_id(std::uint32_t n) { return 0x010a00 + n; }

// Port 1 with `targets` SCSI targets (n = 1, 2, ...: WWPN 50:..:n, WWNN
// 40:..:n, port id 01:0a:n); `extra` changes target n's description.
json rw_host(std::uint32_t targets, const std::vector<std::pair<std::uint32_t, json>>& extra = {}) {
    json remotes = json::array();
    for (std::uint32_t n = 1; n <= targets; ++n) {
        json remote = scsi_target(n);
        for (const auto& [which, fields] : extra)
            if (which == n) remote.update(fields);
        remotes.push_back(remote);
    }
    return adapter_host("RW1", {bktest::phys_port(kPort, {{"remote_ports", remotes}})});
}

SDMDevice& adapter() { return vhtest::port(kPort); }

SDMTarget& target(std::uint32_t n) {
    SDMTarget* t = adapter().DeviceTargetList.Head;
    for (std::uint32_t i = 1; i < n && t != nullptr; ++i) t = t->Next;
    if (t == nullptr) throw std::runtime_error("no target " + std::to_string(n));
    return *t;
}

// The parameters as the unified API's caller hands them: a fixed pattern
// (kind 5 keeps the bytes given), `cycles` commands per target.
DiagTestParams params_for(std::uint32_t cycles, std::int32_t size = 16) {
    DiagTestParams p{};
    p.TestCount = cycles;
    p.Continuous = cycles == 0 ? 1 : 0;
    p.IterationsPerPass = 1;
    p.PatternKind = 5;
    p.DataSize = size;
    std::copy(kPattern.begin(), kPattern.end(), p.DataPattern);
    return p;
}

// One buffer command as the driver received it.
struct BufferCommand {
    Wwn wwpn;
    std::array<std::uint8_t, 10> cdb;
};

// What a test sent and answered.
struct TestRun {
    Entry* list = nullptr;
    std::vector<BufferCommand> commands;
    std::vector<Wwn> counter_reads;  // callback 37 sub-code 1, by remote WWPN

    std::size_t commands_to(const Wwn& wwpn) const {
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(), [&](const BufferCommand& c) { return c.wwpn == wwpn; }));
    }
    std::size_t counter_reads_of(const Wwn& wwpn) const {
        return static_cast<std::size_t>(std::count(counter_reads.begin(), counter_reads.end(), wwpn));
    }
};

Wwn wwn_at(const std::vector<std::uint8_t>& head, std::size_t at) {
    Wwn w{};
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(at), w.size(), w.begin());
    return w;
}

TestRun run_test(DiagTestParams& params) {
    TestRun r;
    const auto calls = bktest::journal_calls(0, [&] { r.list = DiagnosticsReadWriteBufferTest(&adapter(), &params); });
    for (const auto& call : calls) {
        if (call.callback_id == kCbScsi) {
            BufferCommand c{wwn_at(call.head, kScsiWwpnAt), {}};
            std::copy_n(call.head.begin() + kCdbAt, c.cdb.size(), c.cdb.begin());
            r.commands.push_back(c);
        } else if (call.callback_id == kCbStatistics) {
            r.counter_reads.push_back(wwn_at(call.head, kStatsWwpnAt));
        }
    }
    return r;
}

std::vector<const Entry*> entries(const Entry* list) {
    std::vector<const Entry*> out;
    for (; list != nullptr; list = list->Next) out.push_back(list);
    return out;
}

std::string text(const char* field) { return field; }

Wwn wwn_of(const std::uint8_t* bytes) {
    Wwn w{};
    std::copy_n(bytes, w.size(), w.begin());
    return w;
}

void expect_passed(const Entry& e) {
    EXPECT_EQ(e.Status, 0);
    EXPECT_EQ(text(e.StatusText), "Success");
    EXPECT_EQ(e.ResultCode, 0u);
    EXPECT_EQ(text(e.Message), "");
}

// ---- commands and data -----------------------------------------------------------------

// A data size above 128 is cut to 128 in the caller's record; each cycle
// writes and then reads 128 bytes of buffer 0 in data mode.
TEST(ReadWriteBufferTest, DataSizeCutTo128) {
    vhtest::on_view_host(rw_host(1), [] {
        enable_tool_log();
        DiagTestParams params = params_for(3, 200);
        const TestRun r = run_test(params);
        EXPECT_EQ(params.DataSize, 128);
        EXPECT_TRUE(logged("DiagnosticsReadWriteBufferTest: Modified data size to 128 (Max)\n"));
        ASSERT_EQ(r.commands.size(), 6u);
        for (std::size_t i = 0; i < r.commands.size(); ++i) {
            SCOPED_TRACE(i);
            const std::array<std::uint8_t, 10> expected{
                i % 2 == 0 ? kWriteBuffer : kReadBuffer, 0x02, 0, 0, 0, 0, 0, 0, 0x80, 0};
            EXPECT_EQ(r.commands[i].cdb, expected);
            EXPECT_EQ(r.commands[i].wwpn, target_wwpn(1));
        }
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 1u);
        expect_passed(*listed[0]);
        EXPECT_EQ(listed[0]->MisCompareCount, 0);
        for (std::size_t at = 0; at < 128; ++at) ASSERT_EQ(listed[0]->SentData[at], kPattern[at % 8]) << at;
        EXPECT_EQ(listed[0]->SentData[128], 0);
        // The counters were read once before and once after the cycles.
        EXPECT_EQ(r.counter_reads, (std::vector<Wwn>{target_wwpn(1), target_wwpn(1)}));
    });
}

// Twelve bytes: the pattern at offsets 0 and 8 (the second copy cut), 12
// bytes written into the target's buffer, read back and compared.
TEST(ReadWriteBufferTest, TwelveBytes) {
    vhtest::on_view_host(rw_host(1), [] {
        DiagTestParams params = params_for(2, 12);
        const TestRun r = run_test(params);
        ASSERT_EQ(r.commands.size(), 4u);
        for (const BufferCommand& c : r.commands) EXPECT_EQ(c.cdb[8], 12);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 1u);
        expect_passed(*listed[0]);
        const Bytes sent(listed[0]->SentData, listed[0]->SentData + 16);
        EXPECT_EQ(sent, (Bytes{0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x01, 0x12, 0x23, 0x34, 0, 0, 0, 0}));

        // What the target holds: the 12 bytes written, nothing beyond.
        DESTINATIONADDRESS address = bktest::by_port_wwn(target_wwpn(1));
        std::array<std::uint8_t, 10> cdb{kReadBuffer, 0x02, 0, 0, 0, 0, 0, 0, 16, 0};
        std::array<std::uint8_t, 16> held{};
        std::array<std::uint8_t, 80> sense{};
        ASSERT_EQ(SDSendScsiPassThruFC(adapter().DeviceHandle, &address, cdb.data(), 10, nullptr, 0, held.data(), 16,
                                       sense.data(), 80),
                  SD_ERR_NONE);
        EXPECT_EQ(Bytes(held.begin(), held.end()), sent);
    });
}

// A random pattern is drawn into the caller's record; a custom one is the
// unified API's custom pattern; both are what the target is sent.
TEST(ReadWriteBufferTest, PatternKinds) {
    vhtest::on_view_host(rw_host(1), [] {
        DiagTestParams random = params_for(1, 8);
        random.PatternKind = 0;
        std::fill(std::begin(random.DataPattern), std::end(random.DataPattern), 0);
        const auto first = entries(run_test(random).list);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(Bytes(first[0]->SentData, first[0]->SentData + 8), Bytes(random.DataPattern, random.DataPattern + 8));
        FreeDiagRWBufferList();

        const std::array<std::uint8_t, 8> custom{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
        std::copy(custom.begin(), custom.end(), CustomizedDataPattern);
        DiagTestParams params = params_for(1, 8);
        params.PatternKind = 4;
        const auto second = entries(run_test(params).list);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(Bytes(params.DataPattern, params.DataPattern + 8), Bytes(custom.begin(), custom.end()));
        EXPECT_EQ(Bytes(second[0]->SentData, second[0]->SentData + 8), Bytes(custom.begin(), custom.end()));
    });
}

// Mis-compares in cycles 3 and 7 of 10 count 2; the entry keeps what cycle
// 7 read. Counters that grew as well do not hide the mis-compare.
TEST(ReadWriteBufferTest, MisComparesKeepTheLastCyclesData) {
    vhtest::on_view_host(rw_host(1), [] {
        const auto read_answer = [](std::uint8_t fill) {
            return [fill] {
                bksim::script_scsi(kPort, target_wwpn(1), 0, kReadBuffer, bksim::ScsiReply{.data = Bytes(16, fill)});
            };
        };
        // A cycle's read is its second command.
        bksim::on_call(kPort, kCbScsi, 6, read_answer(0xEE));
        bksim::on_call(kPort, kCbScsi, 14, read_answer(0xDD));
        bksim::set_remote_counter_step(kPort, target_wwpn(1), "InvalidCRCCount", 1);
        DiagTestParams params = params_for(10, 16);
        const TestRun r = run_test(params);
        EXPECT_EQ(r.commands.size(), 20u);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 1u);
        const Entry& e = *listed[0];
        EXPECT_EQ(e.MisCompareCount, 2);
        EXPECT_EQ(e.Status, -7);
        EXPECT_EQ(text(e.StatusText), "Data mis-compare");
        EXPECT_EQ(text(e.Message), "Data mis-compare occurred");
        EXPECT_EQ(e.ResultCode, 43u);
        EXPECT_EQ(e.MisCompareDataSize, 16);
        EXPECT_EQ(Bytes(e.ReceivedData, e.ReceivedData + 17), [] {
            Bytes b(16, 0xDD);
            b.push_back(0);
            return b;
        }());
        EXPECT_EQ(e.InvalidCRCCount, 20);
        EXPECT_EQ(g_bDiagErr, 1);
    });
}

// ---- outcomes --------------------------------------------------------------------------

// Counters that grow during the test: status -12 with the four increases.
TEST(ReadWriteBufferTest, CountersSteppedDuringTheTest) {
    vhtest::on_view_host(rw_host(2), [] {
        bksim::set_remote_counter(kPort, target_wwpn(1), kCbStatistics, "TotalLinkFailures", 7);
        bksim::set_remote_counter_step(kPort, target_wwpn(1), "TotalLinkFailures", 1);
        bksim::set_remote_counter_step(kPort, target_wwpn(1), "TotalLossOfSignals", 2);
        DiagTestParams params = params_for(3);
        const auto listed = entries(run_test(params).list);
        ASSERT_EQ(listed.size(), 2u);
        const Entry& e = *listed[0];
        EXPECT_EQ(e.Status, -12);
        EXPECT_EQ(text(e.StatusText), "Error ");
        EXPECT_EQ(e.ResultCode, 42u);
        EXPECT_EQ(e.LinkFailureCount, 6);
        EXPECT_EQ(e.LossOfSyncCount, 0);
        EXPECT_EQ(e.LossOfSignalCount, 12);
        EXPECT_EQ(e.InvalidCRCCount, 0);
        EXPECT_EQ(text(e.Message), "\tLnkFailure: 6 SyncLoss: 0 SignalLoss: 12 InvalidCRC: 0\n");
        expect_passed(*listed[1]);
        // Counter growth is no error the on-error action acts on.
        EXPECT_EQ(g_bDiagErr, 0);
    });
}

// Not online, or online but not ready: no command, result code 44, the
// on-error flag set.
TEST(ReadWriteBufferTest, TargetNotPresent) {
    vhtest::on_view_host(rw_host(2), [] {
        target(1).TargetFlags &= ~0x1u;
        target(2).TargetAgentFlags &= static_cast<std::uint16_t>(~0x2u);
        DiagTestParams params = params_for(3);
        const TestRun r = run_test(params);
        EXPECT_TRUE(r.commands.empty());
        EXPECT_TRUE(r.counter_reads.empty());
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 2u);
        for (std::uint32_t n = 1; n <= 2; ++n) {
            const Entry& e = *listed[n - 1];
            EXPECT_EQ(e.Status, 0);
            EXPECT_EQ(text(e.StatusText), "Unknown/Device not present");
            EXPECT_EQ(text(e.Message), "Target (" + bktest::wwn(0x50, n) + ") not present. Skipping...");
            EXPECT_EQ(e.ResultCode, 44u);
            EXPECT_EQ(e.LinkFailureCount + e.LossOfSyncCount + e.LossOfSignalCount + e.InvalidCRCCount, 0);
        }
        EXPECT_EQ(g_bDiagErr, 1);
    });
}

// A target without the buffer capability is skipped without a command; one
// that refuses WRITE BUFFER as an illegal request loses the capability, so
// the next test skips it the same way.
TEST(ReadWriteBufferTest, BufferCommandsNotSupported) {
    vhtest::on_view_host(rw_host(2), [] {
        enable_tool_log();
        target(1).TargetAbilityFlags &= ~0x80000000u;
        bksim::script_scsi(kPort, target_wwpn(2), 0, kWriteBuffer, bksim::scsi_check_condition(5, 0x20, 0));
        DiagTestParams params = params_for(3);
        TestRun r = run_test(params);
        auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(r.commands_to(target_wwpn(1)), 0u);
        EXPECT_EQ(r.counter_reads_of(target_wwpn(1)), 0u);
        EXPECT_EQ(listed[0]->Status, -1);
        EXPECT_EQ(text(listed[0]->StatusText), "R/W Buffer not supported");
        EXPECT_EQ(text(listed[0]->Message), "Cmd READ/WRITE DATA_BUFF is unsupported on target");
        EXPECT_EQ(listed[0]->ResultCode, 42u);
        EXPECT_TRUE(logged("Debug: Skipping Target (" + bktest::wwn(0x50, 1) + ") R/W buffer test not supported."));

        EXPECT_EQ(r.commands_to(target_wwpn(2)), 1u);  // the refused write only
        EXPECT_EQ(listed[1]->Status, -1);
        EXPECT_EQ(text(listed[1]->Message), "SCSI Cmd WRITE_DATA_BUFF is not supported on target");
        EXPECT_EQ(listed[1]->ResultCode, 42u);
        EXPECT_EQ(target(2).TargetAbilityFlags & 0x80000000u, 0u);
        // A refusal of the command is no error the on-error action acts on.
        EXPECT_EQ(g_bDiagErr, 0);
        FreeDiagRWBufferList();

        r = run_test(params);
        listed = entries(r.list);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_TRUE(r.commands.empty());
        EXPECT_TRUE(r.counter_reads.empty());
        EXPECT_EQ(text(listed[1]->Message), "Cmd READ/WRITE DATA_BUFF is unsupported on target");
    });
}

struct FailureCase {
    const char* name;
    std::uint8_t opcode;
    bksim::ScsiReply reply;
    std::int32_t status;
    const char* status_text;
    const char* message;  // %s: the target's port name
    bool capability_kept;
    std::size_t commands;
};

class BufferCommandFailures : public ::testing::TestWithParam<FailureCase> {};

// A failed write or read ends the target's cycles; the counters are not
// read again. Only an illegal request takes the capability away.
TEST_P(BufferCommandFailures, EndTheCycles) {
    const FailureCase c = GetParam();
    vhtest::on_view_host(rw_host(1), [&c] {
        enable_tool_log();
        bksim::script_scsi(kPort, target_wwpn(1), 0, c.opcode, c.reply);
        DiagTestParams params = params_for(5);
        const TestRun r = run_test(params);
        EXPECT_EQ(r.commands.size(), c.commands);
        EXPECT_EQ(r.counter_reads.size(), 1u);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]->Status, c.status);
        EXPECT_EQ(text(listed[0]->StatusText), c.status_text);
        char message[256];
        std::snprintf(message, sizeof message, c.message, bktest::wwn(0x50, 1).c_str());
        EXPECT_EQ(text(listed[0]->Message), message);
        EXPECT_EQ(listed[0]->ResultCode, 42u);
        EXPECT_EQ((target(1).TargetAbilityFlags & 0x80000000u) != 0, c.capability_kept);
        if (c.opcode == kReadBuffer && c.reply.scsi_status == 2) {
            EXPECT_TRUE(logged("DiagRWBufferTest: Sense Key:  0x" + std::to_string(c.reply.sense[2]) + ", asc:  0x24"));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BufferCommandFailures,
    ::testing::Values(
        FailureCase{"WriteBusy", kWriteBuffer, bksim::scsi_busy(), -14, "Write buffer failed",
                    "Unable to send Pass-Thru WRITE_DATA_BUFF on target (0x20000067) (Device is busy)", true, 1},
        FailureCase{"WriteMediumError", kWriteBuffer, bksim::scsi_check_condition(3, 0x11, 0), -14,
                    "Write buffer failed",
                    "Unable to send Pass-Thru WRITE_DATA_BUFF on target (0x20000040) (SCSI check condition)", true, 1},
        FailureCase{"ReadBusy", kReadBuffer, bksim::scsi_busy(), -13, "Read buffer failed ",
                    "Unable to send Pass-Thru READ_DATA_BUFF on target (%s) (0x20000067) (Device is busy)", true, 2},
        FailureCase{"ReadNotReady", kReadBuffer, bksim::scsi_check_condition(2, 0x24, 0), -13, "Read buffer failed ",
                    "Unable to send Pass-Thru READ_DATA_BUFF on target (%s) (0x20000040) (SCSI check condition)", true,
                    2},
        FailureCase{"ReadIllegalRequest", kReadBuffer, bksim::scsi_check_condition(5, 0x24, 0), -1,
                    "R/W Buffer not supported", "DiagRWBufferTest: SCSI Cmd READ_DATA_BUFF is not supported on target",
                    false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct CountersCase {
    const char* name;
    int read;  // the failing read: 1 before, 2 after the cycles
    std::uint32_t driver_status;
    const char* status_text;
    const char* message;
    std::size_t commands;
    int diag_err;
};

class CounterReadFailures : public ::testing::TestWithParam<CountersCase> {};

// A failed counters read: before the test no cycle runs; 0x2000006f means
// the device has gone, whichever read answered it.
TEST_P(CounterReadFailures, RecordTheRead) {
    const CountersCase c = GetParam();
    vhtest::on_view_host(rw_host(1), [&c] {
        bksim::on_call(kPort, kCbStatistics, c.read,
                       [&c] { bksim::inject_status(kPort, kCbStatistics, c.driver_status); });
        DiagTestParams params = params_for(2);
        params.OnErrorAction = 2;
        params.PatternKind = 0;
        const TestRun r = run_test(params);
        EXPECT_EQ(r.commands.size(), c.commands);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]->Status, -11);
        EXPECT_EQ(text(listed[0]->StatusText), c.status_text);
        EXPECT_EQ(text(listed[0]->Message), c.message);
        EXPECT_EQ(listed[0]->ResultCode, 42u);
        EXPECT_EQ(g_bDiagErr, c.diag_err);
        // Loop on error holds the failed random pattern for the next test.
        EXPECT_EQ(params.PatternKind, 4u);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Reads, CounterReadFailures,
    ::testing::Values(CountersCase{"BeforeBusy", 1, 2, "Get link stats failed",
                                   "Unable to query target for pre-test link status (0x20000067) (Device is busy)", 0,
                                   1},
                      CountersCase{"BeforeRemoved", 1, 11, "Device has been removed",
                                   "Device has been removed (0x2000006f) (Firmware mailbox failed)", 0, 1},
                      CountersCase{"AfterBusy", 2, 2, "Failed",
                                   "Unable to query target for post-test link status (0x20000067) (Device is busy)", 4,
                                   0},
                      CountersCase{"AfterRemoved", 2, 11, "Device has been removed",
                                   "Device has been removed (0x2000006f) (Firmware mailbox failed)", 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exclusions ------------------------------------------------------------------------

// Port ids after the marker 'D' are left out, up to three zero bytes. An
// entry names its target by loop id, or by its 24-bit port id when the
// target has no loop id.
TEST(ReadWriteBufferExclusions, PortIds) {
    vhtest::on_view_host(rw_host(4, {{4, {{"loop_id", 0xFFFF}}}}), [] {
        DiagTestParams params = params_for(1);
        const auto put = [&](std::size_t i, std::uint32_t id) {
            params.ExcludedPortIds[i][0] = static_cast<std::uint8_t>(id >> 16);
            params.ExcludedPortIds[i][1] = static_cast<std::uint8_t>(id >> 8);
            params.ExcludedPortIds[i][2] = static_cast<std::uint8_t>(id);
        };
        put(0, target_port_id(2));
        put(2, target_port_id(3));  // after the end mark
        TestRun r = run_test(params);
        EXPECT_EQ(entries(r.list).size(), 4u);  // no marker: nothing left out
        FreeDiagRWBufferList();

        params.ExclusionMarker = 'D';
        r = run_test(params);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(wwn_of(listed[0]->PortName), target_wwpn(1));
        EXPECT_EQ(wwn_of(listed[1]->PortName), target_wwpn(3));
        EXPECT_EQ(wwn_of(listed[2]->PortName), target_wwpn(4));
        EXPECT_EQ(r.commands_to(target_wwpn(2)), 0u);
        EXPECT_EQ(r.counter_reads_of(target_wwpn(2)), 0u);
        EXPECT_EQ(listed[1]->PortId[0], 0x01);
        EXPECT_EQ(listed[1]->PortId[1], 0x0a);
        EXPECT_EQ(listed[1]->PortId[2], 0x03);
        EXPECT_EQ(listed[0]->PortOrLoopId, 0x81u);
        EXPECT_EQ(listed[2]->PortOrLoopId, 0x010a04u);
    });
}

// An exclusion by port name leaves the target out whether or not its node
// name was known: the test learns it from the target. A name no target has
// keeps the node name it had.
TEST(ReadWriteBufferExclusions, ExclusionList) {
    vhtest::on_view_host(rw_host(3), [] {
        const Wwn absent = bktest::wwn_bytes(0x50, 9);
        ASSERT_EQ(AddDeviceToDisableList(target_wwpn(2).data(), 0, 0), 0u);
        ASSERT_EQ(AddDeviceToDisableList(absent.data(), 1, 0), 0u);
        DisableDiagDeviceEntry* excluded = FindDeviceInDisableDiagList(target_wwpn(2).data());
        ASSERT_NE(excluded, nullptr);
        EXPECT_EQ(wwn_of(excluded->NodeName), Wwn{});

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            DiagTestParams params = params_for(1);
            const TestRun r = run_test(params);
            const auto listed = entries(r.list);
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(wwn_of(listed[0]->PortName), target_wwpn(1));
            EXPECT_EQ(wwn_of(listed[1]->PortName), target_wwpn(3));
            EXPECT_EQ(r.commands_to(target_wwpn(2)), 0u);
            EXPECT_EQ(wwn_of(excluded->NodeName), target_wwnn(2));
            EXPECT_EQ(wwn_of(FindDeviceInDisableDiagList(absent.data())->NodeName), Wwn{});
            FreeDiagRWBufferList();
        }

        // A node name that is not the target's own (learnt from another
        // port's target of that name) is set right by the next lookup.
        excluded->NodeName[7] ^= 0xFF;
        DiagTestParams params = params_for(1);
        EXPECT_EQ(entries(run_test(params).list).size(), 2u);
        EXPECT_EQ(wwn_of(excluded->NodeName), target_wwnn(2));
    });
}

// The list keeps the order of addition; the lookups and the delete act on
// the first entry of a name, the count counts every entry.
TEST(ExclusionListOperations, AddFindDeleteCount) {
    vhtest::on_view_host(rw_host(1), [] {
        enable_tool_log();
        const Wwn a = bktest::wwn_bytes(0x50, 1);
        const Wwn b = bktest::wwn_bytes(0x50, 2);
        DeleteDeviceFromDisableDiagList(a.data());  // empty: nothing happens
        EXPECT_EQ(g_SDMDisableDiagDeviceList, nullptr);
        EXPECT_EQ(CountDisableDiagDeviceList(), 0u);

        ASSERT_EQ(AddDeviceToDisableList(a.data(), 0, 0), 0u);
        ASSERT_EQ(AddDeviceToDisableList(b.data(), 1, 7), 0u);
        ASSERT_EQ(AddDeviceToDisableList(a.data(), 2, 0), 0u);
        EXPECT_TRUE(logged("AddDeviceToDisableList:: Entry 1: " + bktest::wwn(0x50, 2) + " "));
        EXPECT_EQ(CountDisableDiagDeviceList(), 3u);
        EXPECT_EQ(FindDeviceInDisableDiagList(a.data())->EntryNumber, 0u);
        EXPECT_EQ(FindDeviceInDisableDiagList(bktest::wwn_bytes(0x50, 3).data()), nullptr);

        PrintDisableDiagDeviceList();
        EXPECT_TRUE(logged("PrintDisableDiagDeviceList: Entry 0 WWPN=" + bktest::wwn(0x50, 1)));
        EXPECT_TRUE(logged("PrintDisableDiagDeviceList: Entry 2 WWPN=" + bktest::wwn(0x50, 1)));

        DeleteDeviceFromDisableDiagList(a.data());  // the first, at the head
        ASSERT_NE(g_SDMDisableDiagDeviceList, nullptr);
        EXPECT_EQ(g_SDMDisableDiagDeviceList->EntryNumber, 1u);
        EXPECT_EQ(FindDeviceInDisableDiagList(a.data())->EntryNumber, 2u);
        EXPECT_EQ(CountDisableDiagDeviceList(), 2u);
        DeleteDeviceFromDisableDiagList(a.data());  // the tail
        EXPECT_EQ(g_SDMDisableDiagDeviceList->Next, nullptr);
        ASSERT_EQ(AddDeviceToDisableList(a.data(), 3, 0), 0u);  // appended after the tail it left
        EXPECT_EQ(g_SDMDisableDiagDeviceList->Next->EntryNumber, 3u);

        DeleteAllDeviceFromDisableDiagList();
        EXPECT_TRUE(logged("DeleteAllDeviceFromDisableDiagList: Removing node 3..."));
        EXPECT_EQ(g_SDMDisableDiagDeviceList, nullptr);

        // Out of memory: 115 and the list as it was.
        ASSERT_EQ(AddDeviceToDisableList(a.data(), 0, 0), 0u);
        g_refused_size.store(sizeof(DisableDiagDeviceEntry));
        EXPECT_EQ(AddDeviceToDisableList(b.data(), 1, 0), 115u);
        g_refused_size.store(0);
        EXPECT_EQ(CountDisableDiagDeviceList(), 1u);
        DeleteAllDeviceFromDisableDiagList();
    });
}

// ---- the result list ---------------------------------------------------------------------

Entry* listed_entry(std::uint8_t n) {
    auto* e = static_cast<Entry*>(CoreZMalloc(sizeof(Entry)));
    e->PortName[7] = n;
    e->NodeName[7] = static_cast<std::uint8_t>(n + 0x10);
    e->PortId[2] = n;
    return e;
}

// The unified API empties the list, runs the test and hands the list on;
// its caller copies every entry and frees the chain. The test returns the
// whole list, entries from before included.
TEST(ReadWriteBufferResultList, TheApisSequence) {
    vhtest::on_view_host(rw_host(2), [] {
        enable_tool_log();
        gDiagRWBufferTestResultList = listed_entry(1);
        DiagTestParams params = params_for(1);
        Entry* head = DiagnosticsReadWriteBufferTest(&adapter(), &params);
        EXPECT_EQ(entries(head).size(), 3u);  // the earlier entry first

        FreeDiagRWBufferList();
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
        gDiagRWBufferTestResultList = listed_entry(1);
        gDiagRWBufferTestResultList->PortId[0] = 0xAB;
        DeleteReadWriteBufferTestResultList();
        EXPECT_TRUE(logged("DeleteReadWriteBufferTestResultList: Deallocating R/W Buffer Test entry ab:00:01..."));
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);

        g_DiagState.store(2);
        head = DiagnosticsReadWriteBufferTest(&adapter(), &params);
        ASSERT_EQ(head, gDiagRWBufferTestResultList);
        std::vector<Entry> copies;
        for (const Entry* e = head; e != nullptr; e = e->Next) copies.push_back(*e);
        FreeRWBufferTestResultList(head);
        gDiagRWBufferTestResultList = nullptr;
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(wwn_of(copies[0].PortName), target_wwpn(1));
        EXPECT_EQ(wwn_of(copies[1].PortName), target_wwpn(2));
        expect_passed(copies[1]);

        EXPECT_EQ(DiagnosticsReadWriteBufferTest(nullptr, &params), nullptr);
        EXPECT_EQ(DiagnosticsReadWriteBufferTest(&adapter(), nullptr), nullptr);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
    });
}

// A twin (same port name, node name and port id) takes the given entry's
// findings and the given entry stays the caller's; anything else is linked
// at the tail.
TEST(ReadWriteBufferResultList, AddAndFind) {
    vhtest::on_view_host(rw_host(1), [] {
        EXPECT_EQ(AddEntryToRWBufferTestResultList(nullptr), 0);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);

        Entry* first = listed_entry(1);
        first->Next = listed_entry(9);  // a stale link the list drops
        Entry* stale = first->Next;
        EXPECT_EQ(AddEntryToRWBufferTestResultList(first), 0);
        EXPECT_EQ(gDiagRWBufferTestResultList, first);
        EXPECT_EQ(first->Next, nullptr);
        CoreFree(stale);
        Entry* second = listed_entry(2);
        EXPECT_EQ(AddEntryToRWBufferTestResultList(second), 0);
        EXPECT_EQ(first->Next, second);

        Entry twin = *first;
        twin.Next = &twin;  // left as it is
        twin.Status = -12;
        twin.MisCompareCount = 3;
        twin.LinkFailureCount = 4;
        twin.LossOfSyncCount = 5;
        twin.LossOfSignalCount = 6;
        twin.InvalidCRCCount = 7;
        std::snprintf(twin.StatusText, sizeof twin.StatusText, "not copied");
        twin.ResultCode = 99;
        EXPECT_EQ(FindEntryRWBufferTestResultList(&twin), first);
        EXPECT_EQ(AddEntryToRWBufferTestResultList(&twin), 0);
        EXPECT_EQ(entries(gDiagRWBufferTestResultList).size(), 2u);
        EXPECT_EQ(twin.Next, &twin);
        EXPECT_EQ(first->Status, -12);
        EXPECT_EQ(first->MisCompareCount, 3);
        EXPECT_EQ(first->LinkFailureCount + first->LossOfSyncCount + first->LossOfSignalCount, 15);
        EXPECT_EQ(first->InvalidCRCCount, 7);
        EXPECT_EQ(first->ResultCode, 0u);
        EXPECT_EQ(text(first->StatusText), "");

        // Each of the three names must match.
        for (const auto change : {+[](Entry& e) { e.PortName[0] = 1; }, +[](Entry& e) { e.NodeName[0] = 1; },
                                  +[](Entry& e) { e.PortId[0] = 1; }}) {
            Entry other = *second;
            change(other);
            EXPECT_EQ(FindEntryRWBufferTestResultList(&other), nullptr);
        }
        EXPECT_EQ(FindEntryRWBufferTestResultList(nullptr), nullptr);
        FreeDiagRWBufferList();
    });
}

// An entry that cannot be allocated ends the test with the entries made so
// far.
TEST(ReadWriteBufferResultList, NoMemoryForAnEntry) {
    vhtest::on_view_host(rw_host(3), [] {
        enable_tool_log();
        DiagTestParams params = params_for(1);
        bksim::on_call(kPort, kCbStatistics, 2, [] { g_refused_size.store(sizeof(Entry)); });
        const TestRun r = run_test(params);
        g_refused_size.store(0);
        EXPECT_EQ(entries(r.list).size(), 1u);
        EXPECT_EQ(r.commands_to(target_wwpn(2)), 0u);
        EXPECT_EQ(g_bDiagErr, 1);
        EXPECT_TRUE(logged("DiagRWBufferTest: Unable to allocate memory for result statistical information"));
    });
}

// ---- aborts ------------------------------------------------------------------------------

// An abort during the first target's second cycle ends its cycles; the
// remaining targets still get entries, with their counters read and no
// cycle. None of them reads as passed.
TEST(ReadWriteBufferAbort, CutAndSkippedTargetsReadAborted) {
    vhtest::on_view_host(rw_host(3), [] {
        bksim::set_remote_counter_step(kPort, target_wwpn(3), "TotalLossOfSync", 1);
        bksim::on_call(kPort, kCbScsi, 3, [] { g_DiagState.store(1); });
        g_DiagState.store(2);
        DiagTestParams params = params_for(5);
        const TestRun r = run_test(params);
        EXPECT_EQ(r.commands_to(target_wwpn(1)), 4u);
        EXPECT_EQ(r.commands_to(target_wwpn(2)), 0u);
        EXPECT_EQ(r.commands_to(target_wwpn(3)), 0u);
        for (std::uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(r.counter_reads_of(target_wwpn(n)), 2u) << n;
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 3u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(listed[i]->Status, 0);
            EXPECT_EQ(text(listed[i]->StatusText), "Aborted");
            EXPECT_EQ(listed[i]->ResultCode, 42u);
        }
        // Nothing was sent to it: its counters did not move.
        EXPECT_EQ(text(listed[2]->StatusText), "Aborted");
        EXPECT_EQ(listed[2]->LossOfSyncCount, 0);
    });
}

// The unified API's abort comes from another thread while the test runs on
// the caller's: the cycles end before the next one.
TEST(ReadWriteBufferAbort, FromAnotherThread) {
    vhtest::on_view_host(rw_host(2), [] {
        std::atomic<bool> asked{false};
        std::thread abort([&] {
            brenik::testing::spin_until([&] { return asked.load(); });
            g_DiagState.store(1);
        });
        // During the fifth cycle's read, the other thread aborts.
        bksim::on_call(kPort, kCbScsi, 10, [&] {
            asked.store(true);
            brenik::testing::spin_until([] { return g_DiagState.load() == 1; });
        });
        g_DiagState.store(2);
        DiagTestParams params = params_for(0);  // continuous: 100 cycles a target
        const TestRun r = run_test(params);
        abort.join();
        EXPECT_EQ(r.commands_to(target_wwpn(1)), 10u);
        EXPECT_EQ(r.commands_to(target_wwpn(2)), 0u);
        const auto listed = entries(r.list);
        ASSERT_EQ(listed.size(), 2u);
        for (const Entry* e : listed) EXPECT_EQ(text(e->StatusText), "Aborted");
    });
}

// ---- displays ----------------------------------------------------------------------------

Entry shown_entry(std::uint8_t id, std::int32_t status, const char* status_text) {
    Entry e{};
    e.PortId[0] = 1;
    e.PortId[1] = 0x0a;
    e.PortId[2] = id;
    e.Status = status;
    std::snprintf(e.StatusText, sizeof e.StatusText, "%s", status_text);
    std::snprintf(e.Message, sizeof e.Message, "message %d", id);
    return e;
}

bool shows(const vhtest::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One row per entry with a port id; every failed entry counts into the
// run's errors and the result code; a mis-compare shows its data.
TEST(ReadWriteBufferDisplays, ResultTable) {
    vhtest::on_view_host(rw_host(1), [] {
        enable_tool_log();
        Entry passed = shown_entry(1, 0, " \tSuccess");
        passed.LinkFailureCount = 1;
        Entry miscompare = shown_entry(2, -7, "Data mis-compare");
        miscompare.MisCompareCount = 2;
        for (std::uint8_t i = 0; i < 8; ++i) {
            miscompare.SentData[i] = static_cast<std::uint8_t>(0xA0 + i);
            miscompare.ReceivedData[i] = static_cast<std::uint8_t>(0xB0 + i);
        }
        Entry hidden = shown_entry(0, -14, "Write buffer failed");
        hidden.PortId[0] = hidden.PortId[1] = 0;
        passed.Next = &miscompare;
        miscompare.Next = &hidden;
        DiagTestParams params = params_for(4);

        g_iDiagTotalErrors = 0;
        g_iDiagResult = 0;
        const vhtest::Lines lines =
            vhtest::console_of([&] { PrintDiagnosticsReadWriteBufferResult(&adapter(), &passed, &params, 1); },
                               vhtest::Sinks::all, vhtest::Pieces::split);
        EXPECT_TRUE(shows(lines, "Diagnostics Mode         : R/W Buffer"));
        EXPECT_TRUE(shows(lines, "--------- ---------- ---------- ---------- ---------- ---------- ---------------------"));
        EXPECT_TRUE(shows(lines, "    ID    Data       Link       Sync       Signal     Invalid    Diagnostics "));
        EXPECT_TRUE(shows(lines, "Port/Loop Miscompare Failure    Loss       Loss       CRC        Status"));
        EXPECT_TRUE(shows(lines, "01:0a:01           0          1          0          0          0 Success"));
        EXPECT_TRUE(shows(lines, "01:0a:02           2          0          0          0          0 Data mis-compare"));
        EXPECT_TRUE(shows(lines, "          Expected Data: a0:a1:a2:a3:a4:a5:a6:a7"));
        EXPECT_TRUE(shows(lines, "          Received Data: b0:b1:b2:b3:b4:b5:b6:b7"));
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("00:00:00", 0) == 0; }),
            0);
        EXPECT_EQ(g_iDiagTotalErrors, 2);
        EXPECT_EQ(g_iDiagResult, 42);
        EXPECT_TRUE(logged("message 2"));
        EXPECT_TRUE(logged("message 1"));

        // The count only grows: a clean table after it still reads 42.
        passed.Next = nullptr;
        vhtest::console_of([&] { PrintDiagnosticsReadWriteBufferResult(&adapter(), &passed, &params, 2); });
        EXPECT_EQ(g_iDiagResult, 42);
        g_iDiagTotalErrors = 0;
        const vhtest::Lines ping =
            vhtest::console_of([&] { PrintDiagnosticsReadWriteBufferResult(&adapter(), &passed, &params, 2); },
                               vhtest::Sinks::all, vhtest::Pieces::split);
        EXPECT_NE(std::find(ping.begin(), ping.end(), "Diagnostics Mode         : FC Ping"), ping.end());
        EXPECT_EQ(g_iDiagResult, 0);

        EXPECT_TRUE(vhtest::console_of([&] {
                        PrintDiagnosticsReadWriteBufferResult(&adapter(), nullptr, &params, 1);
                    }).empty());
        EXPECT_TRUE(vhtest::console_of([&] {
                        PrintDiagnosticsReadWriteBufferResult(&adapter(), &passed, nullptr, 1);
                    }).empty());
    });
}

// The per-pass form: failures on lines of their own with the pattern and
// the loop id (the port id on a point-to-point link), a passed entry as a
// progress line.
TEST(ReadWriteBufferDisplays, PassLinesAndBanner) {
    vhtest::on_view_host(rw_host(1), [] {
        Entry failed = shown_entry(3, -13, "Read buffer failed ");
        failed.PortOrLoopId = 0x83;
        Entry passed = shown_entry(4, 0, "Success");
        passed.PortOrLoopId = 0x84;
        failed.Next = &passed;
        DiagTestParams params = params_for(4);
        g_TotalRun = 3;
        SDMDevice device = adapter();
        device.DevicePortProperty.ConnectionMode = 2;
        vhtest::Lines lines =
            vhtest::console_of([&] { PrintDiagnosticsReadWriteBufferResult2(&device, &failed, &params, 1); });
        EXPECT_EQ(lines, (vhtest::Lines{"\n      2 01:12:23:34:45:56:67:78  Read buffer failed  (LID=0x83)\n",
                                        "      2 01:12:23:34:45:56:67:78  Success (LID=0x84)\r"}));
        device.DevicePortProperty.ConnectionMode = 1;
        failed.Next = nullptr;
        failed.Status = -7;
        failed.MisCompareCount = 1;
        lines = vhtest::console_of([&] { PrintDiagnosticsReadWriteBufferResult2(&device, &failed, &params, 1); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("(PID=01:0a:03) Miscompare=1"), std::string::npos) << lines[0];

        EXPECT_EQ(vhtest::console_of([] { PrintDiagnosticsReadWriteBufferHeader(); }, vhtest::Sinks::all,
                                     vhtest::Pieces::without_feed),
                  (vhtest::Lines{"*****************************", "* Press <Enter> key to Stop *",
                                 "*****************************"}));
    });
}

// The settings a test would run with; the echo settings name the first
// echo destination.
TEST(ReadWriteBufferDisplays, Settings) {
    vhtest::on_view_host(rw_host(1), [] {
        InitializeUserDiagnosticsTable(2);
        AddUserDiagnosticsData("DS", "300");
        vhtest::Lines lines = vhtest::console_of([] { EXPECT_EQ(DisplayDiagnosticSettings(&adapter(), 1), 0u); },
                                                 vhtest::Sinks::all, vhtest::Pieces::split);
        EXPECT_TRUE(shows(lines, "Diagnostics Mode         : R/W Buffer"));
        EXPECT_TRUE(shows(lines, "Data Size (Bytes)        : 128"));

        InitializeUserDiagnosticsTable(6);
        const Wwn destination = target_wwpn(1);
        ASSERT_EQ(AddDiagnosticsElsEchoPingDestList(destination.data(), nullptr, 1, 8, 1), 0u);
        lines = vhtest::console_of([] { EXPECT_EQ(DisplayDiagnosticSettings(&adapter(), 6), 0u); }, vhtest::Sinks::all,
                                   vhtest::Pieces::split);
        EXPECT_TRUE(shows(lines, "Diagnostics Mode         : FC Ping ELS Echo"));
        EXPECT_TRUE(shows(lines, "Destination WWN          : " + bktest::wwn(0x50, 1)));
        FreeDiagnosticsElsEchoPingList();
        bEchoPingTest = 0;

        g_refused_size.store(sizeof(DiagTestParams));
        EXPECT_EQ(DisplayDiagnosticSettings(&adapter(), 1), 115u);
        g_refused_size.store(0);
    });
}

}  // namespace
