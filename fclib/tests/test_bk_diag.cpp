// Port diagnostics over the simulated host: loopback and D-port tests,
// temperature, serdes, the FC event trace and the beacon.
#include "bk_test_host.h"
#include "brenik/testing/clock.h"

#include "brenik/testing/child.h"
#include "brenik/timeseam.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// Host numbers of the diagnostic host.
constexpr std::uint32_t kRetryPort = 1;      // 0x2532, in the loopback-retry and serdes-parameter sets
// Described so that the retry test can tell a reset of one port from a reset of the whole adapter:
// this port must not appear in the reset log.
constexpr std::uint32_t kRetryPeer = 2;      // the same adapter's second port
// Serves as the counterexample: loopback runs on it without retries, and the temperature and trace
// calls answer that it is not supported.
constexpr std::uint32_t kOldPort = 3;        // 0x2432, outside every diagnostic set
// Besides D-port, this one carries the temperature, 16-bit serdes, trace and beacon tests.
constexpr std::uint32_t kDportPort = 4;      // 0x2261, D-port set
constexpr std::uint32_t kDportVport = 5;     // virtual port on port 4
// The port on which the 32-bit serdes calls work; the 16-bit write is refused on it.
constexpr std::uint32_t kConvergedPort = 6;  // 0x8044, extended serdes

// The host, with extra fields for some ports (by host number).
json diag_host(const std::map<std::uint32_t, json>& extra = {}) {
    // Builds the description of one physical port, using the extra fields given for its host
    // number or an empty object. A test thereby changes one port and leaves the rest of the host
    // as it is.
    const auto port = [&](std::uint32_t n) {
        const auto it = extra.find(n);
        return bktest::phys_port(n, it != extra.end() ? it->second : json::object());
    };
    using bktest::adapter;
    using bktest::function;
    return bktest::host(json::array({
        adapter("LB", 0x2532,
                json::array({function(0x41, 0, 0, json::array({port(kRetryPort)})),
                             function(0x41, 0, 1, json::array({port(kRetryPeer)}))})),
        adapter("OLD", 0x2432, json::array({function(0x42, 0, 0, json::array({port(kOldPort)}))})),
        adapter(
            "DP", 0x2261,
            json::array({function(0x43, 0, 0, json::array({port(kDportPort), bktest::virt_port(kDportVport, 1)}))})),
        adapter("CNA", 0x8044, json::array({function(0x44, 0, 0, json::array({port(kConvergedPort)}))})),
    }));
}

// One scripted answer to a loopback call; a JSON array of these is handed out in order, one per
// attempt. last_error packs two results: 0x00090008 is reported as LastError1 = 8 and LastError2 =
// 9.
json attempt(std::uint16_t completion, std::uint16_t crc = 0, std::uint16_t disparity = 0,
             std::uint16_t frame_length = 0, std::uint32_t last_error = 0) {
    return {{"completion", completion},
            {"crc_errors", crc},
            {"disparity_errors", disparity},
            {"frame_length_errors", frame_length},
            {"iteration_count_last_error", last_error}};
}

// Opens the ports of a fresh description and finds them by host number.
class DiagTest : public ::testing::Test {
protected:
    // With the virtual clock on, the long waits inside the library cost no real time. The price is
    // that a waiting call returns only while something advances the clock, so such calls must run
    // inside seconds_with_clock.
    void SetUp() override {
        brenik::timeseam::enable_virtual();
        bksim::clear_injections();
        bksim::reset_state();
    }
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
    }
    // The old ports are closed before the description is swapped, which allows a test to call this
    // repeatedly, as the completion code test does for each case.
    void open(const json& description) {
        ports_.reset();
        bktest::use_host(description);
        ports_ = std::make_unique<bktest::OpenPorts>();
        ports_->wwpns();  // asked now, so that no journal sees it
    }
    int handle(std::uint32_t host_no) const { return ports_->by_host(host_no); }
    // Runs the body and returns the driver calls it made with the given callback number, so a test
    // can count them or look into their request bytes.
    static std::vector<bksim::JournalEntry> calls(std::uint64_t callback, const std::function<void()>& body) {
        return bktest::journal_calls(callback, body);
    }

    std::unique_ptr<bktest::OpenPorts> ports_;
};

using brenik::testing::seconds_with_clock;

// ---------------------------------------------------------------------------
// Loopback

struct LoopbackRun {
    // The buffers are part of the result so that a test can compare what was sent with what came
    // back after the call.
    SDStatusCode status = 0;
    LOOPBACKSTATUS result{};
    Bytes tx, rx;
};

// Runs one loopback with a known pattern. 13 is odd, so i * 13 + 5 modulo 256 takes each byte
// value once within 256 bytes (5, 18, 31 and so on), and shifted or repeated data would not
// compare equal.
LoopbackRun loopback(int handle, std::uint32_t size = 256) {
    LoopbackRun run;
    run.tx.resize(size);
    for (std::size_t i = 0; i < size; ++i) run.tx[i] = static_cast<std::uint8_t>(i * 13 + 5);
    run.rx.assign(size, 0xEE);
    // 0x77 is none of the expected results, so a field that the library fails to write is noticed.
    run.result.CommandSent = 0x77;
    run.result.TestResult = 0x77;
    run.status = SDRunDiagLoopbackEx(handle, 0, 0x0002, run.tx.data(), size, run.rx.data(), size, 1, &run.result);
    return run;
}

TEST_F(DiagTest, LoopbackCompletionCodesMapToTestResults) {
    struct Case {
        std::uint16_t completion;
        std::uint16_t result;
        bool counters;
    };
    // Every case scripts the counters 5, 6 and 7, but only 0x400C lets them through; zeros
    // elsewhere show that they were suppressed and not just absent. 0x4005 stands for codes
    // without a mapping of their own and also ends up as result 4.
    for (const Case c : {Case{0x4000, 1, false}, Case{0x4006, 2, false}, Case{0x400B, 3, false}, Case{0x400C, 4, true},
                         Case{0x4005, 4, false}}) {
        open(diag_host({{kOldPort, {{"loopback", json::array({attempt(c.completion, 5, 6, 7, 0x00090008)})}}}}));
        const auto run = loopback(handle(kOldPort));
        EXPECT_EQ(run.status, SD_ERR_NONE) << std::hex << c.completion;
        EXPECT_EQ(run.result.TestResult, c.result) << std::hex << c.completion;
        EXPECT_EQ(run.result.CRCErrorCount, c.counters ? 5 : 0) << std::hex << c.completion;
        EXPECT_EQ(run.result.DisparityErrorCount, c.counters ? 6 : 0) << std::hex << c.completion;
        EXPECT_EQ(run.result.FrameLengthErrorCount, c.counters ? 7 : 0) << std::hex << c.completion;
        EXPECT_EQ(run.result.LastError1, c.counters ? 8 : 0) << std::hex << c.completion;
        EXPECT_EQ(run.result.LastError2, c.counters ? 9 : 0) << std::hex << c.completion;
        EXPECT_EQ(run.result.CommandSent, 1);
        EXPECT_EQ(run.rx, run.tx) << "received data is what was sent";
    }
}

TEST_F(DiagTest, LoopbackCrc23IsRetriedAfterResettingThisPortOnly) {
    // The three answers have the same CRC count of 23, which triggers the retry, and disparity
    // counts of 1, 2 and 3, which tell afterwards which answer was reported.
    open(diag_host(
        {{kRetryPort,
          {{"loopback", json::array({attempt(0x400C, 23, 1), attempt(0x400C, 23, 2), attempt(0x400C, 23, 3)})}}}}));
    // Cleared after the ports are open, so that the log holds nothing but the resets made by the
    // loopback.
    bksim::clear_reset_log();
    LoopbackRun run;
    const std::int64_t seconds = seconds_with_clock([&] { run = loopback(handle(kRetryPort)); });
    EXPECT_EQ(run.status, SD_ERR_NONE);
    EXPECT_EQ(run.result.TestResult, 4);
    EXPECT_EQ(run.result.DisparityErrorCount, 3) << "the third answer is mapped";
    const auto resets = bksim::reset_log();
    // Three attempts have two gaps between them, and a reset falls in each; no reset follows the
    // last answer even though it again reports 23.
    ASSERT_EQ(resets.size(), 2u);
    for (const auto& r : resets) {
        EXPECT_EQ(r.host_no, kRetryPort);
        EXPECT_EQ(r.sub_code, 1u);
    }
    // This is virtual time: the two resets are each followed by a wait, adding up to 40 seconds or
    // more.
    EXPECT_GE(seconds, 40);
}

TEST_F(DiagTest, LoopbackOutsideTheRetrySetMapsTheFirstAnswer) {
    open(diag_host({{kOldPort, {{"loopback", json::array({attempt(0x400C, 23, 1), attempt(0x400C, 23, 2)})}}}}));
    bksim::clear_reset_log();
    // Called without anything advancing the clock. That works because no retry takes place here; a
    // wait after a reset would never end.
    const auto run = loopback(handle(kOldPort));
    EXPECT_EQ(run.status, SD_ERR_NONE);
    EXPECT_EQ(run.result.DisparityErrorCount, 1);
    EXPECT_TRUE(bksim::reset_log().empty());
}

TEST_F(DiagTest, LoopbackEndsWithTheTranslatedResetFailure) {
    open(diag_host({{kRetryPort, {{"loopback", json::array({attempt(0x400C, 23, 1), attempt(0x400C, 23, 2)})}}}}));
    // Callback 27 is the port reset. Failing it with status 2 breaks the sequence between the
    // first and the second attempt.
    bksim::inject_status(kRetryPort, 27, 2);
    LoopbackRun run;
    const auto made = calls(38, [&] { seconds_with_clock([&] { run = loopback(handle(kRetryPort)); }); });
    EXPECT_EQ(run.status, SDXlateSDMErr(2, 0));
    EXPECT_EQ(run.status, SD_ERR_DEVICE_BUSY);
    // The second scripted answer is never asked for: after a failed reset no further loopback is
    // sent.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(run.result.DisparityErrorCount, 1) << "the answer before the reset is mapped";
}

TEST_F(DiagTest, FailedLoopbackCallbackStillFillsTheResult) {
    open(diag_host());
    // Fails the loopback call itself. The caller then gets a translated status and also a defined
    // result: the receive buffer is zeroed over its 0xEE fill, CommandSent is 0 in place of the
    // preset 0x77, and TestResult is 4.
    bksim::inject_status(kOldPort, 38, 6);
    const auto run = loopback(handle(kOldPort));
    EXPECT_EQ(run.status, SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(run.rx, Bytes(run.rx.size(), 0));
    EXPECT_EQ(run.result.CommandSent, 0);
    EXPECT_EQ(run.result.TestResult, 4);
}

TEST_F(DiagTest, LoopbackSizesAboveTheRecordAreRefusedWithoutACall) {
    open(diag_host());
    const int h = handle(kOldPort);
    // One byte above the limit of 65536. The buffers have that size for real, so both refusals
    // concern the announced length, first of the sent data and then of the received data.
    Bytes tx(65537), rx(65537);
    LOOPBACKSTATUS st{};
    const auto made = calls(38, [&] {
        EXPECT_EQ(SDRunDiagLoopbackEx(h, 0, 0, tx.data(), 65537, rx.data(), 16, 1, &st), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDRunDiagLoopbackEx(h, 0, 0, tx.data(), 16, rx.data(), 65537, 1, &st), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDRunDiagLoopbackEx(h, 0, 0, tx.data(), 16, rx.data(), 16, 1, nullptr), SD_ERR_INVALID_PARAMETER);
    });
    EXPECT_TRUE(made.empty());
    // Exactly 65536 bytes in both directions still pass, which pins the limit as inclusive.
    EXPECT_EQ(SDRunDiagLoopbackEx(h, 0, 0, tx.data(), 65536, rx.data(), 65536, 1, &st), SD_ERR_NONE);
    EXPECT_TRUE(std::equal(tx.begin(), tx.begin() + 65536, rx.begin()));
    EXPECT_EQ(SDRunDiagLoopbackEx(9999, 0, 0, tx.data(), 16, rx.data(), 16, 1, &st), SD_ERR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// D-port

TEST_F(DiagTest, DportStartsWaitsNinetySecondsThenFetches) {
    open(diag_host());
    DPORT_DATA data;
    // Filled with 0xEE so that the Reserved fields, expected to be 0 below, show that the library
    // sets them itself.
    std::memset(&data, 0xEE, sizeof data);
    SDStatusCode st = 0;
    std::int64_t seconds = 0;
    // The journal wraps the clock helper, so it records both calls made with callback 62: the
    // start, and the fetch after the wait of 90 virtual seconds.
    const auto made =
        calls(62, [&] { seconds = seconds_with_clock([&] { st = SDRunDportDiagEx(handle(kDportPort), 0, &data); }); });
    EXPECT_EQ(st, SD_ERR_NONE);
    EXPECT_GE(seconds, 90);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].head.at(8), 2) << "start";
    EXPECT_EQ(made[1].head.at(8), 0) << "fetch";
    EXPECT_EQ(data.Mbx1, 0x4000);
    EXPECT_EQ(data.Reserved[0], 0);
    EXPECT_EQ(data.Reserved[1], 0);
    for (std::size_t i = 0; i < sizeof data.Data; ++i) EXPECT_EQ(data.Data[i], 0x40 + i) << i;
}

TEST_F(DiagTest, DportStartFailureReturnsWithoutWaiting) {
    open(diag_host());
    bksim::inject_status(kDportPort, 62, 2);
    const std::int64_t before = brenik::timeseam::now();
    DPORT_DATA data{};
    // Nothing advances the clock here: a wait would hang the test.
    EXPECT_EQ(SDRunDportDiagEx(handle(kDportPort), 0, &data), SD_ERR_DEVICE_BUSY);
    EXPECT_EQ(brenik::timeseam::now(), before);
}

TEST_F(DiagTest, DportFetchFailureIsTranslated) {
    // The failure is put into the description and not injected, because an injected status would
    // already hit the start, as in the test before. This way the start succeeds, the wait passes
    // and only the fetch fails.
    open(diag_host({{kDportPort, {{"dport", {{"status", 40}}}}}}));
    DPORT_DATA data{};
    SDStatusCode st = 0;
    seconds_with_clock([&] { st = SDRunDportDiagEx(handle(kDportPort), 0, &data); });
    EXPECT_EQ(st, 0x20000115u);
}

TEST_F(DiagTest, DportOutsideTheSetOrWithoutRecordMakesNoCall) {
    open(diag_host());
    DPORT_DATA data{};
    DPORT_DATA_V2 data2{};
    // Three refusals: a port outside the set, a missing record and an unknown handle. Each has its
    // own status and none may reach the driver.
    const auto made = calls(62, [&] {
        EXPECT_EQ(SDRunDportDiagEx(handle(kRetryPort), 0, &data), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDRunDportDiagEx(handle(kDportPort), 0, nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDRunDportDiagEx(9999, 0, &data), SD_ERR_DEVICE_NOT_FOUND);
    });
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(
        calls(79, [&] { EXPECT_EQ(SDRunDportDiagEx2(handle(kRetryPort), 0, &data2), SD_ERR_NOT_SUPPORTED); }).empty());
}

TEST_F(DiagTest, DportV2AlwaysSendsStartAndPassesTheResultThrough) {
    open(diag_host());
    DPORT_DATA_V2 data;
    std::memset(&data, 0xEE, sizeof data);
    // A value left by the caller. The request must not carry it: byte 8 is still the start code 2
    // and byte 9 is 0, and Options itself comes back as 0.
    data.Options = 7;
    SDStatusCode st = 0;
    // The second version makes a single call and does not wait, so it runs here without anything
    // advancing the clock.
    const auto made = calls(79, [&] { st = SDRunDportDiagEx2(handle(kDportPort), 0, &data); });
    EXPECT_EQ(st, SD_ERR_NONE);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].head.at(8), 2);
    EXPECT_EQ(made[0].head.at(9), 0);
    EXPECT_EQ(data.Options, 0);
    for (std::size_t i = 0; i < sizeof data.Data; ++i) EXPECT_EQ(data.Data[i], (i & 0xFF) ^ 0x5A) << i;
}

TEST_F(DiagTest, DportV2FailureLeavesTheRecordZero) {
    open(diag_host());
    bksim::inject_status(kDportPort, 79, 6);
    DPORT_DATA_V2 data;
    std::memset(&data, 0xEE, sizeof data);
    EXPECT_EQ(SDRunDportDiagEx2(handle(kDportPort), 0, &data), SD_ERR_INVALID_PARAMETER);
    // Looks at the record as plain bytes, so that a leftover 0xEE in any field or between fields
    // is found.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&data);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof data, [](std::uint8_t b) { return b == 0; }));
}

// ---------------------------------------------------------------------------
// Temperature and serdes

TEST_F(DiagTest, BoardTemperature) {
    open(diag_host());
    BOARD_TEMP t{};
    t.Reserved[3] = 0x12345678;
    EXPECT_EQ(SDGetBoardTemp(handle(kDportPort), 0, &t, sizeof t), SD_ERR_NONE);
    EXPECT_EQ(t.IntTemp, 45);
    EXPECT_EQ(t.FracTemp, 25);
    EXPECT_EQ(t.Reserved[3], 0x12345678u) << "Reserved keeps the caller's content";
    // 63 is one byte short of the full record of 64. The next line uses the same short size on a
    // port outside the set to show which check comes first.
    EXPECT_EQ(SDGetBoardTemp(handle(kDportPort), 0, &t, 63), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(SDGetBoardTemp(handle(kOldPort), 0, &t, 63), SD_ERR_NOT_SUPPORTED) << "set before size";
    EXPECT_EQ(SDGetBoardTemp(handle(kDportPort), 0, nullptr, 64), SD_ERR_INVALID_PARAMETER);
    // A transport failure means that the call did not get through at all, so there is no driver
    // status to translate and the result is SD_ERR_UNKNOWN.
    bksim::inject_transport_failure(kDportPort, 39);
    EXPECT_EQ(SDGetBoardTemp(handle(kDportPort), 0, &t, 64), SD_ERR_UNKNOWN);
}

TEST_F(DiagTest, SerdesParametersFillAtMost4096Bytes) {
    open(diag_host());
    // Larger than the 4096 bytes of parameters, so the bytes behind them must keep the fill.
    Bytes buf(10000, 0xEE);
    EXPECT_EQ(SDReadSerdesParams(handle(kRetryPort), buf.data(), static_cast<SD_UINT32>(buf.size())), SD_ERR_NONE);
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(buf[i], static_cast<std::uint8_t>(i * 3)) << i;
    EXPECT_TRUE(std::all_of(buf.begin() + 4096, buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
    Bytes small(10, 0xEE);
    // A buffer smaller than the data is no error here: it gets the first 10 bytes of the pattern,
    // the last being 9 * 3 = 27.
    EXPECT_EQ(SDReadSerdesParams(handle(kRetryPort), small.data(), 10), SD_ERR_NONE);
    EXPECT_EQ(small[9], 27);
    EXPECT_EQ(SDReadSerdesParams(handle(kRetryPort), buf.data(), 0), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDReadSerdesParams(handle(kRetryPort), nullptr, 16), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDReadSerdesParams(handle(kDportPort), buf.data(), 16), SD_ERR_NOT_SUPPORTED);
}

TEST_F(DiagTest, SerdesRegistersByDeviceSet) {
    open(diag_host());
    SD_UINT16 v16 = 0;
    // Writes a register and reads it back through the same port. The value needs all 16 bits, so a
    // loss of the high byte would show.
    EXPECT_EQ(SDSetFCSerDesRegister(handle(kDportPort), 0, 0x1234, 0xBEEF), SD_ERR_NONE);
    EXPECT_EQ(SDGetFCSerDesRegister(handle(kDportPort), 0, 0x1234, &v16), SD_ERR_NONE);
    EXPECT_EQ(v16, 0xBEEF);
    EXPECT_EQ(SDGetFCSerDesRegister(handle(kDportPort), 0, 0x1234, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSetFCSerDesRegister(handle(kConvergedPort), 0, 0x1234, 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetFCSerDesRegister(handle(kRetryPort), 0, 0x1234, &v16), SD_ERR_NOT_SUPPORTED);

    SD_UINT32 v32 = 0;
    // The extended calls use 32-bit addresses and values; both numbers here need more than 16
    // bits, so a path that narrows them would fail.
    EXPECT_EQ(SDSetFCSerDesRegisterEx(handle(kConvergedPort), 0, 0x12345678, 0xCAFEF00D), SD_ERR_NONE);
    EXPECT_EQ(SDGetFCSerDesRegisterEx(handle(kConvergedPort), 0, 0x12345678, &v32), SD_ERR_NONE);
    EXPECT_EQ(v32, 0xCAFEF00Du);
    for (const std::uint32_t other : {kRetryPort, kOldPort, kDportPort}) {
        EXPECT_EQ(SDGetFCSerDesRegisterEx(handle(other), 0, 1, &v32), SD_ERR_NOT_SUPPORTED) << other;
        EXPECT_EQ(SDSetFCSerDesRegisterEx(handle(other), 0, 1, 1), SD_ERR_NOT_SUPPORTED) << other;
    }
    EXPECT_EQ(SDGetFCSerDesRegisterEx(9999, 0, 1, &v32), SD_ERR_DEVICE_NOT_FOUND);
    // Callback 54 carries the 16-bit access. The read worked a few lines earlier, so the error
    // comes from the injected status.
    bksim::inject_status(kDportPort, 54, 6);
    EXPECT_EQ(SDGetFCSerDesRegister(handle(kDportPort), 0, 0x1234, &v16), SD_ERR_INVALID_PARAMETER);
}

TEST_F(DiagTest, ExtendedSerdesNeedsTheConvergedInterface) {
    // Has to be set before open(), since the converged interface is opened along with the ports.
    // The port is still in the extended set, so the answer is SD_ERR_INVALID_REQUEST and not
    // SD_ERR_NOT_SUPPORTED.
    bksim::fail_interface_open("bknativefc_cna", 1);
    open(diag_host());
    SD_UINT32 v32 = 0;
    EXPECT_EQ(SDGetFCSerDesRegisterEx(handle(kConvergedPort), 0, 1, &v32), SD_ERR_INVALID_REQUEST);
    EXPECT_EQ(SDSetFCSerDesRegisterEx(handle(kConvergedPort), 0, 1, 1), SD_ERR_INVALID_REQUEST);
    SD_UINT16 v16 = 0;
    EXPECT_EQ(SDGetFCSerDesRegister(handle(kDportPort), 0, 1, &v16), SD_ERR_NONE) << "the FC interface still serves";
}

// ---------------------------------------------------------------------------
// FC event trace

TEST_F(DiagTest, TraceBufferSizes) {
    open(diag_host());
    const int h = handle(kDportPort);
    // As large as the biggest size used below, so each announced size is backed by real memory.
    Bytes buf(0x50000, 0xEE);

    // One byte below the minimum of 0x30000. The call raises size to that minimum, so a caller can
    // allocate and ask again.
    std::uint32_t size = 0x2FFFF;
    EXPECT_EQ(SDGetTraceBuffer(9999, buf.data(), &size), SD_ERR_BUFFER_TOO_SMALL) << "before the handle";
    EXPECT_EQ(size, 0x30000u);
    // Zero is treated as a bad argument and not as a buffer that is too small, so size gets no
    // suggestion.
    size = 0;
    EXPECT_EQ(SDGetTraceBuffer(h, buf.data(), &size), SD_ERR_INVALID_PARAMETER);
    size = 0x30000;
    EXPECT_EQ(SDGetTraceBuffer(h, nullptr, &size), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetTraceBuffer(h, buf.data(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetTraceBuffer(9999, buf.data(), &size), SD_ERR_INVALID_HANDLE);
    EXPECT_EQ(SDGetTraceBuffer(handle(kOldPort), buf.data(), &size), SD_ERR_NOT_SUPPORTED);

    // The described trace (0x20000 bytes) fits: copied, size kept.
    size = 0x30000;
    EXPECT_EQ(SDGetTraceBuffer(h, buf.data(), &size), SD_ERR_NONE);
    EXPECT_EQ(size, 0x30000u);
    for (std::size_t i = 0; i < 0x20000; ++i) ASSERT_EQ(buf[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(buf[0x20000], 0xEE);

    // The driver now announces more than the 0x30000 bytes offered. The caller gets the needed
    // length back in size, this time the announced 0x3C000 and not the fixed minimum.
    bksim::override_field(kDportPort, 41, "response_length", 0x3C000, 1);
    size = 0x30000;
    EXPECT_EQ(SDGetTraceBuffer(h, buf.data(), &size), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0x3C000u);

    std::fill(buf.begin(), buf.end(), 0xEE);
    // 0x40001 bytes would fit into the 0x50000 offered, so the refusal is about the announced
    // length itself. Neither size nor buffer is touched.
    bksim::override_field(kDportPort, 41, "response_length", 0x40001, 1);
    size = 0x50000;
    EXPECT_EQ(SDGetTraceBuffer(h, buf.data(), &size), SD_ERR_UNKNOWN);
    EXPECT_EQ(size, 0x50000u);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

// ---------------------------------------------------------------------------
// Beacon

TEST_F(DiagTest, BeaconSetIsSeenByANewProcess) {
    open(diag_host());
    EXPECT_EQ(SDUpdateBeaconControl(handle(kDportPort), SD_BEACON_ON), SD_ERR_NONE);
    // The parent's handles are closed first, so the beacon state seen by the child cannot depend
    // on a port that is still open here.
    ports_.reset();
    const auto child = brenik::testing::run_in_child([] {
        const bktest::OpenPorts ports;
        const auto wwpns = ports.wwpns();
        // The child has handles of its own and finds the port by its WWPN; the position in the
        // list of names is also the index of the handle.
        const auto it = std::ranges::find(wwpns, bktest::wwn_bytes(0x21, kDportPort));
        CHILD_CHECK(it != wwpns.end());
        SD_UINT32 mode = 0;
        CHILD_CHECK(SDGetBeaconControl(ports[static_cast<std::size_t>(it - wwpns.begin())], &mode) == SD_ERR_NONE);
        CHILD_CHECK(mode == SD_BEACON_ON);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(DiagTest, BeaconOnAVirtualPort) {
    open(diag_host());
    // Gives the physical port a known state, so that the later read through the virtual port has
    // something definite to return.
    EXPECT_EQ(SDUpdateBeaconControl(handle(kDportPort), SD_BEACON_OFF), SD_ERR_NONE);
    EXPECT_TRUE(calls(42, [&] {
                    EXPECT_EQ(SDUpdateBeaconControl(handle(kDportVport), SD_BEACON_ON), SD_ERR_NOT_SUPPORTED);
                }).empty());
    SD_UINT32 mode = 0;
    // Reading differs from setting: on a virtual port it is passed on and makes one driver call,
    // while the set above was refused before any.
    const auto made = calls(42, [&] { EXPECT_EQ(SDGetBeaconControl(handle(kDportVport), &mode), SD_ERR_NONE); });
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(mode, SD_BEACON_OFF) << "the physical port's state";
    EXPECT_EQ(SDGetBeaconControl(handle(kDportVport), nullptr), SD_ERR_INVALID_PARAMETER);
}

TEST_F(DiagTest, BeaconFailureUsesTheDetailStatus) {
    open(diag_host());
    // The two overrides belong together: status 15 makes the library turn to the detail status,
    // and 0x08 there yields 0x20000042. The caller's mode keeps its old value on failure.
    bksim::override_field(kDportPort, 42, "status", 15, 1);
    bksim::override_field(kDportPort, 42, "detail_status", 0x08, 1);
    SD_UINT32 mode = 0x5555;
    EXPECT_EQ(SDGetBeaconControl(handle(kDportPort), &mode), 0x20000042u);
    EXPECT_EQ(mode, 0x5555u);
}

}  // namespace
