// The CT ping and the fabric trace route over the simulated host's fabric:
// the single-target form through the host's real SNIA common library (its
// codes, texts and requests counted from the driver's call journal, the
// trace routes' path lists freed, an abort from another thread), the
// every-target forms' entries through the FC library's CT pass-through,
// and their console loops on the creator's worker with the XML report.
#include "morix/diagping.h"

#include "morix/api_services.h"
#include "morix/ct.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "bk_snia_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/pty.h"
#include "ping_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace consoletest;
using namespace pingtest;
using bktest::json;
using brenik::testing::Pty;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
constexpr std::uint64_t kCbCt = 32;
constexpr std::uint8_t kConfigServer = 0xFA;
constexpr std::uint16_t kFtr = 0x0400;
constexpr std::uint16_t kFpng = 0x0401;
constexpr std::uint8_t kInvalidCommand = 0x0B;  // a reject the requests do not repeat

// The port's targets behind one switch: a ready one; one not ready; one
// whose LUN records are dropped (both made so after discovery).
const Wwn kReady = bktest::wwn_bytes(0x50, 1);
const Wwn kNotReady = bktest::wwn_bytes(0x50, 2);
const Wwn kNoLuns = bktest::wwn_bytes(0x50, 3);
const std::string kFabric = "10:00:00:05:1e:4a:30:01";

json target(std::uint8_t n) { return scsi_target(n, {{"port_id", 0x010100 + n}, {"luns", json::array({0})}}); }

json fabric_host() {
    const json fabric_port = {{"topology", 8}, {"fabric_name", kFabric}};
    json targets_port = fabric_port;
    targets_port["remote_ports"] = json::array({target(1), target(2), target(3)});
    json h = adapter_host("CT1", {bktest::phys_port(kPort, targets_port), bktest::phys_port(kBarePort, fabric_port)});
    const json switch_ports =
        json::array({{{"wwpn", "20:01:00:05:1e:4a:30:01"},
                      {"number", 1},
                      {"type", "0x81"},
                      {"attached", json::array({bktest::wwn(0x21, kPort), bktest::wwn(0x21, kBarePort)})}},
                     {{"wwpn", "20:02:00:05:1e:4a:30:01"},
                      {"number", 2},
                      {"type", "0x81"},
                      {"attached", json::array({bktest::wwn(0x50, 1), bktest::wwn(0x50, 2), bktest::wwn(0x50, 3)})}}});
    h["fabrics"] =
        json::array({{{"name", kFabric},
                      {"switches", json::array({{{"wwn", kFabric}, {"domain_id", 1}, {"ports", switch_ports}}})}}});
    return h;
}

// In a fresh process: the fabric host loaded, the inventory built, the
// records prepared and the SNIA common library loaded; then `body`.
void on_fabric_host(const std::function<void()>& body) {
    if (bktest::snia::hbaapi() == nullptr) {
        if (std::getenv("CI") == nullptr) GTEST_SKIP() << "no mount namespace for /etc/hba.conf";
        return;
    }
    vhtest::on_view_host(fabric_host(), [&] {
        mark_not_ready(vhtest::port(kPort), kNotReady);
        drop_luns(vhtest::port(kPort), kNoLuns);
        bktest::snia::Hbaapi* api = bktest::snia::hbaapi();
        ASSERT_EQ(api->LoadLibrary(), 0u);
        body();
        api->FreeLibrary();
    });
}

// One single-target command: its code, text, elapsed time and the CT
// requests the port sent.
struct Command {
    std::uint32_t code = 0;
    std::string text;
    std::uint32_t elapsed = kUntouched;
    std::size_t requests = 0;
};

Command ct_command(SDMDevice* device, const char* wwpn, std::int32_t count, std::int32_t kind,
                   std::int32_t stop_on_error = 0) {
    Command c;
    std::array<char, 256> text;
    text.fill('Z');
    text.back() = '\0';
    c.requests = bktest::journal_calls(kCbCt, [&] {
                     c.code = DiagnosticsCTCommand(device, wwpn, count, stop_on_error, &c.elapsed, text.data(),
                                                   static_cast<std::int32_t>(text.size()), kind);
                 }).size();
    c.text = text.data();
    return c;
}

const std::string kNothingWritten(255, 'Z');

// ---- the single-target form ----------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::uint32_t port;  // 0: no adapter
    std::string wwpn;    // empty: no text
    std::uint32_t code;
    std::string text;
};

// Each refusal with its code and text, before anything is sent.
TEST(CtCommand, Refusals) {
    const std::string no_lun = "Unable to send CT command on selected target device (LUN 0 not available).";
    const std::vector<RefusalCase> cases{
        {"NoAdapter", 0, colon_text(kReady), 8, "Unable to find matching adapter port."},
        {"NoTargets", kBarePort, colon_text(kReady), 206, "Unable to find any target device."},
        {"NoText", kPort, "", 207, "Invalid target WWPN!"},
        {"FifteenDigits", kPort, "5000001e6b00000", 207, "Invalid World Wide Port Name!"},
        {"UnknownTarget", kPort, colon_text(bktest::wwn_bytes(0x50, 9)), 208, no_lun},
        {"TargetWithoutLuns", kPort, colon_text(kNoLuns), 208, no_lun},
        {"Offline", kPort, colon_text(kNotReady), 206, "Target " + colon_text(kNotReady) + " is offline"},
    };
    on_fabric_host([&cases] {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* device = c.port == 0 ? nullptr : &vhtest::port(c.port);
            const Command r = ct_command(device, c.wwpn.empty() ? nullptr : c.wwpn.c_str(), 3, DIAG_CT_PING);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(r.requests, 0u);
            EXPECT_EQ(r.elapsed, kUntouched);
        }
    });
}

// The ping sends its count of requests; a reject fails it, and ends the
// requests when stop on error is set.
TEST(CtCommand, Ping) {
    on_fabric_host([] {
        SDMDevice* device = &vhtest::port(kPort);
        const std::string wwpn = colon_text(kReady);
        Command r = ct_command(device, wwpn.c_str(), 3, DIAG_CT_PING);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, "Success");
        EXPECT_EQ(r.requests, 3u);
        EXPECT_EQ(r.elapsed, 0u);

        bksim::script_ct_reject(kPort, kConfigServer, kFpng, kInvalidCommand, 0, -1);
        r = ct_command(device, wwpn.c_str(), 3, DIAG_CT_PING, 1);
        EXPECT_EQ(r.code, 209u);
        EXPECT_EQ(r.text, "Failed");
        EXPECT_EQ(r.requests, 1u);
        EXPECT_EQ(r.elapsed, kUntouched);
        r = ct_command(device, wwpn.c_str(), 3, DIAG_CT_PING);
        EXPECT_EQ(r.code, 209u);
        EXPECT_EQ(r.requests, 3u);
    });
}

// A trace route succeeds with a path; a reject fails it with its own code.
// Every path list a request returns is freed.
TEST(CtCommand, TraceRoute) {
    on_fabric_host([] {
        SDMDevice* device = &vhtest::port(kPort);
        const std::string wwpn = colon_text(kReady);
        g_followed.follow({sizeof(FabricTraceRouteList), sizeof(FabricTraceRoutePath)});
        Command r = ct_command(device, wwpn.c_str(), 3, DIAG_CT_TRACE_ROUTE);
        EXPECT_EQ(g_followed.made(), 6u);  // a list and its one path per request
        EXPECT_EQ(g_followed.live(), 0u);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, "Success");
        EXPECT_EQ(r.requests, 3u);

        bksim::script_ct_reject(kPort, kConfigServer, kFtr, kInvalidCommand, 0, -1);
        r = ct_command(device, wwpn.c_str(), 2, DIAG_CT_TRACE_ROUTE);
        EXPECT_EQ(r.code, 210u);
        EXPECT_EQ(r.text, "Failed");
        EXPECT_EQ(r.requests, 2u);
    });
}

// Nothing sent: a count of 0 keeps the name lookup's success; a kind that
// is no CT command fails; an adapter the HBA API does not list fails with
// nothing written.
TEST(CtCommand, NothingSent) {
    on_fabric_host([] {
        enable_tool_log();
        SDMDevice& device = vhtest::port(kPort);
        const std::string wwpn = colon_text(kReady);
        Command r = ct_command(&device, wwpn.c_str(), 0, DIAG_CT_TRACE_ROUTE);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, "Success");
        EXPECT_EQ(r.elapsed, 0u);
        EXPECT_EQ(r.requests, 0u);

        r = ct_command(&device, wwpn.c_str(), 3, 5);
        EXPECT_EQ(r.code, 210u);
        EXPECT_EQ(r.text, "Failed");
        EXPECT_EQ(r.requests, 0u);
        EXPECT_EQ(r.elapsed, kUntouched);

        const std::array<std::uint8_t, 8> own = std::to_array(device.DevicePortProperty.WWN);
        device.DevicePortProperty.WWN[7] ^= 0x77;
        r = ct_command(&device, wwpn.c_str(), 3, DIAG_CT_PING);
        std::copy(own.begin(), own.end(), device.DevicePortProperty.WWN);
        EXPECT_EQ(r.code, 209u);
        EXPECT_EQ(r.text, kNothingWritten);
        EXPECT_EQ(r.requests, 0u);
        EXPECT_EQ(r.elapsed, kUntouched);
        EXPECT_TRUE(logged("DiagnosticsCTCommand: Unable to open the specified adapter:"));
    });
}

// The unified API's abort from another thread during the requests ends
// them before the next one.
TEST(CtCommand, AbortFromAnotherThread) {
    on_fabric_host([] {
        g_DiagState.store(2);
        bksim::on_call(kPort, kCbCt, 2, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        const Command r = ct_command(&vhtest::port(kPort), colon_text(kReady).c_str(), 10, DIAG_CT_PING);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.requests, 2u);
        g_DiagState.store(0);
    });
}

// ---- every target: a pass of the console loops' tests ---------------------------------

DiagTestParams pass_params(std::uint32_t count) {
    DiagTestParams p{};
    p.TestCount = count;
    p.IterationsPerPass = 1;
    p.PatternKind = 5;
    p.DataSize = 64;
    return p;
}

// The CT ping's pass: an entry per target in the process-wide list; the
// invalid CRC counter grown by one during the requests is a link error,
// the target that is not ready is skipped, the one without LUN records is
// pinged like any other.
TEST(CtPingPass, Entries) {
    on_fabric_host([] {
        SDMDevice& device = vhtest::port(kPort);
        bksim::on_call(kPort, kCbCt, 1,
                       [] { bksim::set_remote_counter(kPort, kReady, kCbStatistics, "InvalidCRCCount", 1); });
        DiagTestParams params = pass_params(2);
        g_bDiagErr = 0;
        MORIX_ReadWriteBufferTestResult* list = nullptr;
        const std::size_t requests =
            bktest::journal_calls(kCbCt, [&] { list = DiagnosticsCTPingTest(&device, &params); }).size();
        EXPECT_EQ(list, gDiagRWBufferTestResultList);
        EXPECT_EQ(requests, 4u);
        const auto entries = entries_of(list);
        ASSERT_EQ(entries.size(), 3u);
        const MORIX_ReadWriteBufferTestResult& grown = *entries[0];
        EXPECT_EQ(grown.Status, -12);
        EXPECT_STREQ(grown.StatusText, "Error ");
        EXPECT_STREQ(grown.Message, "\tLnkFailure: 0 SyncLoss: 0 SignalLoss: 0 InvalidCRC: 1\n");
        EXPECT_EQ(grown.InvalidCRCCount, 1);
        EXPECT_EQ(grown.ResultCode, 42u);
        const MORIX_ReadWriteBufferTestResult& absent = *entries[1];
        EXPECT_EQ(absent.Status, 0);
        EXPECT_STREQ(absent.StatusText, "Unknown/Device not present");
        EXPECT_EQ(absent.ResultCode, 44u);
        EXPECT_EQ(g_bDiagErr, 1);
        const MORIX_ReadWriteBufferTestResult& steady = *entries[2];
        EXPECT_EQ(steady.Status, 0);
        EXPECT_STREQ(steady.StatusText, "Success");
        EXPECT_EQ(steady.ResultCode, 0u);
        FreeDiagRWBufferList();
    });
}

// The trace route's pass: a target the fabric refuses ends its requests
// with its own status; the others pass.
TEST(CtTraceRoutePass, RefusedTarget) {
    on_fabric_host([] {
        enable_tool_log();
        SDMDevice& device = vhtest::port(kPort);
        bksim::script_ct_reject(kPort, kConfigServer, kFtr, kInvalidCommand, 0, 1);
        DiagTestParams params = pass_params(3);
        params.ExclusionMarker = 'D';
        std::memcpy(params.ExcludedPortIds[0], "\x01\x01\x02", 3);
        const std::size_t requests =
            bktest::journal_calls(kCbCt, [&] { DiagnosticsCTFabricTraceRouteTest(&device, &params); }).size();
        EXPECT_EQ(requests, 4u);  // one refused, three passed
        const auto entries = entries_of(gDiagRWBufferTestResultList);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]->Status, -9);
        EXPECT_STREQ(entries[0]->StatusText, "Failed!");
        EXPECT_STREQ(entries[0]->Message, "Unable to send CT FTR to target (0x0)!");
        EXPECT_EQ(entries[0]->ResultCode, 42u);
        EXPECT_EQ(entries[1]->Status, 0);
        EXPECT_STREQ(entries[1]->StatusText, "Success");
        EXPECT_TRUE(logged("DiagnosticsCTFabricTraceRouteTest: Finished 3 iterations in 0 second(s)..."));
        FreeDiagRWBufferList();
    });
}

// ---- the console loops ------------------------------------------------------------------

struct LoopCase {
    const char* name;
    std::uint32_t (*creator)(SDMDevice*);
    const char* element;
    const char* loop;
};

class CtRun : public ::testing::TestWithParam<LoopCase> {};

// On the creator's worker: two passes; the invalid CRC counter grown by
// one during the second pass shows in the XML report of that pass, whose
// link error is the one error the run counts (an earlier run's count is
// not carried on).
TEST_P(CtRun, OnTheWorkerWithTheXmlReport) {
    const LoopCase c = GetParam();
    on_fabric_host([&c] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        enable_tool_log();
        CommandLog runner;
        user_table("2", "1");
        // The second pass's first request: two of the first pass precede it
        // for each of the two targets that are present.
        bksim::on_call(kPort, kCbCt, 5,
                       [] { bksim::set_remote_counter(kPort, kReady, kCbStatistics, "InvalidCRCCount", 1); });
        g_iDiagTotalErrors = 7;
        bXmlOutPut = 1;
        std::uint32_t answer = 0;
        const std::string xml = console_text([&] { answer = c.creator(&vhtest::port(kPort)); }, vhtest::Sinks::print);
        bXmlOutPut = 0;
        EXPECT_EQ(answer, 1u);
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
        EXPECT_EQ(occurrences(xml, c.element), 1u) << xml;
        EXPECT_EQ(occurrences(xml, "<Target>"), 3u) << xml;
        EXPECT_EQ(occurrences(xml, "InvalidCRC=\"1\""), 1u) << xml;
        EXPECT_EQ(occurrences(xml, "Result=\"Error \""), 1u) << xml;
        EXPECT_EQ(occurrences(xml, "Result=\"Success\""), 1u) << xml;
        EXPECT_EQ(g_iDiagTotalErrors, 1);
        EXPECT_NE(g_iDiagResult, 0);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
        EXPECT_EQ(runner.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged(std::string(c.loop) + ": Ascii Abort Key=10"));
        EXPECT_TRUE(logged("\n" + std::string(c.loop) + ": Finished 1 iterations in 0 second(s)..."));
    });
}

INSTANTIATE_TEST_SUITE_P(Loops, CtRun,
                         ::testing::Values(LoopCase{"Ping", CreateCTPingThreadTest, "<CTPingTest>",
                                                    "StartAdapterDiagnosticsCTPingTest"},
                                           LoopCase{"TraceRoute", CreateCTFabricTraceRouteThreadTest, "<CTFTRTest>",
                                                    "StartAdapterDiagnosticsCTFabricTraceRouteTest"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The command entries' refusals before the loop: no adapter, no targets,
// every target excluded.
TEST(CtRunEntries, Refusals) {
    on_fabric_host([] {
        CommandLog runner;
        for (auto* entry : {RunCTPingTest, RunCTFabricTraceRouteTest}) {
            std::uint32_t result = 0;
            EXPECT_EQ(entry(nullptr), 8u);
            std::string shown = console_text([&] { result = entry(&vhtest::port(kBarePort)); }, vhtest::Sinks::print);
            EXPECT_EQ(result, 46u);
            EXPECT_EQ(shown, "Unable to find any target device. Diagnostics test aborted!\n");
            for (const Wwn& w : {kReady, kNotReady, kNoLuns}) ASSERT_EQ(AddDeviceToDisableList(w.data(), 1, 0), 0u);
            shown = console_text([&] { result = entry(&vhtest::port(kPort)); }, vhtest::Sinks::print);
            EXPECT_EQ(result, 45u);
            EXPECT_EQ(shown, "All devices are currently disabled!\n");
            DeleteAllDeviceFromDisableDiagList();
        }
        EXPECT_TRUE(runner.commands.empty());
    });
}

}  // namespace
