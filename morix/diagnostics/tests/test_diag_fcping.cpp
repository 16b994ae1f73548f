// The FC ping over the simulated host: the single-target form's codes and
// texts, the INQUIRYs it sends (counted and addressed from the driver's call
// journal), its replies and elapsed time on the virtual clock, an abort from
// another thread; the every-target form's entries and baselines, and its
// console loop on the creator's worker with the XML report.
#include "morix/diagping.h"

#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/scsi_target_fixture.h"
#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"
#include "ping_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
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
using scsitest::ScsiCall;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
constexpr std::uint8_t kInquiry = 0x12;

// The port's targets: LUN 0; only LUN 5; no LUN record; one that discovery
// finds but that is not ready (the last two records are made so after
// discovery).
const Wwn kPlain = bktest::wwn_bytes(0x50, 1);
const Wwn kLunFive = bktest::wwn_bytes(0x50, 2);
const Wwn kNoLuns = bktest::wwn_bytes(0x50, 3);
const Wwn kOffline = bktest::wwn_bytes(0x50, 4);

json target(std::uint8_t n, json luns) {
    return scsi_target(n, {{"port_id", 0x010100 + n}, {"luns", std::move(luns)}});
}

json ping_host(json remotes) {
    return adapter_host("PING1", {bktest::phys_port(kPort, {{"remote_ports", std::move(remotes)}}),
                                  bktest::phys_port(kBarePort)});
}

json single_target_host() {
    return ping_host(json::array({target(1, json::array({0})), target(2, json::array({5})), target(3, json::array({0})),
                                  target(4, json::array({0}))}));
}

std::string dashed_text(const Wwn& w) {
    std::string text = colon_text(w);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}
std::string plain_text(const Wwn& w) {
    std::string text = colon_text(w);
    std::erase(text, ':');
    return text;
}

std::vector<ScsiCall> inquiries(const std::vector<ScsiCall>& calls) {
    std::vector<ScsiCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [](const ScsiCall& c) { return c.opcode() == kInquiry; });
    return out;
}

// One single-target ping: its code, text, elapsed time and INQUIRYs.
struct Ping {
    std::uint32_t code = 0;
    std::string text;
    std::uint32_t elapsed = kUntouched;
    std::vector<ScsiCall> sent;
};

Ping ping(SDMDevice* device, const char* wwpn, std::int32_t count, std::int32_t stop_on_error = 0,
          std::int32_t text_size = 256) {
    Ping p;
    std::array<char, 256> text{};
    p.sent = inquiries(scsitest::scsi_calls(
        [&] { p.code = DiagnosticsFCPing(device, wwpn, count, stop_on_error, &p.elapsed, text.data(), text_size); }));
    p.text = text.data();
    return p;
}

// ---- the single-target form ----------------------------------------------------------

enum class Adapter { none, bare, targets };

struct CodeCase {
    const char* name;
    Adapter adapter;
    std::string wwpn;  // empty: no text
    std::uint32_t code;
    std::string text;
    Wwn pinged;  // the target the INQUIRYs went to; zero: none sent
};

const Wwn kNone{};

std::vector<CodeCase> code_cases() {
    const std::string no_lun = "Unable to send Pass-Thru Inquiry on selected target device (LUN 0 not available).";
    return {
        {"NoAdapter", Adapter::none, colon_text(kPlain), 8, "Unable to find matching adapter port.", kNone},
        {"NoTargets", Adapter::bare, colon_text(kPlain), 46, "Unable to find any target device.", kNone},
        {"NoText", Adapter::targets, "", 132, "Invalid target WWPN!", kNone},
        {"FifteenDigits", Adapter::targets, plain_text(kPlain).substr(1), 132, "Invalid World Wide Port Name!", kNone},
        {"UnknownTarget", Adapter::targets, colon_text(bktest::wwn_bytes(0x50, 9)), 118, no_lun, kNone},
        {"TargetWithoutLuns", Adapter::targets, colon_text(kNoLuns), 118, no_lun, kNone},
        {"Offline", Adapter::targets, colon_text(kOffline), 46, "Target " + colon_text(kOffline) + " is offline.",
         kNone},
        {"OnlyLunFive", Adapter::targets, colon_text(kLunFive), 0, "2 replies in 0 ms", kLunFive},
        {"ColonForm", Adapter::targets, colon_text(kPlain), 0, "2 replies in 0 ms", kPlain},
        {"DashedForm", Adapter::targets, dashed_text(kPlain), 0, "2 replies in 0 ms", kPlain},
        {"PlainForm", Adapter::targets, plain_text(kPlain), 0, "2 replies in 0 ms", kPlain},
    };
}

// Each refusal with its code and text and nothing sent; a target is chosen
// by its port name in any of the WWN text forms and pinged at LUN 0, even
// one that has only LUN 5.
TEST(FcPing, CodesTextsAndTheTargetPinged) {
    vhtest::on_view_host(single_target_host(), [] {
        mark_not_ready(vhtest::port(kPort), kOffline);
        drop_luns(vhtest::port(kPort), kNoLuns);
        for (const CodeCase& c : code_cases()) {
            SCOPED_TRACE(c.name);
            SDMDevice* device = c.adapter == Adapter::none   ? nullptr
                                : c.adapter == Adapter::bare ? &vhtest::port(kBarePort)
                                                             : &vhtest::port(kPort);
            const Ping p = ping(device, c.wwpn.empty() ? nullptr : c.wwpn.c_str(), 2);
            EXPECT_EQ(p.code, c.code);
            EXPECT_EQ(p.text, c.text);
            if (c.pinged == kNone) {
                EXPECT_TRUE(p.sent.empty());
                EXPECT_EQ(p.elapsed, kUntouched);
                continue;
            }
            ASSERT_EQ(p.sent.size(), 2u);
            for (const ScsiCall& call : p.sent) {
                EXPECT_EQ(call.wwpn, c.pinged);
                EXPECT_EQ(call.lun, 0u);
                EXPECT_EQ(call.cdb[4], 0x4A);  // the allocation length
            }
            EXPECT_EQ(p.elapsed, 0u);
        }
    });
}

// A negative count sends 100 INQUIRYs; a count of 0 sends none and fails.
TEST(FcPing, Counts) {
    vhtest::on_view_host(single_target_host(), [] {
        SDMDevice* device = &vhtest::port(kPort);
        Ping p = ping(device, colon_text(kPlain).c_str(), -5);
        EXPECT_EQ(p.code, 0u);
        EXPECT_EQ(p.sent.size(), 100u);
        EXPECT_EQ(p.text, "100 replies in 0 ms");

        p = ping(device, colon_text(kPlain).c_str(), 0);
        EXPECT_EQ(p.code, 192u);
        EXPECT_EQ(p.text, "Failed");
        EXPECT_TRUE(p.sent.empty());
        EXPECT_EQ(p.elapsed, kUntouched);
    });
}

void fail_inquiries(const Wwn& wwpn, int times) {
    bksim::script_scsi(kPort, wwpn, 0, kInquiry, bksim::scsi_check_condition(5, 0x24, 0), times);
}

// Stop on error ends the INQUIRYs at the first failure; without it they
// go on, the code is the last one's and the text counts those answered.
TEST(FcPing, FailuresAndTheLastInquiry) {
    vhtest::on_view_host(single_target_host(), [] {
        enable_tool_log();
        SDMDevice* device = &vhtest::port(kPort);
        const std::string wwpn = colon_text(kPlain);

        fail_inquiries(kPlain, 2);
        Ping p = ping(device, wwpn.c_str(), 5, 1);
        EXPECT_EQ(p.code, 192u);
        EXPECT_EQ(p.text, "Failed");
        EXPECT_EQ(p.sent.size(), 1u);
        EXPECT_EQ(p.elapsed, kUntouched);
        EXPECT_TRUE(logged("DiagnosticsFCPing: Sense Key:  0x5, asc:  0x24, ascq:  0x0."));
        EXPECT_TRUE(
            logged("DiagnosticsFCPing: Unable to send Pass-Thru Inquiry on target (" + wwpn + ") (0x20000040)"));
        bksim::clear_scripts();

        fail_inquiries(kPlain, 3);
        p = ping(device, wwpn.c_str(), 5);
        EXPECT_EQ(p.code, 0u);
        EXPECT_EQ(p.sent.size(), 5u);
        EXPECT_EQ(p.text, "2 replies in 0 ms");

        // The last one failing fails the ping, whatever came before.
        bksim::on_call(kPort, scsitest::kCbScsi, 4, [] { fail_inquiries(kPlain, 1); });
        p = ping(device, wwpn.c_str(), 4);
        EXPECT_EQ(p.code, 192u);
        EXPECT_EQ(p.text, "Failed");
        EXPECT_EQ(p.sent.size(), 4u);
    });
}

// The elapsed time is the seam's clock: 100 ms that pass during the
// INQUIRYs are the ping's.
TEST(FcPing, ElapsedTimeOfTheClock) {
    vhtest::on_view_host(single_target_host(), [] {
        bksim::on_call(kPort, scsitest::kCbScsi, 3, [] { brenik::timeseam::advance(std::chrono::milliseconds(100)); });
        const Ping p = ping(&vhtest::port(kPort), colon_text(kPlain).c_str(), 5);
        EXPECT_EQ(p.code, 0u);
        EXPECT_EQ(p.text, "5 replies in 100 ms");
        EXPECT_EQ(p.elapsed, 100u);
    });
}

// The text is cut to the buffer; without a buffer of at least a byte
// neither the text nor the time is written.
TEST(FcPing, CallersBuffer) {
    vhtest::on_view_host(single_target_host(), [] {
        SDMDevice* device = &vhtest::port(kPort);
        std::array<char, 16> text;
        text.fill('Z');
        std::uint32_t elapsed = kUntouched;
        EXPECT_EQ(DiagnosticsFCPing(device, colon_text(kPlain).c_str(), 5, 0, &elapsed, text.data(), 8), 0u);
        EXPECT_EQ(std::string(text.data()), "5 repli");
        EXPECT_EQ(text[8], 'Z');
        EXPECT_EQ(elapsed, 0u);

        text.fill('Z');
        elapsed = kUntouched;
        EXPECT_EQ(DiagnosticsFCPing(device, colon_text(kPlain).c_str(), 5, 0, &elapsed, text.data(), 0), 0u);
        EXPECT_EQ(text[0], 'Z');
        EXPECT_EQ(elapsed, kUntouched);
        EXPECT_EQ(DiagnosticsFCPing(device, colon_text(kPlain).c_str(), 5, 0, &elapsed, nullptr, 16), 0u);
        EXPECT_EQ(elapsed, kUntouched);
    });
}

// The unified API's abort from another thread during the INQUIRYs ends
// them before the next one; the answered ones count.
TEST(FcPing, AbortFromAnotherThread) {
    vhtest::on_view_host(single_target_host(), [] {
        g_DiagState.store(2);
        bksim::on_call(kPort, scsitest::kCbScsi, 3, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        const Ping p = ping(&vhtest::port(kPort), colon_text(kPlain).c_str(), 50);
        EXPECT_EQ(p.code, 0u);
        EXPECT_EQ(p.sent.size(), 3u);
        EXPECT_EQ(p.text, "3 replies in 0 ms");

        // An abort before the first INQUIRY sends none.
        const Ping none = ping(&vhtest::port(kPort), colon_text(kPlain).c_str(), 50);
        EXPECT_EQ(none.code, 192u);
        EXPECT_TRUE(none.sent.empty());
        g_DiagState.store(0);
    });
}

// ---- every target: a pass of the console loop's test ---------------------------------

json pass_host() {
    return ping_host(
        json::array({target(1, json::array({0})), target(4, json::array({0})), target(5, json::array({0}))}));
}
const Wwn kThird = bktest::wwn_bytes(0x50, 5);

DiagTestParams pass_params(std::uint32_t count) {
    DiagTestParams p{};
    p.TestCount = count;
    p.IterationsPerPass = 1;
    p.PatternKind = 5;
    p.DataSize = 200;
    std::memset(p.DataPattern, 0x5A, sizeof p.DataPattern);
    return p;
}

std::size_t sent_to(const std::vector<ScsiCall>& calls, const Wwn& wwpn) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const ScsiCall& c) { return c.wwpn == wwpn; }));
}

void follow_entries() { g_followed.follow({sizeof(MORIX_ReadWriteBufferTestResult)}); }

// A pass made by one call: its chain (freed with it) and its INQUIRYs.
struct Pass {
    MORIX_ReadWriteBufferTestResult* chain = nullptr;
    std::vector<ScsiCall> sent;
    Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { FreeRWBufferTestResultList(chain); }
};

void run_pass(Pass& pass, SDMDevice& device, DiagTestParams& params) {
    pass.sent = inquiries(scsitest::scsi_calls([&] { pass.chain = DiagnosticsFCPingTest(&device, &params); }));
}

// One entry per target in list order: the pinged ones with their replies,
// the one not ready skipped with its own status; a baseline per pinged
// target joins the process-wide list in the first pass and is found in the
// next.
TEST(FcPingPass, EntriesAndBaselines) {
    vhtest::on_view_host(pass_host(), [] {
        enable_tool_log();
        SDMDevice& device = vhtest::port(kPort);
        mark_not_ready(device, kOffline);
        DiagTestParams params = pass_params(3);
        g_bDiagErr = 0;
        follow_entries();
        Pass first;
        run_pass(first, device, params);
        EXPECT_EQ(params.DataSize, 128);
        EXPECT_TRUE(logged("DiagnosticsFCPingTest: Modified data size to 128 (Max)"));
        const auto entries = entries_of(first.chain);
        ASSERT_EQ(entries.size(), 3u);
        for (const auto* e : {entries[0], entries[2]}) {
            EXPECT_EQ(e->Status, 0);
            EXPECT_STREQ(e->StatusText, "3 replies in 0 ms");
            EXPECT_EQ(e->ResultCode, 0u);
            EXPECT_EQ(e->LinkFailureCount, 0);
            EXPECT_EQ(e->BaselineFlag, 0u);
        }
        EXPECT_EQ(wwn_of(entries[0]->PortName), kPlain);
        EXPECT_EQ(wwn_of(entries[2]->PortName), kThird);
        EXPECT_EQ(entries[0]->PortId[2], 1);
        const MORIX_ReadWriteBufferTestResult& absent = *entries[1];
        EXPECT_EQ(absent.Status, -16);
        EXPECT_STREQ(absent.StatusText, "Unknown/Device not present");
        EXPECT_EQ(absent.ResultCode, 44u);
        EXPECT_EQ(std::string(absent.Message), "Target (" + colon_text(kOffline) + ") not present. Skipping...");
        EXPECT_EQ(g_bDiagErr, 1);
        EXPECT_EQ(sent_to(first.sent, kPlain), 3u);
        EXPECT_EQ(sent_to(first.sent, kOffline), 0u);
        EXPECT_EQ(sent_to(first.sent, kThird), 3u);

        // The baselines of the targets that were pinged, new in this pass.
        auto baselines = entries_of(gDiagRWBufferTestResultList);
        ASSERT_EQ(baselines.size(), 2u);
        EXPECT_EQ(wwn_of(baselines[0]->PortName), kPlain);
        EXPECT_EQ(wwn_of(baselines[1]->PortName), kThird);
        for (const auto* b : baselines) EXPECT_EQ(b->BaselineFlag, 1u);

        Pass second;
        run_pass(second, device, params);
        EXPECT_EQ(entries_of(second.chain).size(), 3u);
        baselines = entries_of(gDiagRWBufferTestResultList);
        ASSERT_EQ(baselines.size(), 2u);
        for (const auto* b : baselines) EXPECT_EQ(b->BaselineFlag, 0u);
        FreeDiagRWBufferList();
        // The not-ready target's baseline, never listed, went too.
        EXPECT_EQ(g_followed.live(), 6u);  // the two passes' chains
    });
}

// Each pass reports the counters' change since the first pass's reading.
TEST(FcPingPass, ChangeSinceTheFirstPass) {
    vhtest::on_view_host(pass_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        bksim::set_remote_counter(kPort, kPlain, kCbStatistics, "TotalLinkFailures", 7);
        DiagTestParams params = pass_params(2);
        Pass first, second, third;
        run_pass(first, device, params);
        bksim::set_remote_counter(kPort, kPlain, kCbStatistics, "TotalLinkFailures", 8);
        run_pass(second, device, params);
        bksim::set_remote_counter(kPort, kPlain, kCbStatistics, "TotalLinkFailures", 9);
        run_pass(third, device, params);
        EXPECT_EQ(first.chain->LinkFailureCount, 0);
        EXPECT_EQ(second.chain->LinkFailureCount, 1);
        EXPECT_EQ(third.chain->LinkFailureCount, 2);
        // Counter increases leave the status alone.
        EXPECT_EQ(third.chain->Status, 0);
        EXPECT_STREQ(third.chain->StatusText, "2 replies in 0 ms");
        FreeDiagRWBufferList();
    });
}

struct FailureCase {
    const char* name;
    std::function<void()> inject;
    std::size_t sent;  // INQUIRYs to the first target
    std::int32_t status;
    const char* status_text;
    std::string message;
};

// A failure of the first target is its entry's; the next target is pinged
// as usual.
TEST(FcPingPass, FailuresOfATarget) {
    vhtest::on_view_host(pass_host(), [] {
        enable_tool_log();
        SDMDevice& device = vhtest::port(kPort);
        mark_not_ready(device, kOffline);
        const std::string plain = colon_text(kPlain);
        const std::vector<FailureCase> cases{
            {"InquiryFails", [] { fail_inquiries(kPlain, bksim::kAlways); }, 1, -11, "Failed",
             "FCping failed on target (" + plain + ") Error=0x20000040 (SCSI check condition)"},
            {"CountersBefore", [] { bksim::inject_status(kPort, kCbStatistics, 2); }, 0, -11, "Get link stats failed",
             "Unable to query target for pre-test link status (0x20000067) (Device is busy)"},
            {"DeviceRemovedAfter",
             [] {
                 bksim::on_call(kPort, scsitest::kCbScsi, 2, [] { bksim::inject_status(kPort, kCbStatistics, 11); });
             },
             2, -11, "Device has been removed", "Device has been removed (0x2000006f) (Firmware mailbox failed)"},
        };
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.name);
            bksim::clear_injections();
            FreeDiagRWBufferList();
            DiagTestParams params = pass_params(2);
            // Only the first target is tested.
            params.ExclusionMarker = 'D';
            std::memcpy(params.ExcludedPortIds[0], "\x01\x01\x05", 3);
            g_bDiagErr = 0;
            c.inject();
            Pass pass;
            run_pass(pass, device, params);
            EXPECT_EQ(sent_to(pass.sent, kPlain), c.sent);
            const auto entries = entries_of(pass.chain);
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0]->Status, c.status);
            EXPECT_STREQ(entries[0]->StatusText, c.status_text);
            EXPECT_EQ(std::string(entries[0]->Message), c.message);
            EXPECT_EQ(entries[0]->ResultCode, 42u);
            // The second entry: the target that is not ready.
            EXPECT_EQ(entries[1]->Status, -16);
        }
        EXPECT_TRUE(logged("DiagnosticsFCPingTest: Unable to query target (" + plain +
                           ") for pre link test status (0x20000067) (Device is busy)"));
        FreeDiagRWBufferList();
    });
}

// An abort from another thread ends the INQUIRYs; the target it cut and
// those after it are left out of the pass, those before it stay.
TEST(FcPingPass, AbortLeavesTheCutTargetOut) {
    vhtest::on_view_host(pass_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        DiagTestParams params = pass_params(5);
        g_DiagState.store(2);
        bksim::on_call(kPort, scsitest::kCbScsi, 7, [] { std::thread([] { g_DiagState.store(1); }).join(); });
        follow_entries();
        Pass pass;
        run_pass(pass, device, params);
        EXPECT_EQ(pass.sent.size(), 7u);  // five to the first target, two to the second
        const auto entries = entries_of(pass.chain);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(wwn_of(entries[0]->PortName), kPlain);
        EXPECT_STREQ(entries[0]->StatusText, "5 replies in 0 ms");
        g_DiagState.store(0);
        FreeDiagRWBufferList();
        // What is left: the one entry of the pass; those of the targets left
        // out are gone.
        EXPECT_EQ(g_followed.live(), 1u);
    });
}

// Targets named by port id in the parameters, and those of the exclusion
// list, get no entry and no INQUIRY.
TEST(FcPingPass, ExcludedTargets) {
    vhtest::on_view_host(pass_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        DiagTestParams params = pass_params(1);
        params.ExclusionMarker = 'D';
        std::memcpy(params.ExcludedPortIds[0], "\x01\x01\x01", 3);
        ASSERT_EQ(AddDeviceToDisableList(kThird.data(), 1, 0), 0u);
        Pass pass;
        run_pass(pass, device, params);
        const auto entries = entries_of(pass.chain);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(wwn_of(entries[0]->PortName), kOffline);
        EXPECT_EQ(sent_to(pass.sent, kPlain), 0u);
        EXPECT_EQ(sent_to(pass.sent, kThird), 0u);
        DeleteAllDeviceFromDisableDiagList();
        FreeDiagRWBufferList();
    });
}

// ---- the console loop --------------------------------------------------------------------

json one_target_host() { return ping_host(json::array({target(1, json::array({0}))})); }

// On the creator's worker: three passes; the link failures counted during
// the second show in the third pass's entry, which the XML report holds;
// the baselines are gone at the end and the run's error count started
// afresh.
TEST(FcPingRun, BaselinesOverTheRunOnTheWorker) {
    vhtest::on_view_host(one_target_host(), [] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        enable_tool_log();
        CommandLog runner;
        user_table("3", "1");
        bksim::on_call(kPort, scsitest::kCbScsi, 5,
                       [] { bksim::set_remote_counter(kPort, kPlain, kCbStatistics, "TotalLinkFailures", 2); });
        g_iDiagTotalErrors = 7;
        bXmlOutPut = 1;
        follow_entries();
        std::uint32_t answer = 0;
        std::vector<ScsiCall> sent;
        const std::string xml = console_text(
            [&] { sent = scsitest::scsi_calls([&] { answer = CreateFCPingThreadTest(&vhtest::port(kPort)); }); },
            vhtest::Sinks::print);
        bXmlOutPut = 0;
        EXPECT_EQ(answer, 1u);  // g_DiagState once the loop has ended
        EXPECT_EQ(inquiries(sent).size(), 9u);
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
        EXPECT_NE(xml.find("<FCPingTest>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("LinkFailure=\"2\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("Result=\"3 replies in 0 ms\""), std::string::npos) << xml;
        EXPECT_EQ(g_iDiagTotalErrors, 0);
        EXPECT_EQ(g_iDiagResult, 0);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
        EXPECT_EQ(g_followed.live(), 0u);
        EXPECT_EQ(runner.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("StartAdapterDiagnosticsFCPingTest: Ascii Abort Key=10"));
        EXPECT_TRUE(logged("\nStartAdapterDiagnosticsFCPingTest: Finished 2 iterations in 0 second(s)..."));
    });
}

// The command entry's refusals before the loop: no adapter, no targets,
// every target excluded.
TEST(FcPingRun, EntryRefusals) {
    vhtest::on_view_host(one_target_host(), [] {
        no_keyboard();
        CommandLog runner;
        user_table("1", "1");
        std::uint32_t result = 0;
        EXPECT_EQ(RunFCPingTest(nullptr), 8u);
        std::string shown =
            console_text([&] { result = RunFCPingTest(&vhtest::port(kBarePort)); }, vhtest::Sinks::print);
        EXPECT_EQ(result, 46u);
        EXPECT_EQ(shown, "Unable to find any target device. Diagnostics test aborted!\n");
        ASSERT_EQ(AddDeviceToDisableList(kPlain.data(), 1, 0), 0u);
        shown = console_text([&] { result = RunFCPingTest(&vhtest::port(kPort)); }, vhtest::Sinks::print);
        EXPECT_EQ(result, 45u);
        EXPECT_EQ(shown, "No destination target selected!\n");
        EXPECT_TRUE(runner.commands.empty());
        DeleteAllDeviceFromDisableDiagList();
        const std::vector<ScsiCall> sent = scsitest::scsi_calls([&] { result = RunFCPingTest(&vhtest::port(kPort)); });
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(inquiries(sent).size(), 1u);
    });
}

// ---- the count against the increment ------------------------------------------------

struct CompareCase {
    const char* count_name;
    const char* increment_name;
    const char* count;
    const char* increment;
    std::int32_t result;
};

// The names stand for the rows of the standard table whether or not a
// ping command is being parsed (which makes the name lookup answer rows of
// the three-row ping list).
TEST(FcPingParams, CountAgainstIncrement) {
    const CompareCase cases[] = {
        {"TC", "TI", "10", "3", 0},  {"TestCount", "TestIncrement", "10", "10", 0},
        {"TC", "TI", "10", "20", 2}, {"TC", "TI", "10", "0", 1},
        {"TC", "TI", "0", "20", 0},  {"OE", "TI", "10", "3", 1},
        {"TC", "OE", "10", "3", -1}, {"XX", "TI", "10", "3", 1},
    };
    for (const int ping_mode : {0, 1}) {
        bFCPingTest = ping_mode;
        for (const CompareCase& c : cases) {
            SCOPED_TRACE(std::string(c.count_name) + "/" + c.increment_name + " " + c.count + "/" + c.increment +
                         (ping_mode != 0 ? " ping" : ""));
            InitializeUserDiagnosticsTable(1);
            AddUserDiagnosticsData("TC", c.count);
            AddUserDiagnosticsData("TI", c.increment);
            EXPECT_EQ(CompareUserFCPingParamValue(c.count_name, c.increment_name), c.result);
        }
    }
    bFCPingTest = 0;
}

}  // namespace
