// The D-Port test over the simulated host: the records both versions fill
// from the firmware's result data, the retries while the switch is busy and
// an abort from another thread, the driver's refusals, the display's lines
// and results, the XML report, the console run's gates in their order and
// the run on the creator's worker thread.
#include "morix/dporttest.h"

#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/optionstate.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"
#include "flash_family_hosts.h"
#include "refused_allocation.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// The tests run the D-Port diagnostic against a simulated adapter whose port, driver and firmware
// answers come from JSON. on_dport_host builds that host, turns the port's option on and hands the
// test a RunContext; the test then injects statuses, scripts library answers or edits the port,
// and calls the record functions, the display or the console run. What they did is read from the
// DPortTestResult, the return value, the console text and the process-wide g_iDiagResult and
// g_DiagState. The callback journal shows which requests reached the driver, and calls that wait
// are wrapped in with_clock so that their seconds are virtual.
constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kVirtualPort = 2;
constexpr std::uint64_t kCbDport = 62;
constexpr std::uint64_t kCbDportV2 = 79;
constexpr int kChip12 = 0x2532;
constexpr int kChip25 = 0x2261;
// Set in HostSpec::driver_attrib, it makes the console run use the second version of the test and
// the display add the latency, distance and power lines.
constexpr std::uint32_t kDriverDportV2 = 0x20000000;  // driver attribute bit 29
constexpr std::uint16_t kMezzanineSubsystem = 0x0176;

// ---- stand-ins for the library's D-Port entries ---------------------------------

// An answer the library's entry gives instead of the driver's.
struct Scripted {
    SDStatusCode status;
    std::uint16_t mbx1;
    std::uint16_t mbx2;
};
// While this holds a value, both wrapped library entries answer from it and the driver is not
// called; while it is empty they pass the call on. It is shared by the whole process, so a test
// that sets it has to reset it before the next call meant for the driver.
std::optional<Scripted> g_scripted;

// A template because the two versions have different data types that both carry Mbx1 and Mbx2. The
// rest of the data is left as the caller passed it. g_scripted is dereferenced unchecked, so
// callers test it first.
template <class Data>
SDStatusCode scripted_answer(Data* data) {
    data->Mbx1 = g_scripted->mbx1;
    data->Mbx2 = g_scripted->mbx2;
    return g_scripted->status;
}

}  // namespace

extern "C" {
SDStatusCode __real_SDRunDportDiagEx(int, SD_UINT16, PDPORT_DATA);
// The linker's --wrap sends calls of SDRunDportDiagEx here, and the __real_ name reaches the
// library's own entry. Both need C linkage, since the linker matches the plain, unmangled names.
SDStatusCode __wrap_SDRunDportDiagEx(int device, SD_UINT16 port, PDPORT_DATA data) {
    return g_scripted ? scripted_answer(data) : __real_SDRunDportDiagEx(device, port, data);
}

SDStatusCode __real_SDRunDportDiagEx2(int, SD_UINT16, PDPORT_DATA_V2);
// The same switch for the second version. One g_scripted serves both entries, so a scripted answer
// goes to whichever version the code under test calls.
SDStatusCode __wrap_SDRunDportDiagEx2(int device, SD_UINT16 port, PDPORT_DATA_V2 data) {
    return g_scripted ? scripted_answer(data) : __real_SDRunDportDiagEx2(device, port, data);
}
}

namespace {

// ---- hosts ---------------------------------------------------------------------------

struct HostSpec {
    // The default chip gets past the console run's chip gate; kChip12 is the one that gate refuses
    // with 7.
    int device_id = kChip25;
    json port = json::object();     // extra fields of port 1
    json adapter = json::object();  // extra fields of the adapter
    json function = json::object();
    // 0 leaves the attribute out of the driver's description, so the simulator's own default
    // stands.
    std::uint32_t driver_attrib = 0;
    bool virtual_port = false;  // port 2, a virtual port on port 1
};

json dport_host(const HostSpec& spec) {
    // An SFP installed: the simulated port's default link state word says none.
    json port = {{"link_state2", 3}};
    // Merged after the default, so a test's field wins: the NoTransceiver gate passes link_state2
    // 1, which replaces the 3 above.
    port.update(spec.port);
    json ports = json::array({bktest::phys_port(kPort, port)});
    if (spec.virtual_port) ports.push_back(bktest::virt_port(kVirtualPort, 1, {{"port_id", 0x010101}}));
    json driver = json::object();
    if (spec.driver_attrib != 0) driver["attrib"] = spec.driver_attrib;
    return bktest::host(
        json::array({bktest::adapter("DP1", spec.device_id,
                                     json::array({bktest::function(0x41, 0, 0, ports, spec.function)}), spec.adapter)}),
        driver);
}

// Writes the variable through the port's current NVRAM copy. ASSERT_EQ returns from this helper
// only, so after a failed write the caller still goes on, with the failure recorded.
void set_dport_option(SDMDevice& port, std::uint32_t value) {
    ASSERT_EQ(SDSetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarEnableDPort, value), SD_ERR_NONE);
}

// Both members are references: the runner is a local of on_dport_host's callback, so a context
// must not be kept after the body returns.
struct RunContext {
    SDMDevice& port;
    CommandLog& runner;
};

// In a fresh process on the virtual clock: the host loaded, the inventory
// built, port 1's D-Port option on, a terminal as standard input; then
// `body`.
void on_dport_host(const HostSpec& spec, const std::function<void(RunContext&)>& body) {
    vhtest::on_view_host(dport_host(spec), [&] {
        brenik::testing::Pty pty;
        ASSERT_TRUE(pty.ok());
        CommandLog runner;
        RunContext context{vhtest::port(kPort), runner};
        // The console run refuses with 70 while the option is off, so it is on for every body;
        // tests of that refusal turn it off again themselves.
        set_dport_option(context.port, 1);
        g_iDiagResult = 0;
        body(context);
    });
}

// Runs a call that sleeps on the virtual clock (the driver's 90 seconds,
// the pauses between attempts): the virtual seconds it took.
std::int64_t with_clock(const std::function<void()>& call) { return brenik::testing::seconds_with_clock(call); }

std::string hex_text(const Bytes& bytes) { return famhost::hex_of(bytes); }

// Result data whose bytes differ at every offset the record reads.
Bytes distinct_bytes(std::size_t n, std::uint8_t step, std::uint8_t first) {
    // Byte i is first + step * i, cut to eight bits. An odd step gives 256 different values before
    // the pattern repeats, and the record's last field ends at offset 67, so no two bytes it reads
    // are equal and a field taken from the wrong offset shows up.
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + step * i);
    return out;
}

// ctime_r ends its text with a newline and needs at least 26 bytes. The record's times are
// compared with that newline included.
std::string ctime_text(std::time_t t) {
    char text[64] = "";
    ::ctime_r(&t, text);
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- the records -------------------------------------------------------------------

// A field of the record and where the Part's table puts it in the data.
struct Placed {
    const char* name;
    // Points into the caller's record, so a table of these must not outlive the record it was made
    // from.
    const void* field;
    std::size_t at;
    std::size_t width;
};

// The offsets run up to 61, so 64 bytes of result data cover them. Data offsets that no field
// takes, such as 6, 7, 34 and 35, are not listed and so not checked.
std::vector<Placed> first_version_fields(const DPortTestResult& r) {
    return {
        {"SwTotalResponseSize", &r.SwTotalResponseSize, 0, 4},
        {"SwPort", &r.SwPort, 4, 1},
        {"SwTestResult", &r.SwTestResult, 5, 1},
        {"SwTestCapabilityBitMask", &r.SwTestCapabilityBitMask, 8, 4},
        {"SwRoundTripLinkLatency", &r.SwRoundTripLinkLatency, 12, 4},
        {"SwLinkDistance", &r.SwLinkDistance, 16, 4},
        {"SwElectricalLoopbackTestType", &r.SwElectricalLoopbackTestType, 20, 1},
        {"SwElectricalLoopbackTestResult", &r.SwElectricalLoopbackTestResult, 21, 1},
        {"SwElectricalLoopbackMeasuredLatency", &r.SwElectricalLoopbackMeasuredLatency, 22, 2},
        {"SwOpticalLoopbackTestType", &r.SwOpticalLoopbackTestType, 24, 1},
        {"SwOpticalLoopbackTestResult", &r.SwOpticalLoopbackTestResult, 25, 1},
        {"SwOpticalLoopbackTestMeasuredLatency", &r.SwOpticalLoopbackTestMeasuredLatency, 26, 2},
        {"SwLinkTrafficTestType", &r.SwLinkTrafficTestType, 28, 1},
        {"SwLinkTrafficTestResult", &r.SwLinkTrafficTestResult, 29, 1},
        {"SwLinkTrafficTestMeasuredLatency", &r.SwLinkTrafficTestMeasuredLatency, 30, 2},
        {"SwEnTestResult", &r.SwEnTestResult, 32, 1},
        {"SwEnTestResultBlockSize", &r.SwEnTestResultBlockSize, 33, 1},
        {"SwErrorStats", &r.SwErrorStats, 36, 4},
        {"HBAOveralTestResult", &r.HBAOveralTestResult, 45, 1},
        {"HBAElectricalLoopbackTestType", &r.HBAElectricalLoopbackTestType, 48, 1},
        {"HBAElectricalLoopbackTestResult", &r.HBAElectricalLoopbackTestResult, 49, 1},
        {"HBAOpticalLoopbackTestType", &r.HBAOpticalLoopbackTestType, 52, 1},
        {"HBAOpticalLoopbackTestResult", &r.HBAOpticalLoopbackTestResult, 53, 1},
        {"HBALinkTrafficTestType", &r.HBALinkTrafficTestType, 60, 1},
        {"HBALinkTrafficTestResult", &r.HBALinkTrafficTestResult, 61, 1},
    };
}

// Fields that only the second version fills. Those at 40, 42 and 56 lie within the first version's
// 64 bytes as well, while the powers at 64 and 66 need longer data.
std::vector<Placed> second_version_fields(const DPortTestResult& r) {
    return {
        {"SwRxPower", &r.SwRxPower, 40, 2},
        {"SwTxPower", &r.SwTxPower, 42, 2},
        {"HBAFurtherResult", &r.HBAFurtherResult, 56, 2},
        {"HBARxPower", &r.HBARxPower, 64, 2},
        {"HBATxPower", &r.HBATxPower, 66, 2},
    };
}

// Copies the field as it lies in memory, without regard to byte order. The width is taken on
// trust, so it must not exceed the field's size.
Bytes bytes_of(const void* field, std::size_t width) {
    const auto* p = static_cast<const std::uint8_t*>(field);
    return Bytes(p, p + width);
}

// Comparing raw bytes means a wider field has to keep the data's byte order: the record holds the
// bytes as they came, and turning them into numbers is left to the display. The data must reach
// the last field's end, as nothing here checks its length.
void expect_placed(const std::vector<Placed>& fields, const Bytes& data) {
    for (const Placed& f : fields)
        EXPECT_EQ(bytes_of(f.field, f.width), Bytes(data.begin() + f.at, data.begin() + f.at + f.width)) << f.name;
}

void expect_zero(const std::vector<Placed>& fields) {
    for (const Placed& f : fields) EXPECT_EQ(bytes_of(f.field, f.width), Bytes(f.width, 0)) << f.name;
}

// What the record takes from the port instead of from the result data. The three PortID bytes are
// the address 0x010100 with the highest byte first.
void expect_identity(const DPortTestResult& r, const SDMDevice& port) {
    EXPECT_EQ(r.Instance, port.DeviceNumber);
    EXPECT_EQ(r.HBAPort, 1U);
    EXPECT_EQ(bytes_of(r.PortWWN, 8), bytes_of(port.DevicePortProperty.WWN, 8));
    EXPECT_EQ(bytes_of(r.PortID, 3), (Bytes{0x01, 0x01, 0x00}));
}

TEST(DPortRecord, FirstVersionFromTheResultData) {
    const Bytes data = distinct_bytes(64, 7, 3);
    on_dport_host({.port = {{"dport", {{"mbx1", "0x4001"}, {"mbx2", "0x1234"}, {"result", hex_text(data)}}}}},
                  [&](RunContext& ctx) {
                      DPortTestResult r{};
                      // Read from the same time source as the code under test and before the call,
                      // so the start time can be compared exactly and the stop time is this value
                      // plus 90.
                      const std::time_t start = brenik::timeseam::now();
                      std::int64_t waited = 0;
                      const auto journal = bktest::journal_calls(kCbDport, [&] {
                          waited = with_clock([&] { EXPECT_EQ(DPortDiagnosticTest(&ctx.port, &r), &r); });
                      });
                      EXPECT_EQ(journal.size(), 2U) << "armed, then fetched";
                      EXPECT_EQ(waited, 90);
                      expect_placed(first_version_fields(r), data);
                      // The data at offsets 40 to 43, 56 and 57 is not zero (byte 40 is 3 + 7 * 40
                      // = 283, kept as 27), so zeros here show that the first version leaves these
                      // fields alone.
                      expect_zero(second_version_fields(r));
                      expect_identity(r, ctx.port);
                      EXPECT_EQ(r.Mbx1, 0x4001);
                      EXPECT_EQ(r.Mbx2, 0x1234);
                      EXPECT_EQ(std::string(r.StartTime), ctime_text(start));
                      EXPECT_EQ(std::string(r.StopTime), ctime_text(start + 90)) << "the driver waits 90 s";
                      // The overall result byte becomes the diagnostics result unchanged: 3 + 7 *
                      // 45 = 318, which is 62 in one byte.
                      EXPECT_EQ(g_iDiagResult, data[45]);
                  });
}

TEST(DPortRecord, SecondVersionFromTheResultData) {
    const Bytes data = distinct_bytes(1024, 13, 1);
    on_dport_host({.port = {{"dport_v2", {{"mbx1", "0x4002"}, {"mbx2", "0x0607"}, {"result", hex_text(data)}}}},
                   .driver_attrib = kDriverDportV2},
                  [&](RunContext& ctx) {
                      DPortTestResult r{};
                      const std::time_t start = brenik::timeseam::now();
                      // Unlike the first version this one makes a single request and does not
                      // wait, so it needs no virtual clock around it and its start and stop times
                      // are equal.
                      const auto journal = bktest::journal_calls(
                          kCbDportV2, [&] { EXPECT_EQ(DPortDiagnosticTestV2(&ctx.port, &r), &r); });
                      EXPECT_EQ(journal.size(), 1U);
                      expect_placed(first_version_fields(r), data);
                      expect_placed(second_version_fields(r), data);
                      expect_identity(r, ctx.port);
                      EXPECT_EQ(r.Mbx1, 0x4002);
                      EXPECT_EQ(r.Mbx2, 0x0607);
                      EXPECT_EQ(std::string(r.StartTime), ctime_text(start));
                      EXPECT_EQ(std::string(r.StopTime), ctime_text(start));
                      EXPECT_EQ(bytes_of(r.Reserved, sizeof r.Reserved), Bytes(sizeof r.Reserved, 0));
                  });
}

// Ten busy answers: ten attempts, 5 seconds apart, then 0x20000067 and
// result 71. A switch ready at the tenth attempt still runs the test.
TEST(DPortRecord, BusySwitchIsAskedTenTimesFiveSecondsApart) {
    on_dport_host({}, [](RunContext& ctx) {
        // Status 2 is the driver's busy answer, given here to ten calls in a row, as many as the
        // code makes attempts.
        bksim::inject_status(kPort, kCbDport, 2, 10);
        std::vector<std::int64_t> at;
        for (int n = 1; n <= 10; ++n)
            bksim::on_call(kPort, kCbDport, n, [&at] { at.push_back(brenik::timeseam::now_ns()); });
        DPortTestResult r{};
        // A null data pointer has to be refused before the driver is asked. Had this call reached
        // it, one busy answer would be gone and the tenth attempt below would succeed, taking 45 +
        // 90 seconds instead of 45.
        EXPECT_EQ(AppRunDportDiagTestEx(&ctx.port, nullptr), SD_ERR_INVALID_PARAMETER);
        // Calls answered with an injected status are not journalled: the
        // attempts are counted by their functions.
        EXPECT_EQ(with_clock([&] { DPortDiagnosticTest(&ctx.port, &r); }), 45) << "no pause after the last attempt";
        ASSERT_EQ(at.size(), 10U);
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_EQ(at[i] - at[i - 1], std::chrono::nanoseconds(std::chrono::seconds(5)).count()) << i;
        // Running out of attempts is reported like a failed test: 71 in the record's overall byte
        // and in the process-wide result.
        EXPECT_EQ(r.HBAOveralTestResult, 71);
        EXPECT_EQ(g_iDiagResult, 71);

        bksim::inject_status(kPort, kCbDport, 2, 9);
        DPORT_DATA data{};
        // Nine busy answers cost nine pauses of 5 seconds, and the accepted tenth attempt adds the
        // driver's own 90: 135 seconds in all.
        EXPECT_EQ(with_clock([&] { EXPECT_EQ(AppRunDportDiagTestEx(&ctx.port, &data), SD_ERR_NONE); }), 9 * 5 + 90);
        EXPECT_EQ(data.Data[0], 0x40) << "the default result data";
    });
}

// An abort another thread asks for during an attempt ends the attempts
// before the next one; a state an earlier run left at 1 is no abort.
TEST(DPortRecord, AbortFromAnotherThreadEndsTheAttempts) {
    on_dport_host({.driver_attrib = kDriverDportV2}, [](RunContext& ctx) {
        // Enough busy answers for all ten attempts, so that only the abort can explain a stop
        // after the third.
        bksim::inject_status(kPort, kCbDportV2, 2, 10);
        int attempts = 0;
        for (int n = 1; n <= 10; ++n) bksim::on_call(kPort, kCbDportV2, n, [&attempts] { ++attempts; });
        // Runs in addition to the counter set for call 3. Joining the thread inside the callback
        // makes sure the state is 1 before the third answer returns, so the check ahead of the
        // fourth attempt is certain to see it.
        bksim::on_call(kPort, kCbDportV2, 3, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        DPortTestResult r{};
        with_clock([&] { DPortDiagnosticTestV2(&ctx.port, &r); });
        EXPECT_EQ(attempts, 3);
        EXPECT_EQ(r.HBAOveralTestResult, 71);
        EXPECT_EQ(g_DiagState.load(), 1);

        // Seven of the ten busy answers are still unused after the abort; left in place, they
        // would keep the second half from getting through at its third attempt.
        bksim::clear_injections();
        bksim::inject_status(kPort, kCbDportV2, 2, 2);
        attempts = 0;
        for (int n = 1; n <= 10; ++n) bksim::on_call(kPort, kCbDportV2, n, [&attempts] { ++attempts; });
        // A leftover 1 from an earlier run. The call has to set the state anew before its first
        // attempt, or it would take this for an abort and stop early.
        g_DiagState.store(1);
        with_clock([&] { DPortDiagnosticTestV2(&ctx.port, &r); });
        EXPECT_EQ(attempts, 3);
        // 0x5A ^ 45 is 119, not the 71 of a run that gave up, so the third attempt did deliver
        // result data.
        EXPECT_EQ(r.HBAOveralTestResult, 0x5A ^ 45) << "the default result data's byte 45";
        EXPECT_EQ(g_DiagState.load(), 1) << "the attempts ended";
    });
}

// How the driver's refusals end up in the record.
struct Refusal {
    const char* name;
    bool second_version;
    json port;                                   // the port's description fields
    // A raw driver status given to one call. It takes another path than the scripted library
    // answer below, which replaces the library's whole entry.
    std::optional<std::uint32_t> driver_status;  // injected on the version's callback
    std::optional<Scripted> library;             // the library's own answer
    // Expected both in the record's overall byte and in g_iDiagResult.
    std::uint8_t result;
    const char* log;  // null: nothing asked of the log
};

class DPortRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DPortRefusal, GivesItsResult) {
    const Refusal c = GetParam();
    // The driver attribute follows the version under test, so the simulated driver offers the
    // second version just for the cases that call it.
    HostSpec spec{.port = c.port, .driver_attrib = c.second_version ? kDriverDportV2 : 0};
    on_dport_host(spec, [&c](RunContext& ctx) {
        enable_tool_log();
        const std::uint64_t callback = c.second_version ? kCbDportV2 : kCbDport;
        if (c.driver_status) bksim::inject_status(kPort, callback, *c.driver_status, 1);
        // Set right before the call and cleared right after it, so the wrapped entries go back to
        // the driver before anything else runs.
        g_scripted = c.library;
        DPortTestResult r{};
        const auto journal = bktest::journal_calls(callback, [&] {
            with_clock([&] {
                EXPECT_EQ(c.second_version ? DPortDiagnosticTestV2(&ctx.port, &r) : DPortDiagnosticTest(&ctx.port, &r),
                          &r);
            });
        });
        g_scripted.reset();
        EXPECT_EQ(r.HBAOveralTestResult, c.result);
        EXPECT_EQ(g_iDiagResult, c.result);
        // The journal leaves out what the library or an injected status answered.
        const std::size_t delivered = c.second_version ? 1U : 2U;
        // FetchWithoutTest is the one case with neither an injected nor a scripted answer. Its
        // status 40 comes from the port's description, so both its requests, arming and fetching,
        // are in the journal.
        EXPECT_EQ(journal.size(), c.library || c.driver_status ? 0U : delivered);
        // The mailbox words reach the record even when the call itself is refused. The first case
        // uses different words, 0x11 and 0x22, so exchanging them would show.
        if (c.library) {
            EXPECT_EQ(r.Mbx1, c.library->mbx1);
            EXPECT_EQ(r.Mbx2, c.library->mbx2);
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        EXPECT_NE(std::string(r.StopTime), "");
    });
}

// The same refusal ends differently by version: a scripted SD_ERR_INVALID_REQUEST gives 79 in the
// first and 3 in the second. In the second version the driver's status 11 also gives 3, while its
// status 6 and the firmware's reason 0x60 give 71.
INSTANTIATE_TEST_SUITE_P(
    Driver, DPortRefusal,
    ::testing::Values(
        Refusal{"FetchWithoutTest", false, {{"dport", {{"status", 40}}}}, std::nullopt, std::nullopt, 71, nullptr},
        Refusal{"SwitchWithoutDportV1", false, json::object(), std::nullopt,
                Scripted{SD_ERR_INVALID_REQUEST, 0x11, 0x22}, 79,
                "AppRunDportDiagTestEx: Tarvik switch D-Port not supported (0x20000073 - "},
        Refusal{"SwitchWithoutDportV2", true, json::object(), std::nullopt, Scripted{SD_ERR_INVALID_REQUEST, 0, 0}, 3,
                "AppRunDportDiagTestEx2: Tarvik switch D-Port not supported (0x20000073 - "},
        Refusal{"MailboxFailureV2", true, json::object(), 11, std::nullopt, 3, nullptr},
        Refusal{"InvalidRequestV2", true, json::object(), 6, std::nullopt, 71, nullptr},
        Refusal{"FirmwareReasonV2", true, json::object(), std::nullopt, Scripted{0x20000115, 0x4005, 0x0060}, 71,
                "DPortDiagnosticTest: SFP not supported WRAP capability"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DPortRecord, NoMemoryForTheDataAndNoRecord) {
    on_dport_host({}, [](RunContext& ctx) {
        DPortTestResult r{};
        // A marker value. When memory runs out, 115 goes into the record only, and the
        // process-wide result has to keep this 5.
        g_iDiagResult = 5;
        // Every allocation of exactly this size fails until the value is 0 again, so it is set for
        // this one call and cleared before anything else can allocate.
        refusal::g_refused_size.store(sizeof(DPORT_DATA));
        const auto journal = bktest::journal_calls(kCbDport, [&] { DPortDiagnosticTest(&ctx.port, &r); });
        refusal::g_refused_size.store(0);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(r.HBAOveralTestResult, 115);
        EXPECT_EQ(g_iDiagResult, 5) << "left as it was";
        // The start time is written even though the call gives up before sending a request.
        EXPECT_NE(std::string(r.StartTime), "");

        // With no record or no adapter, both versions answer null instead of the record.
        EXPECT_EQ(DPortDiagnosticTest(&ctx.port, nullptr), nullptr);
        EXPECT_EQ(DPortDiagnosticTestV2(&ctx.port, nullptr), nullptr);
        EXPECT_EQ(DPortDiagnosticTest(nullptr, &r), nullptr);
    });
}

// ---- the display -------------------------------------------------------------------

std::uint32_t big_endian(std::uint32_t value) { return __builtin_bswap32(value); }
// The argument's type picks the overload, so callers write std::uint16_t{...}; a bare int would
// fit both overloads equally and not compile. The bytes are always swapped, which gives big-endian
// storage on a little-endian machine only.
std::uint16_t big_endian(std::uint16_t value) { return __builtin_bswap16(value); }

struct Shown {
    std::uint32_t result = 0;
    std::string text;
};

// Returns the display's own answer beside all it printed. The process-wide result is not part of
// it, so tests read g_iDiagResult after this call and before the next one.
Shown show(SDMDevice& port, DPortTestResult& r) {
    Shown s;
    s.text = console_text([&] { s.result = DisplayAdapterDPortDiagnosticResult(&port, &r); });
    return s;
}

// Mbx1 0x4005: the adapter refused the command; one line by Mbx2, 71.
TEST(DPortDisplay, RefusedCommandLines) {
    on_dport_host({}, [](RunContext& ctx) {
        const std::pair<std::uint16_t, const char*> cases[] = {
            {7, "Firmware is not ready to execute request command"},
            {21, "Invalid request"},
            {71, "Incorrect state for this command"},
            {58, "Mailbox command IOCB not allowed for this command"},
            {0x60, "SFP not supported WRAP capability"},
            {0x8061, "Command not support (HBA can't initiate the test)"},
            {5, "D_Port diagnostics failed"},
        };
        for (const auto& [mbx2, line] : cases) {
            SCOPED_TRACE(mbx2);
            DPortTestResult r{};
            r.Mbx1 = 0x4005;
            r.Mbx2 = mbx2;
            // The record says passed, so the 71 expected below can only come from the mailbox
            // words, which are looked at first.
            r.HBAOveralTestResult = 1;
            const Shown s = show(ctx.port, r);
            EXPECT_EQ(s.result, 71U);
            EXPECT_TRUE(contains(s.text, std::string(line) + "\n")) << s.text;
            EXPECT_FALSE(contains(s.text, "Details:")) << s.text;
            EXPECT_EQ(g_iDiagResult, 71);
        }
    });
}

// A failed test in state 2: Mbx2's low nibble is the reason.
TEST(DPortDisplay, FailureReasons) {
    on_dport_host({}, [](RunContext& ctx) {
        struct Case {
            std::uint16_t mbx2;  // the reason in its low nibble
            std::uint32_t result;
            const char* line;
        };
        // 0x11 shows that the upper bits are dropped: the reason printed is 0x1. Reasons 7 and 15
        // share the unknown text and 71, and reason 0 gives 71 as well with a text of its own.
        const Case cases[] = {
            {0x00, 71, "Reason: Reserved (0x0)"},
            {0x11, 56, "Reason: Unexpected reject code (0x1)"},
            {0x02, 57, "Reason: Unexpected Phase (0x2)"},
            {0x03, 58, "Reason: Retry exceeded (0x3)"},
            {0x04, 59, "Reason: Test Timeout (0x4)"},
            {0x05, 78, "Reason: Dynamic mode not supported by attached switch (0x5)"},
            {0x06, 77, "Reason: Test stopped by user  (0x6)"},
            {0x07, 71, "Reason: Unknown error (0x7)"},
            {0x0F, 71, "Reason: Unknown error (0xf)"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mbx2);
            DPortTestResult r{};
            r.Mbx1 = 0x8042;  // a Tarvik switch, dynamic mode, done with error
            r.Mbx2 = c.mbx2;
            r.HBAOveralTestResult = 3;
            const Shown s = show(ctx.port, r);
            EXPECT_EQ(s.result, c.result);
            EXPECT_EQ(g_iDiagResult, static_cast<std::int32_t>(c.result));
            EXPECT_TRUE(contains(s.text, std::string(c.line) + "\n")) << s.text;
            EXPECT_FALSE(contains(s.text, "Roundtrip")) << "a first-version display";
        }

        // Not in state 2: the reason is 0 whatever Mbx2 holds.
        DPortTestResult r{};
        // Ends in 1 instead of 2, so Mbx2 isn't read as a reason. Its 3 would otherwise give 58
        // and the retry text.
        r.Mbx1 = 0x0001;
        r.Mbx2 = 0x0003;
        r.HBAOveralTestResult = 3;
        const Shown s = show(ctx.port, r);
        EXPECT_EQ(s.result, 71U);
        EXPECT_TRUE(contains(s.text, "Reason: Reserved (0x0)\n")) << s.text;
    });
}

// A record as a passed test leaves it, for the display tests to alter. The wide switch fields are
// stored big-endian because the display expects them in the order of the result data; the mailbox
// words are in the machine's own order.
DPortTestResult passed_record(std::uint32_t metres) {
    DPortTestResult r{};
    r.Mbx1 = 0x0041;
    r.HBAPort = 1;
    r.HBAOveralTestResult = 1;
    r.HBAElectricalLoopbackTestType = 0x10;
    r.HBAElectricalLoopbackTestResult = 1;
    r.HBAOpticalLoopbackTestType = 0x20;
    r.HBAOpticalLoopbackTestResult = 1;
    r.HBALinkTrafficTestType = 0x30;
    r.HBALinkTrafficTestResult = 2;  // "Skipped" decides nothing
    r.SwRoundTripLinkLatency = big_endian(std::uint32_t{250});
    r.SwLinkDistance = big_endian(metres);
    std::snprintf(r.StartTime, sizeof r.StartTime, "Mon Jan  5 10:00:00 2026\n");
    std::snprintf(r.StopTime, sizeof r.StopTime, "Mon Jan  5 10:01:30 2026\n");
    return r;
}

TEST(DPortDisplay, PassedFirstVersionShowsTheTableOnly) {
    on_dport_host({}, [](RunContext& ctx) {
        DPortTestResult r = passed_record(1000);
        const Shown s = show(ctx.port, r);
        EXPECT_EQ(s.result, 0U);
        // GetDportTestResult leaves 75 behind for "Skipped", the text of the last column, so the
        // display has to set its own 0 after the table is made.
        EXPECT_EQ(g_iDiagResult, 0) << "the display's result, not the last text's";
        // Matched as one block, so the column widths count too. The Value row holds the test
        // types, the Status row the raw result bytes, and the first column is the port number with
        // the overall result. The mailbox words are printed without leading zeros.
        const std::string expected_table =
            "            HBA Port Electrical Loopback    Optical Loopback        Link Traffic\n"
            "            -------- -------------------    ----------------        ------------\n"
            "  Value           01                0x10                0x20                0x30\n"
            " Status         0x01                0x01                0x01                0x02\n"
            "  Result      Passed              Passed              Passed             Skipped\n"
            "--------\nDetails:\n--------\nMbx1: 0x41\nMbx2: 0x0\n";
        EXPECT_TRUE(contains(s.text, expected_table)) << s.text;
        // rfind with position 0 can match at the start only, so the times must be the first thing
        // printed. Each line's newline belongs to the stored time text.
        EXPECT_EQ(s.text.rfind("Start Time: Mon Jan  5 10:00:00 2026\nEnd Time  : Mon Jan  5 10:01:30 2026\n", 0), 0U)
            << s.text;
        // The record does hold a latency and a distance, but without the driver's second-version
        // attribute the display leaves them out.
        EXPECT_FALSE(contains(s.text, "Roundtrip")) << s.text;
        EXPECT_FALSE(contains(s.text, "Power")) << s.text;

        EXPECT_EQ(DisplayAdapterDPortDiagnosticResult(&ctx.port, nullptr), 0U);
    });
}

// A passed second-version test: the link budget from the distance and the
// four powers (0.1 microwatt units: 10000 is 0 dBm, 1000 is -10 dBm).
TEST(DPortDisplay, PassedSecondVersionShowsTheLinkBudget) {
    on_dport_host({.driver_attrib = kDriverDportV2}, [](RunContext& ctx) {
        DPortTestResult r = passed_record(1000);
        // In dBm a power is 10 * log10(value / 10000), so 1000 is -10 and 100 is -20. Egress goes
        // from the adapter's Tx to the switch's Rx: -10 - (-20) = 10. Ingress goes from the
        // switch's Tx to the adapter's Rx: 0 - (-20) = 20.
        r.HBATxPower = big_endian(std::uint16_t{1000});
        r.HBARxPower = big_endian(std::uint16_t{100});
        r.SwRxPower = big_endian(std::uint16_t{100});
        r.SwTxPower = big_endian(std::uint16_t{10000});
        Shown s = show(ctx.port, r);
        EXPECT_EQ(s.result, 0U);
        EXPECT_TRUE(contains(s.text, "Tx Power: 0x3e8\nRx Power: 0x64\n--------\nDetails:")) << s.text;
        EXPECT_TRUE(contains(s.text,
                             "\nRoundtrip Link Latency: 250 ns\nCable Link Distance: 1000 meters\n"
                             "Allowable Power Loss: 7.000000\n"
                             "Egress Power: Tx: -10.000000 dBm, Rx: -20.000000 dBm, Diff: 10.000000 dBm\n"
                             "Ingress Power: Tx: 0.000000 dBm, Rx: -20.000000 dBm, Diff: 20.000000 dBm\n"))
            << s.text;

        // A zero switch power: ten times the logarithm of 0, as computed; the
        // adapter's zero counts as 0 dBm.
        r.SwRxPower = 0;
        r.HBARxPower = 0;
        s = show(ctx.port, r);
        // The logarithm of 0 is minus infinity, and -10 minus that is plus infinity, which printf
        // writes as "inf".
        EXPECT_TRUE(contains(s.text, "Egress Power: Tx: -10.000000 dBm, Rx: -inf dBm, Diff: inf dBm\n")) << s.text;
        // Both ends read 0 dBm for different reasons: the switch's 10000 works out to 0, while the
        // adapter's raw 0 is replaced by it.
        EXPECT_TRUE(contains(s.text, "Ingress Power: Tx: 0.000000 dBm, Rx: 0.000000 dBm, Diff: 0.000000 dBm\n"))
            << s.text;
    });
}

// A failed second-version test: no budget, the adapter's powers count as 0,
// the switch's too for reasons 5 and 7 to 15.
TEST(DPortDisplay, FailedSecondVersionShowsNoBudget) {
    on_dport_host({.driver_attrib = kDriverDportV2}, [](RunContext& ctx) {
        DPortTestResult r = passed_record(2000);
        r.HBAOveralTestResult = 3;
        // State 2, so the low nibble of Mbx2 is the reason: first 4, a timeout with result 59,
        // then 5 with result 78.
        r.Mbx1 = 0x0002;
        r.HBATxPower = big_endian(std::uint16_t{1000});
        r.SwRxPower = big_endian(std::uint16_t{100});
        r.SwTxPower = big_endian(std::uint16_t{10000});
        r.Mbx2 = 0x0004;
        Shown s = show(ctx.port, r);
        EXPECT_EQ(s.result, 59U);
        // The adapter's Tx of 1000 would be -10 dBm but counts as 0 after a failure. The switch's
        // Rx still shows its -20 for reason 4, and the differences stay 0 instead of being worked
        // out from the two ends.
        EXPECT_TRUE(contains(s.text,
                             "Reason: Test Timeout (0x4)\n\nRoundtrip Link Latency: 250 ns\n"
                             "Cable Link Distance: 2000 meters\nAllowable Power Loss: 0\n"
                             "Egress Power: Tx: 0.000000 dBm, Rx: -20.000000 dBm, Diff: 0.000000 dBm\n"
                             "Ingress Power: Tx: 0.000000 dBm, Rx: 0.000000 dBm, Diff: 0.000000 dBm\n"))
            << s.text;
        // With reason 5 the switch's Rx drops from -20 to 0 as well, although the record still
        // holds 100.
        r.Mbx2 = 0x0005;
        s = show(ctx.port, r);
        EXPECT_EQ(s.result, 78U);
        EXPECT_TRUE(contains(s.text, "Egress Power: Tx: 0.000000 dBm, Rx: 0.000000 dBm, Diff: 0.000000 dBm\n"))
            << s.text;
    });
}

// With XML output on, the record goes to the report emitter, which answers.
TEST(DPortDisplay, XmlReport) {
    on_dport_host({}, [](RunContext& ctx) {
        const XmlOutput xml;
        DPortTestResult r = passed_record(1000);
        Shown s = show(ctx.port, r);
        EXPECT_EQ(s.result, 0U);
        EXPECT_EQ(s.text.rfind("<?xml", 0), 0U) << s.text;
        EXPECT_TRUE(contains(s.text, "<HBAOveralTestStatus>Passed</HBAOveralTestStatus>")) << s.text;
        // The console's own lines are replaced by the document, not printed next to it.
        EXPECT_FALSE(contains(s.text, "Start Time")) << s.text;

        r.Mbx1 = 0x4005;
        // 96 is 0x60, the same reason that gives this text on the console, and the result is 71
        // there too.
        r.Mbx2 = 96;
        s = show(ctx.port, r);
        EXPECT_EQ(s.result, 71U);
        EXPECT_EQ(g_iDiagResult, 71);
        EXPECT_TRUE(contains(s.text, "SFP not supported WRAP capability")) << s.text;
    });
}

// ---- the console run ---------------------------------------------------------------

enum class Target { none, port, virtual_port };

struct Gate {
    const char* name;
    HostSpec host;
    Target target;
    // Gets port 1 whatever the target is, and may be null when the host alone causes the refusal.
    std::function<void(SDMDevice&)> prepare;  // after the inventory, before the run
    std::uint32_t result;
    // Used as a printf format with the instance first and the model second, so the placeholders
    // must come in that order and with these types.
    const char* message;   // "%u" and "%s" stand for the instance and the model; null: none
    // The later gates belong to StartAdapterDPortDiagnosticsTest. Their refusals come after the
    // start line is printed and also set g_iDiagResult and g_DiagState.
    bool through_the_run;  // refused by the console run (which restores the terminal)
};

class DPortGates : public ::testing::TestWithParam<Gate> {};

// Each gate ends the command before the next is asked, and none sends a
// D-Port request.
TEST_P(DPortGates, InOrder) {
    const Gate& c = GetParam();
    on_dport_host(c.host, [&c](RunContext& ctx) {
        SDMDevice* device = nullptr;
        if (c.target == Target::port) device = &ctx.port;
        if (c.target == Target::virtual_port)
            device = &vhtest::core_record(kVirtualPort);  // virtual ports are in the core list only
        if (c.prepare) c.prepare(ctx.port);
        g_iDiagResult = 0;
        std::uint32_t result = 0;
        std::string text;
        // Journalled without choosing a callback, so that the loop below can rule out both
        // versions' requests while other driver calls stay allowed.
        const auto journal =
            bktest::journal_calls(0, [&] { text = console_text([&] { result = RunDPortDiagnosticTest(device); }); });
        // The OptionOff case sets this process-wide flag in its prepare step, so it is cleared as
        // soon as the run is over.
        g_ForceUpdate = 0;
        EXPECT_EQ(result, c.result);
        for (const auto& call : journal) EXPECT_TRUE(call.callback_id != kCbDport && call.callback_id != kCbDportV2);
        if (c.message != nullptr) {
            char message[256];
            // The virtual port's message has no placeholders; printf evaluates surplus arguments
            // and ignores them.
            std::snprintf(message, sizeof message, c.message, ctx.port.DeviceNumber, "BK-DP1");
            EXPECT_TRUE(contains(text, std::string(message) + "\n")) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        // The stty command is expected once when the console run was entered and not at all when
        // an earlier gate refused: until then the terminal has not been touched.
        EXPECT_EQ(ctx.runner.commands, c.through_the_run ? std::vector<Argv>{kStty} : std::vector<Argv>{});
        if (c.through_the_run) {
            EXPECT_EQ(g_iDiagResult, static_cast<std::int32_t>(c.result));
            EXPECT_EQ(g_DiagState.load(), 1);
            EXPECT_TRUE(contains(text, "Starting diagnostic port test of HBA")) << text;
        }
    });
}

// Writes eight bytes at offset 0x114 of the simulated NVRAM, which makes the boot gate refuse with
// 72. The OptionOff case uses it too, to show that g_ForceUpdate gets past that gate.
json bfs_nvram() { return {{"nvram", {{"patch", json::array({{{"offset", 0x114}, {"hex", "5200001e6b000009"}}})}}}}; }

// The rows follow the order of the gates, and some break a later rule as well, so the code tells
// which was asked first: old firmware alone gives 18, but the mezzanine board answers 49 and the
// older chip 7. Codes 72 and 75 each serve more than one row, so for 72 the message is what tells
// the gates apart.
INSTANTIATE_TEST_SUITE_P(
    Console, DPortGates,
    ::testing::Values(Gate{"NoAdapter", {}, Target::none, nullptr, 8, nullptr, false},
                      // A mezzanine board with old firmware on a 16 Gb chip: the board first.
                      Gate{"Mezzanine",
                           {.adapter = {{"sub_system_id", kMezzanineSubsystem}, {"firmware_version", "8.4.0"}}},
                           Target::port,
                           nullptr,
                           49,
                           "Port Diagnostics test is unsupported with current HBA %u (%s)",
                           false},
                      Gate{"VirtualPort",
                           {.virtual_port = true},
                           Target::virtual_port,
                           nullptr,
                           286,
                           "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:02)!",
                           false},
                      // Old firmware on a chip without D-Port: the chip first.
                      Gate{"Chip",
                           {.device_id = kChip12, .adapter = {{"firmware_version", "8.4.0"}}},
                           Target::port,
                           nullptr,
                           7,
                           "Operation not supported or disabled with current HBA %u (%s)!",
                           false},
                      Gate{"Firmware",
                           {.adapter = {{"firmware_version", "8.4.0"}}},
                           Target::port,
                           nullptr,
                           18,
                           "Unsupported firmware on HBA %u (%s)",
                           false},
                      Gate{"BootFromSan",
                           {.function = bfs_nvram()},
                           Target::port,
                           nullptr,
                           72,
                           "Diagnotics Port  test has been suspended, currentHBA %u (%s) has BFS configuration!",
                           false},
                      // Forced past the boot check, refused by the option.
                      Gate{"OptionOff",
                           {.function = bfs_nvram()},
                           Target::port,
                           [](SDMDevice& port) {
                               g_ForceUpdate = 1;
                               // The shared setup has turned the option on, so this case has to
                               // turn it off again to be refused with 70.
                               set_dport_option(port, 0);
                           },
                           70,
                           "Diagnostic Port test is currently disable with HBA %u (%s)!",
                           true},
                      Gate{
                          "InDiagnosticsMode",
                          {},
                          Target::port,
                          [](SDMDevice& port) { port.DeviceStatusFlags = 0x201; },
                          72,
                          "Unable to start Diagnostics Port test on HBA %u (%s). Selected port is in Diagnostics mode.",
                          true},
                      Gate{"NoTransceiver",
                           {.port = {{"link_state2", 1}}},
                           Target::port,
                           nullptr,
                           98,
                           "Unable to start Diagnostics Port test on HBA %u (%s). No valid SFP module detected!",
                           true},
                      Gate{"Speed8",
                           {.port = {{"speed", "0x08"}}},
                           Target::port,
                           nullptr,
                           75,
                           "Unable to start Diagnostics Port test from HBA %u (%s). Minimum link speed must be 16Gbps!",
                           true},
                      Gate{"Speed10",
                           {.port = {{"speed", "0x10"}}},
                           Target::port,
                           nullptr,
                           75,
                           "Unable to start Diagnostics Port test from HBA %u (%s). Minimum link speed must be 16Gbps!",
                           true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that passes the gates at 16 Gb/s marks the port and runs the
// second version when the driver has it; the firmware's refusal shows.
TEST(DPortConsole, RefusedByTheFirmwareOverTheDriver) {
    // Speed 0x16 is accepted where the gate rows with 0x08 and 0x10 end with 75. Mbx1 0x4005 then
    // makes the firmware refuse the test, with 0x60 as the reason to show.
    on_dport_host({.port = {{"speed", "0x16"}, {"dport_v2", {{"mbx1", "0x4005"}, {"mbx2", "0x60"}}}},
                   .driver_attrib = kDriverDportV2},
                  [](RunContext& ctx) {
                      std::uint32_t result = 0;
                      std::string text;
                      const auto journal = bktest::journal_calls(kCbDportV2, [&] {
                          text = console_text([&] { result = StartAdapterDPortDiagnosticsTest(&ctx.port); });
                      });
                      EXPECT_EQ(journal.size(), 1U);
                      EXPECT_EQ(result, 71U);
                      EXPECT_EQ(g_iDiagResult, 71);
                      EXPECT_TRUE(contains(text, "SFP not supported WRAP capability\n")) << text;
                      // The run sets bit 0 of the port's flags, and it is still set after the run
                      // has ended.
                      EXPECT_EQ(ctx.port.DeviceStatusFlags & 1U, 1U);
                      EXPECT_EQ(g_DiagState.load(), 1);
                      EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
                  });
}

// With XML output on, each refusal is one status document; some carry no
// message text there; the start line is for the console only.
TEST(DPortConsole, XmlRefusals) {
    on_dport_host({.adapter = {{"firmware_version", "8.4.0"}}}, [](RunContext& ctx) {
        const XmlOutput xml;
        std::uint32_t result = 0;
        std::string text = console_text([&] { result = RunDPortDiagnosticTest(&ctx.port); });
        EXPECT_EQ(result, 18U);
        EXPECT_EQ(text.rfind("<?xml", 0), 0U) << text;
        EXPECT_TRUE(contains(text, "Unsupported firmware on HBA")) << text;

        set_dport_option(ctx.port, 0);
        // Calls the console run directly, past the outer gates, so the old firmware that gave 18
        // above is not asked about and the option decides.
        text = console_text([&] { result = StartAdapterDPortDiagnosticsTest(&ctx.port); });
        EXPECT_EQ(result, 70U);
        EXPECT_EQ(text.rfind("<?xml", 0), 0U) << text;
        // A search from position 1 skips the declaration at the start, so a second document would
        // be found.
        EXPECT_EQ(text.find("<?xml", 1), std::string::npos) << text;
        EXPECT_FALSE(contains(text, "currently disable")) << text;

        // The option is asked about before the diagnostics mode; left off, it would answer 70
        // again and the mode would not be reached.
        set_dport_option(ctx.port, 1);
        ctx.port.DeviceStatusFlags = 0x201;
        text = console_text([&] { result = StartAdapterDPortDiagnosticsTest(&ctx.port); });
        EXPECT_EQ(result, 72U);
        EXPECT_TRUE(contains(text, "Selected port is in Diagnostics mode.")) << text;
    });
}

TEST(DPortConsole, NoAdapterAndNoMemory) {
    on_dport_host({}, [](RunContext& ctx) {
        std::uint32_t result = 0;
        std::string text = console_text([&] { result = StartAdapterDPortDiagnosticsTest(nullptr); });
        EXPECT_EQ(result, 8U);
        EXPECT_EQ(g_iDiagResult, 8);
        EXPECT_EQ(text, "Adapter not found!\n");

        // Other runs leave the state at 1, so starting from 0 makes it visible that this one ends
        // without changing it.
        g_DiagState.store(0);
        // Refuses the record that the run itself allocates, not the DPORT_DATA of the test below
        // it, so the run stops with 115 before any request is sent.
        refusal::g_refused_size.store(sizeof(DPortTestResult));
        const auto journal = bktest::journal_calls(
            kCbDport, [&] { text = console_text([&] { result = StartAdapterDPortDiagnosticsTest(&ctx.port); }); });
        refusal::g_refused_size.store(0);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(result, 115U);
        EXPECT_EQ(g_iDiagResult, 115);
        EXPECT_EQ(text, "Unable to allocate memory!\n");
        EXPECT_EQ(g_DiagState.load(), 0) << "left as the run found it";
        // The log covers the whole body: one stty from the run without an adapter and one from the
        // run without memory, so the terminal is restored on both of these early exits.
        EXPECT_EQ(ctx.runner.commands, (std::vector<Argv>{kStty, kStty}));
    });
}

// The creator runs the console run on a worker thread and answers the
// test's result: a test the firmware failed with reason 3.
TEST(DPortConsole, CreatorRunsTheTestOnAWorker) {
    Bytes data(1024, 0);
    // Byte 45 is the overall result, and 3 means failed. With state 2 in Mbx1 and reason 3 in
    // Mbx2, the display turns this into 58, which the creator has to hand back instead of the
    // plain 71.
    data[45] = 3;
    on_dport_host({.port = {{"dport_v2", {{"mbx1", "0x0002"}, {"mbx2", "0x0003"}, {"result", hex_text(data)}}}},
                   .driver_attrib = kDriverDportV2},
                  [](RunContext& ctx) {
                      enable_tool_log();
                      // Written on the thread that makes the request and read on this one, hence
                      // atomic. It stays 0 if no request is made, which is checked first, as 0
                      // would also differ from this thread's id.
                      std::atomic<pid_t> test_thread{0};
                      bksim::on_call(kPort, kCbDportV2, 1, [&] { test_thread.store(static_cast<pid_t>(::gettid())); });
                      std::uint32_t result = 0;
                      const std::string text =
                          console_text([&] { result = CreateDPortDiagnosticThreadTest(&ctx.port); });
                      EXPECT_EQ(result, 58U);
                      EXPECT_NE(test_thread.load(), 0);
                      EXPECT_NE(test_thread.load(), static_cast<pid_t>(::gettid()));
                      EXPECT_TRUE(contains(text, "Reason: Retry exceeded (0x3)\n")) << text;
                      // The first status column is the overall result, so the 3 placed in byte 45
                      // has come through the record to the printed table.
                      EXPECT_TRUE(contains(text, " Status         0x03")) << text;
                      // The creator's run does not print the start line, unlike a console run
                      // called directly.
                      EXPECT_FALSE(contains(text, "Starting diagnostic port test")) << text;
                      EXPECT_EQ(g_DiagState.load(), 1);
                      EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
                      EXPECT_TRUE(logged("CreateDPortDiagnosticThreadTest: get_terminfo() returns 0"));
                      EXPECT_TRUE(logged("CreateDPortDiagnosticThreadTest: exit 58"));
                  });
}

}  // namespace
