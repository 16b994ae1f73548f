// The command line's loopback run over the simulated host: the entry's
// gates in their order, the passes a count and an increment give, the
// on-error actions, the echo loopback a converged port's external loopback
// becomes, the ways a run ends (the abort key, an abort from another
// thread, an error), the run on the creator's worker thread, the XML report
// and the run's displays. Passes are counted from the driver's call journal.
#include "morix/diagnostics.h"

#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/osd.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::Pty;
using namespace consoletest;

constexpr std::uint32_t kPort = 1;
constexpr std::uint64_t kCbLoopback = 38;
// PCI device ids by chip type.
constexpr int kChip12 = 0x2532;
constexpr int kChip21 = 0x8031;  // Wenna converged
constexpr int kChip24 = 0x2031;  // 16 Gb FC
constexpr int kChip25 = 0x2261;  // 32 Gb FC
// Firmware completions: the pass's test result 1, and 2 (a failed pass
// that is not retried).
constexpr std::uint16_t kPassed = 0x4000;
constexpr std::uint16_t kParamError = 0x4006;
// Port topologies: the port property's connection mode 2 (loop) and 1.
constexpr int kTopologyLoop = 1;
constexpr int kTopologyPointToPoint = 2;

// One adapter with one port; the port's and the driver's fields given.
json loopback_host(int device_id, const json& port = json::object(), const json& driver = json::object()) {
    const json ports = json::array({bktest::phys_port(kPort, port)});
    return bktest::host(
        json::array({bktest::adapter("LB1", device_id, json::array({bktest::function(0x41, 0, 0, ports)}))}), driver);
}

// The standard table as the command line leaves it.
struct Settings {
    std::string pattern = "Random";
    int size = 16;
    int count = 5;
    int increment = 1;
    int on_error = 0;
    int type = 2;
};

void use_settings(const Settings& s) {
    InitializeUserDiagnosticsTable(0);
    const std::pair<const char*, std::string> rows[] = {
        {"DP", s.pattern},
        {"DS", std::to_string(s.size)},
        {"TC", std::to_string(s.count)},
        {"TI", std::to_string(s.increment)},
        {"OE", std::to_string(s.on_error)},
        {"LT", std::to_string(s.type)},
    };
    for (const auto& [name, value] : rows) AddUserDiagnosticsData(name, value.c_str());
}

// One loopback request as the driver received it.
struct Request {
    std::uint16_t options = 0;
    std::uint32_t iterations = 0;
    std::array<std::uint8_t, 8> frame{};  // the frame's first eight bytes
};

template <class T>
T little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes.at(at + i)) << (8 * i));
    return value;
}

// Offsets of the loopback record's request fields.
constexpr std::size_t kOptionsAt = 12;
constexpr std::size_t kIterationsAt = 18;
constexpr std::size_t kFrameAt = 26;

std::vector<Request> requests_of(const std::vector<bksim::JournalEntry>& calls) {
    std::vector<Request> out;
    for (const auto& call : calls) {
        Request r;
        r.options = little_endian<std::uint16_t>(call.head, kOptionsAt);
        r.iterations = little_endian<std::uint32_t>(call.head, kIterationsAt);
        std::copy_n(call.head.begin() + kFrameAt, r.frame.size(), r.frame.begin());
        out.push_back(r);
    }
    return out;
}

// What a run answered, sent and showed.
struct RunOutcome {
    std::uint32_t result = 0;
    std::vector<Request> requests;
    std::string console;  // every piece the console sinks received, in order

    bool shows(const std::string& text) const { return console.find(text) != std::string::npos; }
};

RunOutcome run_captured(const std::function<std::uint32_t()>& call) {
    RunOutcome r;
    const auto calls = bktest::journal_calls(kCbLoopback, [&] {
        r.console = console_text([&] { r.result = call(); });
    });
    r.requests = requests_of(calls);
    return r;
}

std::string finished(int passes) { return "Finished " + std::to_string(passes) + " iterations in 0 second(s)..."; }

// A run's process: a pseudo-terminal as standard input, the host loaded,
// the inventory built, the host commands recorded.
struct RunContext {
    SDMDevice& port;
    Pty& pty;
    CommandLog& runner;
};

void on_loop_host(const json& description, const std::function<void(RunContext&)>& body,
                  const std::function<void()>& before_inventory = {}) {
    vhtest::on_view_host(
        description,
        [&] {
            Pty pty;
            ASSERT_TRUE(pty.ok());
            CommandLog runner;
            RunContext context{vhtest::port(kPort), pty, runner};
            body(context);
        },
        vhtest::ViewHostSetup{.before_inventory = before_inventory});
}

// ---- the entry -------------------------------------------------------------------

enum class Device { none, refused_card, listed };

struct GateCase {
    const char* name;
    int device_id;
    const char* driver_version;  // null: the description's default
    Device device;
    int type;
    std::uint32_t result;
    const char* message;  // "%u" and "%s" stand for the instance and the model
    std::size_t passes;
};

class LoopbackEntry : public ::testing::TestWithParam<GateCase> {};

// Each gate ends the entry before the next is asked: the refused card
// before the driver, the driver before the settings.
TEST_P(LoopbackEntry, GatesInOrder) {
    const GateCase c = GetParam();
    json driver = json::object();
    if (c.driver_version != nullptr) driver["version"] = c.driver_version;
    on_loop_host(loopback_host(c.device_id, json::object(), driver), [&c](RunContext& ctx) {
        use_settings({.count = 3, .type = c.type});
        if (c.device == Device::refused_card) {
            ASSERT_EQ(SDSetVariableValue(ctx.port.DeviceHandle, ctx.port.DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1,
                                         0x229),
                      SD_ERR_NONE);
            ASSERT_EQ(SDSetVariableValue(ctx.port.DeviceHandle, ctx.port.DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1,
                                         0x1E6B),
                      SD_ERR_NONE);
        }
        SDMDevice* device = c.device == Device::none ? nullptr : &ctx.port;
        const RunOutcome r = run_captured([&] { return DiagnosticsLoopbackTest(device); });
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.requests.size(), c.passes);
        if (c.message != nullptr) {
            char message[256];
            std::snprintf(message, sizeof message, c.message, ctx.port.DeviceNumber, "BK-LB1");
            EXPECT_TRUE(r.shows(message)) << r.console;
        }
        // A refused test never reaches the terminal.
        EXPECT_EQ(ctx.runner.commands.size(), c.passes != 0 ? 1U : 0U);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Gates, LoopbackEntry,
    ::testing::Values(GateCase{"NoDevice", kChip25, nullptr, Device::none, 2, 8, "Adapter not found!", 0},
                      // Also an ioctl driver on a 16 Gb chip and settings it does not support.
                      GateCase{"RefusedCard", kChip24, "2.1.90.0-ioctl", Device::refused_card, 0, 8,
                               "Loopback test is not supported with HBA %u (%s)!", 0},
                      GateCase{"IoctlDriverOnChip24", kChip24, "2.1.90.0-ioctl", Device::listed, 0, 120,
                               "Diagnostic loopback test is currently disabled (Driver unsupported).\n", 0},
                      GateCase{"IoctlDriverOnChip12Runs", kChip12, "2.1.90.0-ioctl", Device::listed, 2, 0, nullptr, 3},
                      GateCase{"UnsupportedSettings", kChip25, nullptr, Device::listed, 0, 48,
                               "Unsupported loopback settings for selected adapter (HBA %u - %s)!", 0},
                      GateCase{"Runs", kChip25, nullptr, Device::listed, 2, 0, nullptr, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- passes ----------------------------------------------------------------------

// Passes are the count over the increment, rounded up; each request runs
// the increment's iterations; a counted run without an increment runs one
// iteration per pass.
TEST(LoopbackRun, CountedPasses) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        struct Case {
            int count, increment;
            std::size_t passes;
            std::uint32_t iterations;
        };
        const Case cases[] = {{10, 3, 4, 3}, {9, 3, 3, 3}, {10, 0, 10, 1}, {3, 5, 1, 5}, {1, 1, 1, 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.increment));
            use_settings({.count = c.count, .increment = c.increment});
            const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
            EXPECT_EQ(r.result, 0U);
            ASSERT_EQ(r.requests.size(), c.passes);
            for (const Request& request : r.requests) EXPECT_EQ(request.iterations, c.iterations);
            EXPECT_TRUE(r.shows(finished(static_cast<int>(c.passes)))) << r.console;
            EXPECT_EQ(g_TotalRun, static_cast<int32_t>(c.passes));
            EXPECT_EQ(g_DiagState.load(), 3);
            EXPECT_EQ(gDiagLoopbackTestResult, nullptr);  // each pass's record freed
        }
        // Every run put the terminal back.
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>(std::size(cases), kStty));
    });
}

std::vector<bksim::LoopbackAttempt> attempts(std::initializer_list<std::uint16_t> completions) {
    std::vector<bksim::LoopbackAttempt> out;
    for (const std::uint16_t completion : completions) out.push_back({.completion = completion});
    return out;
}

// Ignore runs every pass; stop ends the run on the failing pass, which is
// not counted and whose result stays.
TEST(LoopbackRun, OnErrorIgnoreAndStop) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        bksim::script_loopback(kPort, attempts({kPassed, kParamError, kPassed, kPassed}));
        use_settings({.count = 4, .on_error = 0});
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 4U);
        EXPECT_EQ(r.result, 0U);  // the last pass passed
        EXPECT_TRUE(r.shows(finished(4))) << r.console;
        EXPECT_TRUE(r.shows("Param Error")) << r.console;

        bksim::script_loopback(kPort, attempts({kPassed, kParamError, kPassed, kPassed}));
        use_settings({.count = 4, .on_error = 1});
        r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 2U);
        EXPECT_EQ(r.result, 40U);
        EXPECT_TRUE(r.shows(finished(1))) << r.console;
        EXPECT_EQ(g_DiagState.load(), 3);
        ASSERT_NE(gDiagLoopbackTestResult, nullptr);
        EXPECT_EQ(gDiagLoopbackTestResult->TestResult, 2U);
        FreeDiagLoopBackList();
    });
}

// Loop on error with a random pattern: after a failing pass the next one
// sends the same pattern, after a passing pass the next draws a new one.
TEST(LoopbackRun, OnErrorLoopKeepsAFailedPassesPattern) {
    on_loop_host(loopback_host(kChip25, {{"topology", kTopologyLoop}}), [](RunContext& ctx) {
        const std::vector<bool> fails{false, true, false, true, true, false, false};
        std::vector<bksim::LoopbackAttempt> script;
        for (const bool fail : fails) script.push_back({.completion = fail ? kParamError : kPassed});
        bksim::script_loopback(kPort, script);
        // A draw is seeded by the clock's second: each pass runs a second
        // after the one before, so that a new draw is a new pattern.
        for (int n = 1; n <= static_cast<int>(fails.size()); ++n)
            bksim::on_call(kPort, kCbLoopback, n, [] { brenik::timeseam::advance(std::chrono::seconds(1)); });
        use_settings({.pattern = "Random", .size = 16, .count = 7, .on_error = 2});
        const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        ASSERT_EQ(r.requests.size(), fails.size());
        for (std::size_t pass = 1; pass < fails.size(); ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass + 1));
            if (fails[pass - 1])
                EXPECT_EQ(r.requests[pass].frame, r.requests[pass - 1].frame);
            else
                EXPECT_NE(r.requests[pass].frame, r.requests[pass - 1].frame);
        }
        EXPECT_EQ(g_bGenerateRandom, 1);  // the last pass passed
    });
}

// ---- the echo loopback ------------------------------------------------------------

struct EchoCase {
    const char* name;
    int device_id;
    std::uint32_t status_flags;
    bool port_offline;
    std::uint16_t options;  // 0xF2: the echo loopback; 0x80F2: external on point-to-point
};

class EchoLoopback : public ::testing::TestWithParam<EchoCase> {};

// External loopback on a point-to-point link runs as the echo loopback only
// on an online converged port with nothing pending.
TEST_P(EchoLoopback, ExternalBecomesEchoOnAnOnlineConvergedPort) {
    const EchoCase c = GetParam();
    on_loop_host(loopback_host(c.device_id, {{"topology", kTopologyPointToPoint}}), [&c](RunContext& ctx) {
        if (c.port_offline) bksim::set_port_state(kPort, {.port_state = 1}, false);
        ctx.port.DeviceStatusFlags = c.status_flags;
        use_settings({.count = 2, .type = 2});
        const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        ASSERT_EQ(r.requests.size(), 2U);
        for (const Request& request : r.requests) EXPECT_EQ(request.options, c.options);
    });
}

INSTANTIATE_TEST_SUITE_P(Ports, EchoLoopback,
                         ::testing::Values(EchoCase{"ConvergedOnline", kChip21, 0, false, 0xF2},
                                           EchoCase{"SomethingPending", kChip21, 0x1, false, 0x80F2},
                                           EchoCase{"PortOffline", kChip21, 0, true, 0x80F2},
                                           EchoCase{"FcChip", kChip25, 0, false, 0x80F2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ending a run ------------------------------------------------------------------

// On the creator's worker thread: another key is dropped, the abort key
// ends the run before the next pass; the terminal is put back.
TEST(LoopbackRun, AbortKeyEndsARunOnTheWorker) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        enable_tool_log();
        use_settings({.count = 0});  // continuous
        std::atomic<pid_t> pass_thread{0};
        bksim::on_call(kPort, kCbLoopback, 1, [&] {
            pass_thread.store(static_cast<pid_t>(::gettid()));
            ASSERT_TRUE(type_keys(ctx.pty, "x"));
        });
        bksim::on_call(kPort, kCbLoopback, 3, [&] { ASSERT_TRUE(type_keys(ctx.pty, "\n")); });
        g_iDiagResult = 0;
        const RunOutcome r = run_captured([&] { return CreateLoopbackThreadTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 3U);
        EXPECT_EQ(r.result, 0U);
        EXPECT_NE(pass_thread.load(), 0);
        EXPECT_NE(pass_thread.load(), static_cast<pid_t>(::gettid()));
        EXPECT_TRUE(r.shows(finished(3))) << r.console;
        EXPECT_EQ(g_DiagState.load(), 3);
        EXPECT_EQ(kbhit(), 0);  // both keys were read
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("StartAdapterDiagnosticsLoopbackTest: Ascii Abort Key=10"));
        EXPECT_TRUE(logged("CreateLoopbackThreadTest: get_terminfo() returns 0"));
        EXPECT_TRUE(logged("CreateLoopbackThreadTest: exit 0"));
    });
}

// An abort set by another thread during a pass ends the run before the
// next one; a state left at 1 by an earlier loop does not.
TEST(LoopbackRun, AbortFromAnotherThread) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        use_settings({.count = 20});
        bksim::on_call(kPort, kCbLoopback, 4, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 4U);
        EXPECT_TRUE(r.shows(finished(4))) << r.console;
        EXPECT_EQ(g_DiagState.load(), 3);

        // Continuous, on the worker: only the abort ends it.
        use_settings({.count = 0});
        bksim::on_call(kPort, kCbLoopback, 6, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        r = run_captured([&] { return CreateLoopbackThreadTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 6U);

        use_settings({.count = 3});
        g_DiagState.store(1);
        r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.requests.size(), 3U);
    });
}

// ---- reports -----------------------------------------------------------------------

// With XML output the run writes one document: the last pass's outcome, no
// console lines before or after it.
TEST(LoopbackRun, XmlReport) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        bXmlOutPut = 1;
        bksim::script_loopback(kPort, attempts({kPassed, kParamError}));
        use_settings({.count = 4, .on_error = 1});
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.result, 40U);
        EXPECT_EQ(r.console.rfind("<?xml", 0), 0U) << r.console;
        EXPECT_TRUE(r.shows("Result=\"Param Error\"")) << r.console;
        EXPECT_FALSE(r.shows("Finished")) << r.console;
        EXPECT_FALSE(r.shows("Press <Enter> to abort")) << r.console;
        EXPECT_EQ(g_iDiagResult, 40);
        FreeDiagLoopBackList();

        // Without an adapter: one status document with the message.
        r = run_captured([] { return StartAdapterDiagnosticsLoopbackTest(nullptr); });
        EXPECT_EQ(r.result, 8U);
        EXPECT_EQ(r.console.rfind("<?xml", 0), 0U) << r.console;
        EXPECT_EQ(r.console.find("<?xml", 1), std::string::npos) << r.console;
        EXPECT_TRUE(r.shows("Adapter not found!")) << r.console;

        // A refusal of the entry is a status document too.
        use_settings({.type = 0});
        r = run_captured([&] { return DiagnosticsLoopbackTest(&ctx.port); });
        EXPECT_EQ(r.result, 48U);
        EXPECT_EQ(r.console.rfind("<?xml", 0), 0U) << r.console;
        EXPECT_TRUE(r.shows("Unsupported loopback settings for selected adapter")) << r.console;
        bXmlOutPut = 0;
    });
}

// A run without an adapter is no passed test.
TEST(LoopbackRun, NoAdapter) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        g_iDiagResult = 0;
        const RunOutcome r = run_captured([] { return StartAdapterDiagnosticsLoopbackTest(nullptr); });
        EXPECT_EQ(r.result, 8U);
        EXPECT_TRUE(r.requests.empty());
        EXPECT_TRUE(r.shows("Adapter not found!\n")) << r.console;
        EXPECT_TRUE(r.shows(finished(0))) << r.console;
        EXPECT_EQ(g_DiagState.load(), 3);
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
    });
}

std::atomic<bool> g_fail_parameters{false};

}  // namespace

extern "C" void* __real_CoreZMalloc(size_t size);
// The parameters record of a run cannot be allocated while asked.
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    if (g_fail_parameters.load() && size == sizeof(DiagTestParams)) return nullptr;
    return __real_CoreZMalloc(size);
}

namespace {

TEST(LoopbackRun, NoMemoryForTheParameters) {
    on_loop_host(loopback_host(kChip25), [](RunContext& ctx) {
        use_settings({.count = 3});
        g_fail_parameters.store(true);
        const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsLoopbackTest(&ctx.port); });
        g_fail_parameters.store(false);
        EXPECT_EQ(r.result, 115U);
        EXPECT_EQ(g_iDiagResult, 115);
        EXPECT_TRUE(r.requests.empty());
        EXPECT_TRUE(r.shows("Unable to allocate memory!")) << r.console;
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
    });
}

// ---- displays ----------------------------------------------------------------------

TEST(LoopbackDisplays, HeadersAndResultLines) {
    const vhtest::Lines header = vhtest::console_of([] { PrintDiagnosticsLoopbackHeader(); }, vhtest::Sinks::print,
                                                    vhtest::Pieces::without_feed);
    const vhtest::Lines expected{
        std::string(34, '-'),
        "Diagnostics - Loopback Test Result",
        std::string(34, '-'),
        "Press <Enter> to abort",
        std::string(45, '-'),
        "HBA Test Data Pattern          Status    CRC       Disparity FrameLength",
        "--- -----------------          ------    ---       --------- -----------",
    };
    EXPECT_EQ(header, expected);
    const vhtest::Lines windows = vhtest::console_of([] { PrintWindowsDiagnosticsLoopbackHeader(); },
                                                     vhtest::Sinks::print, vhtest::Pieces::without_feed);
    ASSERT_EQ(windows.size(), expected.size());
    EXPECT_EQ(windows[5], "HBA Test Data Pattern          Status    CRC  Disparity FrameLength  Active");

    DiagTestParams params{};
    params.AdapterInstance = 3;
    const std::uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(params.DataPattern, pattern, sizeof pattern);
    LoopbackTestResult result{};
    struct Case {
        std::uint32_t kind;
        const char* status;
        std::uint32_t code;
        std::uint32_t crc, disparity, frame_length;
        const char* line;
    };
    const Case cases[] = {
        // A passed pass is overwritten by the next.
        {1, "Success", 0, 0, 0, 0, "\r 3           CRPAT             Success     0         0           0\r"},
        {3, "Success", 0, 0, 0, 0, "\r 3           CSPAT             Success     0         0           0\r"},
        // A failed one stays on screen.
        {2, "Error", 42, 1, 2, 3, "\n 3          CJTPAT               Error     1         2           3\n"},
        {0, "Error", 42, 1, 2, 3, "\n 3  01:02:03:04:05:06:07:08      Error         1         2           3\n"},
        {4, "Success", 0, 0, 0, 0, "\r 3  01:02:03:04:05:06:07:08    Success         0         0           0\r"},
    };
    for (const Case& c : cases) {
        result.PatternKind = c.kind;
        std::snprintf(result.StatusText, sizeof result.StatusText, "%s", c.status);
        result.ResultCode = c.code;
        result.CRCErrorCount = c.crc;
        result.DisparityErrorCount = c.disparity;
        result.FrameLengthErrorCount = c.frame_length;
        EXPECT_EQ(vhtest::console_of([&] { PrintDiagnosticsLoopBackResult(&params, &result); }), vhtest::Lines{c.line});
    }
    EXPECT_TRUE(vhtest::console_of([&] { PrintDiagnosticsLoopBackResult(&params, nullptr); }).empty());

    const std::pair<std::uint32_t, const char*> steps[] = {{0, "-"}, {1, "\\"}, {2, "|"},
                                                           {3, "/"}, {4, "-"},  {99, "-"}};
    for (const auto& [step, shown] : steps) {
        char text[2] = {'x', 'x'};
        UpdateProgressIndicator(text, step);
        EXPECT_STREQ(text, shown) << step;
    }
}

}  // namespace
