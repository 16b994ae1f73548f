// The ELS echo test over the simulated host and its fabric: the echo table's
// names, store and getters and the record filled from it; the destination
// list; the frames a data size gives, their bytes and destinations, answers
// that differ from the frame, refusals and their times; the console run's
// gates, destinations, passes, on-error actions and ways to end (the abort
// key on the worker, an abort from another thread), its waits on the
// virtual clock and its result over two runs; the result display.
#include "morix/diagelsecho.h"

#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/osd.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "refused_allocation.h"
#include "bk_test_host.h"
#include "bksdm/sd_ct.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"
#include "utils_internal.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The engine's ELS requests, through the linker (--wrap): each one is
// recorded as the library was asked and may run the test's hook first; the
// library's own entry answers it.
namespace {

struct SentFrame {
    DESTINATIONADDRESS address{};
    std::vector<std::uint8_t> request;
};

std::mutex g_sent_mutex;
std::vector<SentFrame> g_sent;
// Runs before the n-th request (from 1) since the last clear.
std::function<void(std::size_t)> g_before_send;

}  // namespace

extern "C" SDStatusCode __real_SDSendElsPassThru(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                                 SD_UINT8* pReqData, SD_UINT32 ReqDataSize, SD_UINT8* pRespData,
                                                 SD_UINT32* pRespDataSize, SD_UINT8 Opcode);
extern "C" SDStatusCode __wrap_SDSendElsPassThru(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                                 SD_UINT8* pReqData, SD_UINT32 ReqDataSize, SD_UINT8* pRespData,
                                                 SD_UINT32* pRespDataSize, SD_UINT8 Opcode) {
    std::size_t n = 0;
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(g_sent_mutex);
        SentFrame sent;
        if (pTargetAddr != nullptr) sent.address = *pTargetAddr;
        if (pReqData != nullptr) sent.request.assign(pReqData, pReqData + ReqDataSize);
        g_sent.push_back(std::move(sent));
        n = g_sent.size();
        hook = g_before_send;
    }
    if (hook) hook(n);
    return __real_SDSendElsPassThru(Device, HbaDevPortNum, pTargetAddr, pReqData, ReqDataSize, pRespData, pRespDataSize,
                                    Opcode);
}

namespace {

using namespace consoletest;
using bktest::json;
using brenik::testing::Pty;
using refusal::g_refused_size;
using Wwn = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFabricPort = 1;  // on the described fabric, two targets
constexpr std::uint32_t kLoopPort = 2;    // no fabric
constexpr std::uint32_t kTargetA = 0xA;
constexpr std::uint32_t kTargetB = 0xB;
constexpr std::uint32_t kPortIdA = 0x010A00;
constexpr std::uint32_t kPortIdB = 0x010B00;
constexpr std::uint8_t kEcho = 0x10;
const std::string kFabricName = "10:00:00:05:1e:00:00:01";

// The custom pattern the frame tests send: byte i of a frame (from 4) is
// pattern byte i mod 8.
constexpr std::array<std::uint8_t, 8> kPattern{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

Wwn target_wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x22, n); }
Wwn switch_name() { return bktest::wwn_bytes(0x10, 1); }
Wwn switch_port_name() { return bktest::wwn_bytes(0x24, 1); }

json target(std::uint32_t n, std::uint32_t port_id) {
    return {
        {"wwnn", bktest::wwn(0x23, n)}, {"wwpn", bktest::wwn(0x22, n)}, {"kind", "scsi_target"}, {"port_id", port_id}};
}

// An adapter with a fabric port (one switch, domain 1, whose F_Port the port
// is cabled to; targets A and B in the same domain) and a port on no fabric.
json echo_host() {
    const json fabric_port = bktest::phys_port(
        kFabricPort, {{"topology", 8},
                      {"fabric_name", kFabricName},
                      {"remote_ports", json::array({target(kTargetA, kPortIdA), target(kTargetB, kPortIdB)})}});
    json host = adapter_host("ECHO1", {fabric_port, bktest::phys_port(kLoopPort)});
    const json f_port = {{"wwpn", bktest::wwn(0x24, 1)},
                         {"number", 1},
                         {"type", "0x81"},
                         {"attached", json::array({bktest::wwn(0x21, kFabricPort)})}};
    const json sw = {{"wwn", bktest::wwn(0x10, 1)}, {"domain_id", 1}, {"ports", json::array({f_port})}};
    host["fabrics"] = json::array({{{"name", kFabricName}, {"switches", json::array({sw})}}});
    return host;
}

struct EchoContext {
    SDMDevice& fabric;
    SDMDevice& loop;
    Pty& pty;
    CommandLog& runner;
};

// A fresh process with the host loaded and its inventory built, a pty as
// standard input, the tool log on, the host commands recorded.
void on_echo_host(const std::function<void(EchoContext&)>& body) {
    vhtest::on_view_host(echo_host(), [&] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        CommandLog runner;
        enable_tool_log();
        EchoContext context{vhtest::port(kFabricPort), vhtest::port(kLoopPort), pty, runner};
        body(context);
    });
}

// The ELS requests `call` made.
std::vector<SentFrame> sent_by(const std::function<void()>& call,
                               std::function<void(std::size_t)> before_send = nullptr) {
    {
        std::lock_guard lock(g_sent_mutex);
        g_sent.clear();
        g_before_send = std::move(before_send);
    }
    call();
    std::lock_guard lock(g_sent_mutex);
    g_before_send = nullptr;
    return std::exchange(g_sent, {});
}

Wwn port_wwn_of(const SentFrame& frame) {
    Wwn wwn{};
    std::copy_n(frame.address.AddressUsing.PortWWN, wwn.size(), wwn.begin());
    return wwn;
}

// The frame a request of `size` bytes carries with `pattern`.
Bytes echo_frame(std::size_t size, const std::array<std::uint8_t, 8>& pattern) {
    Bytes frame(size);
    for (std::size_t i = 0; i < size; ++i) frame[i] = i < 4 ? (i == 0 ? kEcho : 0) : pattern[i % 8];
    return frame;
}

// Record fields for one test sent to `destination` with the custom pattern.
DiagTestParams frame_params(std::int32_t size, const Wwn& destination) {
    DiagTestParams params{};
    params.DataSize = size;
    params.PatternKind = 4;
    params.IterationsPerPass = 3;
    std::copy(destination.begin(), destination.end(), params.DestinationPortWWN);
    std::copy(kPattern.begin(), kPattern.end(), CustomizedDataPattern);
    return params;
}

// The result list of one test, as copies, the list freed.
std::vector<ElsEchoPingResultEntry> results_of(const ElsEchoPingResultEntry* head) {
    std::vector<ElsEchoPingResultEntry> out;
    for (const ElsEchoPingResultEntry* e = head; e != nullptr; e = e->Next) out.push_back(*e);
    FreeDiagnosticsElsEchoPingTestResultList();
    return out;
}

// ---- the echo table ----------------------------------------------------------------

class EchoTable : public ::testing::Test {
protected:
    void SetUp() override {
        bEchoPingTest = 0;
        bCustomPattern = 0;
        g_bGenerateRandom = 0;
        InitializeUserDiagnosticsTable(6);
    }
    void TearDown() override { bEchoPingTest = 0; }
};

// Every switch and short switch names its row, without regard to case; the
// last row answers to "--Echo", "--Type" and "-T" alike, in the name check,
// the store and the value getter; the text getter takes short switches only.
TEST_F(EchoTable, NamesStoreAndGetters) {
    // clang-format off
    const std::pair<const char*, int> names[] = {
        {"--PayloadPattern", 0}, {"-P", 0}, {"--payloadsize", 1}, {"-L", 1}, {"--Count", 2}, {"-c", 2},
        {"--Interval", 3}, {"-I", 3}, {"--Error", 4}, {"-E", 4}, {"--Echo", 5}, {"--Type", 5}, {"-t", 5},
        {"-X", -1}, {"--Echoes", -1}, {"", -1}, {"TC", -1}};
    // clang-format on
    for (const auto& [name, row] : names) EXPECT_EQ(ValidateDiagnosticsElsEchoPingParamName(name), row) << name;
    EXPECT_EQ(ValidateDiagnosticsElsEchoPingParamName(nullptr), -1);

    for (const char* name : {"--Echo", "--Type", "-T"}) {
        const std::string value = std::string(name) == "-T" ? "3" : std::string(name) == "--Echo" ? "4" : "5";
        AddUserDiagnosticsElsEchoPingData(name, value.c_str());
        EXPECT_STREQ(UserDiagnosticsElsEchoParam[5].Value, value.c_str()) << name;
        for (const char* getter : {"--Echo", "--Type", "-T"})
            EXPECT_EQ(GetUserDiagnosticsElsEchoParamValue(getter), std::stoi(value)) << getter;
    }
    AddUserDiagnosticsElsEchoPingData("-C", "123456789012345678901234");
    EXPECT_STREQ(UserDiagnosticsElsEchoParam[2].Value, "1234567890123456789");
    AddUserDiagnosticsElsEchoPingData("--Nothing", "7");
    AddUserDiagnosticsElsEchoPingData("-I", nullptr);
    EXPECT_STREQ(UserDiagnosticsElsEchoParam[3].Value, "1");

    char text[DIAG_PARAM_VALUE_SIZE];
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("-C", text), 19);
    EXPECT_STREQ(text, "1234567890123456789");
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("-p", text), 4);
    EXPECT_STREQ(text, "RPAT");
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("--Count", text), -1);
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("--Type", text), -1);
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("-Q", text), -1);
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamStr("-C", nullptr), -1);
    EXPECT_EQ(GetUserDiagnosticsElsEchoParamValue("-Q"), -1);

    // The count is taken from 0 to 10000, as its messages say.
    char message[DIAG_PARAM_MESSAGE_SIZE] = {};
    EXPECT_EQ(ValidateDiagnosticsParamValue(2, 0, message, DIAG_KIND_ELS_ECHO), 0U);
    EXPECT_EQ(ValidateDiagnosticsParamValue(2, 10000, message, DIAG_KIND_ELS_ECHO), 0U);
    EXPECT_EQ(ValidateDiagnosticsParamValue(2, 10001, message, DIAG_KIND_ELS_ECHO), 48U);
    EXPECT_STREQ(message, "Count value must be from 0 to 10000!");
}

struct PatternCase {
    const char* text;
    int custom;
    std::uint32_t kind;
    std::array<std::uint8_t, 8> bytes;  // for kinds 4 and 5
    int random_switch;
};

TEST_F(EchoTable, RecordFromTheTable) {
    std::copy(kPattern.begin(), kPattern.end(), CustomizedDataPattern);
    const PatternCase cases[] = {
        {"RPAT", 0, 0, {}, 1},
        {"random", 0, 0, {}, 1},
        {"CRPAT", 0, 1, {}, 0},
        {"CJTPAT", 0, 2, {}, 0},
        {"CSPAT", 0, 3, {}, 0},
        {"0102030405060708", 1, 4, kPattern, 0},
        {"AA", 0, 5, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 0},
    };
    SDMDevice device{};
    device.DeviceNumber = 7;
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.text);
        g_bGenerateRandom = 0;
        bCustomPattern = c.custom;
        AddUserDiagnosticsElsEchoPingData("-P", c.text);
        DiagTestParams params{};
        UpdateElsEchoTestParameters(&device, &params, 0);
        EXPECT_EQ(params.PatternKind, c.kind);
        EXPECT_EQ(g_bGenerateRandom, c.random_switch);
        if (c.kind >= 4) {
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), params.DataPattern));
        }
    }
    bCustomPattern = 0;

    // The defaults: 8 bytes, one request a second, ignore errors, type 6.
    DiagTestParams params{};
    UpdateElsEchoTestParameters(&device, &params, 1);
    EXPECT_EQ(params.AdapterInstance, 7U);
    EXPECT_EQ(params.DataSize, 8);
    EXPECT_EQ(params.TestCount, 1U);
    EXPECT_EQ(params.Continuous, 0U);
    EXPECT_EQ(params.IterationsPerPass, 1U);
    EXPECT_EQ(params.OnErrorAction, 0U);
    EXPECT_EQ(params.LoopbackType, 6U);
    EXPECT_EQ(params.DataIntegrityCheck, 1U);

    const std::pair<const char*, const char*> rows[] = {
        {"-L", "4096"}, {"-C", "0"}, {"-I", "9"}, {"-E", "2"}, {"-T", "3"}};
    for (const auto& [name, value] : rows) AddUserDiagnosticsElsEchoPingData(name, value);
    params = {};
    UpdateElsEchoTestParameters(nullptr, &params, 6);
    EXPECT_EQ(params.AdapterInstance, 0U);
    EXPECT_EQ(params.DataSize, 2048);
    EXPECT_EQ(params.Continuous, 1U);
    EXPECT_EQ(params.IterationsPerPass, 9U);
    EXPECT_EQ(params.OnErrorAction, 2U);
    EXPECT_EQ(params.LoopbackType, 3U);
    EXPECT_EQ(params.DataIntegrityCheck, 0U);
    UpdateElsEchoTestParameters(&device, nullptr, 6);  // nothing to fill
}

// ---- the destination list ------------------------------------------------------------

Wwn names(std::uint32_t n) { return bktest::wwn_bytes(0x30, n); }

std::vector<Wwn> listed_names() {
    std::vector<Wwn> out;
    for (const ElsEchoPingDestEntry* e = GetDiagnosticsElsEchoPingList(); e != nullptr; e = e->Next) {
        Wwn w{};
        std::copy_n(e->PortName, w.size(), w.begin());
        out.push_back(w);
    }
    return out;
}

TEST(EchoDestinations, ListOperations) {
    on_echo_host([](EchoContext&) {
        const std::uint8_t port_id[3] = {1, 2, 3};
        for (std::uint32_t n = 1; n <= 4; ++n)
            ASSERT_EQ(AddDiagnosticsElsEchoPingDestList(names(n).data(), port_id, 256 + n, 8 * n, n), 0U);
        EXPECT_EQ(listed_names(), (std::vector<Wwn>{names(1), names(2), names(3), names(4)}));
        const ElsEchoPingDestEntry* head = GetDiagnosticsElsEchoPingList();
        EXPECT_EQ(head->Interval, 1U);  // 257 cut to its low byte
        EXPECT_EQ(head->PayloadSize, 8U);
        EXPECT_EQ(head->Count, 1U);
        EXPECT_EQ(head->Flag, 0U);
        EXPECT_EQ(std::memcmp(head->PortId, port_id, 3), 0);

        ElsEchoPingDestEntry* third = FindDestTargetInDiagnosticsList(nullptr, names(3).data());
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->Count, 3U);
        EXPECT_EQ(FindDestTargetInDiagnosticsList(&vhtest::port(kFabricPort), names(9).data()), nullptr);
        EXPECT_EQ(FindDestTargetInDiagnosticsList(nullptr, nullptr), nullptr);

        ElsEchoPingDestEntry change{};
        std::copy_n(names(3).data(), 8, change.PortName);
        change.PayloadSize = 2048;
        change.Interval = 60;
        change.Count = 0;
        change.Flag = 1;
        change.PortId[0] = 9;
        UpdateEntryInDestinationTargetList(nullptr, &change);
        EXPECT_EQ(third->PayloadSize, 2048U);
        EXPECT_EQ(third->Interval, 60U);
        EXPECT_EQ(third->Count, 0U);
        EXPECT_EQ(third->Flag, 1U);
        EXPECT_EQ(third->PortId[0], 1U);  // not copied
        std::copy_n(names(8).data(), 8, change.PortName);
        UpdateEntryInDestinationTargetList(nullptr, &change);  // no match: nothing
        UpdateEntryInDestinationTargetList(nullptr, nullptr);
        EXPECT_EQ(listed_names().size(), 4U);

        // The head, then a middle entry, then the tail; a name not listed.
        DeletEntryInDiagnosticsList(names(1).data());
        EXPECT_EQ(listed_names(), (std::vector<Wwn>{names(2), names(3), names(4)}));
        DeletEntryInDiagnosticsList(names(3).data());
        DeletEntryInDiagnosticsList(names(4).data());
        EXPECT_EQ(listed_names(), (std::vector<Wwn>{names(2)}));
        DeletEntryInDiagnosticsList(names(7).data());
        EXPECT_TRUE(logged("DeletEntryInDiagnosticsList: Target 30:00:00:1e:6b:00:00:07 not found!"));
        DeletEntryInDiagnosticsList(names(2).data());
        EXPECT_EQ(GetDiagnosticsElsEchoPingList(), nullptr);

        // A null entry is refused; a new list starts at the head.
        EXPECT_EQ(AddDiagnosticsElsEchoPingTestList(nullptr), 115U);
        EXPECT_TRUE(logged("AddDiagnosticsElsEchoPingTestList: Unable to allocate memory!"));
        ASSERT_EQ(AddDiagnosticsElsEchoPingDestList(nullptr, nullptr, 1, 8, 1), 0U);
        ASSERT_EQ(AddDiagnosticsElsEchoPingDestList(names(5).data(), port_id, 1, 8, 1), 0U);
        EXPECT_EQ(listed_names(), (std::vector<Wwn>{Wwn{}, names(5)}));
        FreeDiagnosticsElsEchoPingList();
        EXPECT_EQ(GetDiagnosticsElsEchoPingList(), nullptr);
        FreeDiagnosticsElsEchoPingList();
    });
}

// ---- one test: frames ------------------------------------------------------------------

struct SizeCase {
    std::int32_t size;
    std::size_t frames;
    std::size_t payload;
};

// A frame carries at most 252 bytes: a data size makes size / 252 frames
// (at least one) of the size capped at 252, each the command word and the
// pattern from its fifth byte on, sent to the target's port name and
// answered as sent.
TEST(EchoFrames, DataSizes) {
    on_echo_host([](EchoContext& ctx) {
        const SizeCase cases[] = {{8, 1, 8}, {2048, 8, 252}, {300, 1, 252}, {504, 2, 252}};
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(c.size);
            DiagTestParams params = frame_params(c.size, target_wwpn(kTargetA));
            std::vector<ElsEchoPingResultEntry> results;
            const auto sent =
                sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); });
            ASSERT_EQ(sent.size(), c.frames);
            ASSERT_EQ(results.size(), c.frames);
            const Bytes expected = echo_frame(c.payload, kPattern);
            for (std::size_t i = 0; i < c.frames; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(sent[i].request, expected);
                EXPECT_EQ(sent[i].address.AddressType, SD_ADDRESS_TYPE_PORT_WWN);
                EXPECT_EQ(port_wwn_of(sent[i]), target_wwpn(kTargetA));
                const ElsEchoPingResultEntry& r = results[i];
                EXPECT_EQ(r.Sequence, i + 1);
                EXPECT_EQ(r.Status, 0U);
                EXPECT_STREQ(r.Message, "Success");
                EXPECT_EQ(r.FramesSent, 1U);
                EXPECT_EQ(r.FramesReceived, 1U);
                EXPECT_EQ(r.ResponseLength, c.payload + 4);
                EXPECT_EQ(r.DataSize, static_cast<std::uint32_t>(c.size));
                EXPECT_EQ(r.Interval, 3U);
                EXPECT_TRUE(std::equal(kPattern.begin(), kPattern.end(), r.Payload));
                EXPECT_EQ(std::to_array(r.PortName), target_wwpn(kTargetA));
            }
        }
        const Bytes small = echo_frame(8, kPattern);
        EXPECT_EQ(small, (Bytes{0x10, 0, 0, 0, 0x05, 0x06, 0x07, 0x08}));
        const Bytes full = echo_frame(252, kPattern);
        EXPECT_EQ(Bytes(full.end() - 4, full.end()), (Bytes{0x01, 0x02, 0x03, 0x04}));
        EXPECT_EQ(g_bDiagErr, 0);
    });
}

// A name the fabric lists as its element goes to the fabric controller;
// the node-name flag addresses a node name, which the pass-through refuses.
TEST(EchoFrames, Destinations) {
    on_echo_host([](EchoContext& ctx) {
        g_bDiagErr = 0;
        DiagTestParams params = frame_params(8, switch_name());
        std::vector<ElsEchoPingResultEntry> results;
        auto sent = sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); });
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].address.AddressType, SD_ADDRESS_TYPE_PORT_ID);
        EXPECT_EQ(Bytes(sent[0].address.AddressUsing.PortID, sent[0].address.AddressUsing.PortID + 3),
                  (Bytes{0xFF, 0xFF, 0xFD}));
        ASSERT_EQ(results.size(), 1U);
        EXPECT_STREQ(results[0].Message, "Success");
        EXPECT_EQ(g_bDiagErr, 0);

        params = frame_params(8, target_wwpn(kTargetA));
        params.NodeNameFlag = 1;
        sent = sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); });
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].address.AddressType, SD_ADDRESS_TYPE_NODE_WWN);
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].Status, 196U);
        EXPECT_STREQ(results[0].Message, "Failed");
        EXPECT_EQ(results[0].FramesSent, 1U);
        EXPECT_EQ(results[0].FramesReceived, 0U);
        EXPECT_EQ(results[0].ResponseLength, 12U);
        EXPECT_EQ(g_bDiagErr, 1);
        EXPECT_TRUE(
            logged("DiagnosticsElsEchoPingTest: Unable to send ELS Echo ping to destination "
                   "(22:00:00:1e:6b:00:00:0a)!"));
    });
}

struct AnswerCase {
    const char* name;
    std::function<Bytes(Bytes)> answer;  // from the frame sent
};

// An answer that is not the frame sent, in any byte, is an error that the
// on-error action acts on; the next frame is answered as sent again.
TEST(EchoFrames, AnswerDiffersFromTheFrame) {
    const AnswerCase cases[] = {
        {"OneByteChanged",
         [](Bytes frame) {
             frame[100] ^= 0x40;
             return frame;
         }},
        {"Shorter", [](Bytes frame) { return Bytes(frame.begin(), frame.end() - 4); }},
    };
    on_echo_host([&](EchoContext& ctx) {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(c.name);
            g_bDiagErr = 0;
            bksim::script_els_answer(kFabricPort, kPortIdA, kEcho, c.answer(echo_frame(252, kPattern)), 1);
            DiagTestParams params = frame_params(504, target_wwpn(kTargetA));
            const auto results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params));
            ASSERT_EQ(results.size(), 2U);
            EXPECT_EQ(results[0].Status, 197U);
            EXPECT_STREQ(results[0].Message, "Error ");
            EXPECT_EQ(results[0].FramesReceived, 1U);
            EXPECT_EQ(results[1].Status, 0U);
            EXPECT_EQ(g_bDiagErr, 1);
        }
    });
}

// A frame's time is the steady clock's, in milliseconds: the virtual clock
// moved 7 ms during each frame's request.
TEST(EchoFrames, ResponseTimeOnTheSteadyClock) {
    on_echo_host([](EchoContext& ctx) {
        DiagTestParams params = frame_params(504, target_wwpn(kTargetA));
        std::vector<ElsEchoPingResultEntry> results;
        sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); },
                [](std::size_t) { brenik::timeseam::advance(std::chrono::milliseconds(7)); });
        ASSERT_EQ(results.size(), 2U);
        for (const auto& r : results) EXPECT_EQ(r.ResponseTime, 7.0F);
    });
}

// An abort from another thread ends the test before its next frame.
TEST(EchoFrames, AbortFromAnotherThread) {
    on_echo_host([](EchoContext& ctx) {
        g_DiagState.store(2);
        DiagTestParams params = frame_params(2048, target_wwpn(kTargetA));
        std::vector<ElsEchoPingResultEntry> results;
        const auto sent =
            sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); },
                    [](std::size_t n) {
                        if (n == 3) std::thread([] { g_DiagState.store(1); }).join();
                    });
        EXPECT_EQ(sent.size(), 3U);
        EXPECT_EQ(results.size(), 3U);
    });
}

// Without the request buffer a frame is recorded as a memory error and
// nothing is sent; without a device or record nothing is recorded.
TEST(EchoFrames, NothingToSendWith) {
    on_echo_host([](EchoContext& ctx) {
        g_DiagState.store(2);
        DiagTestParams params = frame_params(120, target_wwpn(kTargetA));
        std::vector<ElsEchoPingResultEntry> results;
        g_refused_size.store(120);
        const auto sent =
            sent_by([&] { results = results_of(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, &params)); });
        g_refused_size.store(0);
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].Status, 115U);
        EXPECT_STREQ(results[0].Message, "Memory error");
        EXPECT_EQ(results[0].FramesSent, 0U);
        EXPECT_EQ(g_iDiagResult, 115);

        g_iDiagResult = 0;
        EXPECT_EQ(DiagnosticsElsEchoPingTest(nullptr, nullptr, &params), nullptr);
        EXPECT_EQ(g_iDiagResult, 40);
        EXPECT_EQ(DiagnosticsElsEchoPingTest(&ctx.fabric, nullptr, nullptr), nullptr);
        EXPECT_TRUE(logged("DiagnosticsLoopBackTest: Invalid parameters!"));
    });
}

// ---- the console run --------------------------------------------------------------------

// The echo table as the command line leaves it.
struct Settings {
    std::string pattern = "CSPAT";
    int size = 8;
    int count = 3;
    int interval = 0;
    int on_error = 0;
};

void use_settings(const Settings& s) {
    bCustomPattern = 0;
    InitializeUserDiagnosticsTable(6);
    const std::pair<const char*, std::string> rows[] = {
        {"-P", s.pattern},
        {"-L", std::to_string(s.size)},
        {"-C", std::to_string(s.count)},
        {"-I", std::to_string(s.interval)},
        {"-E", std::to_string(s.on_error)},
    };
    for (const auto& [name, value] : rows) AddUserDiagnosticsElsEchoPingData(name, value.c_str());
}

// What a run answered, sent and showed.
struct RunOutcome {
    std::uint32_t result = 0;
    std::vector<SentFrame> sent;
    std::string console;

    bool shows(const std::string& text) const { return console.find(text) != std::string::npos; }
};

RunOutcome run_captured(const std::function<std::uint32_t()>& call,
                        std::function<void(std::size_t)> before_send = nullptr) {
    RunOutcome r;
    r.sent =
        sent_by([&] { r.console = console_text([&] { r.result = call(); }); }, std::move(before_send));
    return r;
}

std::string colon(const Wwn& wwn) { return morix::colon_wwn(wwn.data()).data(); }

struct GateCase {
    const char* name;
    std::function<SDMDevice*(EchoContext&)> device;
    std::uint32_t result;
    const char* message;
};

// The run's refusals, each before a frame is sent.
TEST(EchoRun, Gates) {
    const GateCase cases[] = {
        {"NoAdapter", [](EchoContext&) -> SDMDevice* { return nullptr; }, 8, "Adapter not found!"},
        {"LinkDown",
         [](EchoContext& ctx) {
             ctx.fabric.DeviceStatusFlags = 1;
             return &ctx.fabric;
         },
         195, "Unable to execute command (Link down)!"},
        {"NoDestination",
         [](EchoContext& ctx) {
             AddDiagnosticsElsEchoPingDestList(nullptr, nullptr, 1, 8, 1);
             return &ctx.loop;
         },
         207, "Unable to start fc ping (Echo els) command (No destination WWPN)!"},
        {"NoMemory",
         [](EchoContext& ctx) {
             g_refused_size.store(sizeof(DiagTestParams));
             return &ctx.fabric;
         },
         115, "Unable to allocate memory!"},
    };
    on_echo_host([&](EchoContext& ctx) {
        for (const GateCase& c : cases) {
            SCOPED_TRACE(c.name);
            use_settings({});
            SDMDevice* device = c.device(ctx);
            const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(device); });
            g_refused_size.store(0);
            ctx.fabric.DeviceStatusFlags = 0;
            FreeDiagnosticsElsEchoPingList();
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(g_iDiagResult, static_cast<std::int32_t>(c.result));
            EXPECT_TRUE(r.sent.empty());
            EXPECT_TRUE(r.shows(std::string(c.message) + "\n")) << r.console;
        }
        EXPECT_TRUE(ctx.runner.commands.empty());  // the terminal was never changed
        EXPECT_EQ(RunEchoPingTest(nullptr), 8U);
    });
}

// Without a destination list the frames go to the attached switch, which is
// an element of the fabric: to the fabric controller.
TEST(EchoRun, EmptyListSendsToTheFabricController) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 2});
        const RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); });
        EXPECT_EQ(r.result, 0U);
        ASSERT_EQ(r.sent.size(), 2U);
        for (const SentFrame& frame : r.sent) {
            EXPECT_EQ(frame.address.AddressType, SD_ADDRESS_TYPE_PORT_ID);
            EXPECT_EQ(Bytes(frame.address.AddressUsing.PortID, frame.address.AddressUsing.PortID + 3),
                      (Bytes{0xFF, 0xFF, 0xFD}));
        }
        EXPECT_TRUE(r.shows("Destination WWN          : " + colon(switch_name()))) << r.console;
        EXPECT_TRUE(r.shows("Number of Echo Request   : 2")) << r.console;
        EXPECT_TRUE(r.shows(colon(switch_name()) + "      1      1        1       12   0.00 ms Success\n"))
            << r.console;
        EXPECT_EQ(g_TotalRun, 2);
        EXPECT_EQ(g_DiagState.load(), 1);
        EXPECT_EQ(gDiagElsEchoPingResultList, nullptr);
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("StartAdapterDiagnosticsEchoPingTest: Finished 2 iterations in 0 second(s)..."));
    });
}

// Only the list's first destination counts; a first one without a name
// takes the attached switch's. RunEchoPingTest frees the list.
TEST(EchoRun, TheListsHeadIsTheDestination) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 1});
        const std::uint8_t port_id[3] = {};
        AddDiagnosticsElsEchoPingDestList(target_wwpn(kTargetB).data(), port_id, 1, 8, 1);
        AddDiagnosticsElsEchoPingDestList(target_wwpn(kTargetA).data(), port_id, 1, 8, 1);
        RunOutcome r = run_captured([&] { return RunEchoPingTest(&ctx.fabric); });
        EXPECT_EQ(r.result, 0U);
        ASSERT_EQ(r.sent.size(), 1U);
        EXPECT_EQ(r.sent[0].address.AddressType, SD_ADDRESS_TYPE_PORT_WWN);
        EXPECT_EQ(port_wwn_of(r.sent[0]), target_wwpn(kTargetB));
        EXPECT_EQ(GetDiagnosticsElsEchoPingList(), nullptr);
        EXPECT_TRUE(logged("RunEchoPingTest: Running Els Echo test ..."));

        AddDiagnosticsElsEchoPingDestList(nullptr, port_id, 1, 8, 1);
        r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); });
        ASSERT_NE(GetDiagnosticsElsEchoPingList(), nullptr);
        EXPECT_EQ(std::to_array(GetDiagnosticsElsEchoPingList()->PortName), switch_name());
        ASSERT_EQ(r.sent.size(), 1U);
        EXPECT_EQ(r.sent[0].address.AddressType, SD_ADDRESS_TYPE_PORT_ID);
        FreeDiagnosticsElsEchoPingList();
    });
}

// A failed frame makes the run's result 42; the next run starts its count
// of errors again, so a clean run after it passes.
TEST(EchoRun, ResultOverTwoRuns) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 3});
        AddDiagnosticsElsEchoPingDestList(target_wwpn(kTargetA).data(), nullptr, 1, 8, 1);
        bksim::script_els_reject(kFabricPort, kPortIdA, kEcho, 0x09, 0, 0, 1);
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); });
        EXPECT_EQ(r.sent.size(), 3U);
        EXPECT_EQ(r.result, 42U);
        EXPECT_EQ(g_iDiagTotalErrors, 1);
        EXPECT_TRUE(r.shows("Failed\n")) << r.console;

        r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); });
        EXPECT_EQ(r.sent.size(), 3U);
        EXPECT_EQ(r.result, 0U);
        EXPECT_EQ(g_iDiagResult, 0);
        EXPECT_EQ(g_iDiagTotalErrors, 0);
        FreeDiagnosticsElsEchoPingList();
    });
}

// Stop ends the run after the pass with the failed frame; ignore runs on;
// loop keeps the random pattern of the failed pass from then on.
TEST(EchoRun, OnErrorActions) {
    on_echo_host([](EchoContext& ctx) {
        AddDiagnosticsElsEchoPingDestList(target_wwpn(kTargetA).data(), nullptr, 1, 8, 1);
        const auto fail_second = [](std::size_t n) {
            if (n == 2) bksim::script_els_reject(kFabricPort, kPortIdA, kEcho, 0x09, 0, 0, 1);
        };
        use_settings({.count = 5, .on_error = 1});
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); }, fail_second);
        EXPECT_EQ(r.sent.size(), 2U);
        EXPECT_EQ(r.result, 42U);
        EXPECT_EQ(g_TotalRun, 2);

        use_settings({.count = 5, .on_error = 0});
        r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); }, fail_second);
        EXPECT_EQ(r.sent.size(), 5U);
        EXPECT_EQ(r.result, 42U);

        // A new random draw every frame: the clock moves a second a frame.
        use_settings({.pattern = "RPAT", .size = 16, .count = 5, .on_error = 2});
        r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); },
                         [&](std::size_t n) {
                             brenik::timeseam::advance(std::chrono::seconds(1));
                             fail_second(n);
                         });
        ASSERT_EQ(r.sent.size(), 5U);
        EXPECT_NE(r.sent[1].request, r.sent[0].request);
        for (std::size_t pass = 2; pass < 5; ++pass) EXPECT_EQ(r.sent[pass].request, r.sent[1].request) << pass;
        FreeDiagnosticsElsEchoPingList();
    });
}

// A count of 0 runs until the abort key, on the creator's worker; another
// key is dropped. Keys are read once the first pass's poll has put the
// terminal out of canonical mode.
TEST(EchoRun, ContinuousUntilTheAbortKeyOnTheWorker) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 0});
        std::atomic<pid_t> sender{0};
        const RunOutcome r = run_captured([&] { return CreateEchoElsPingThreadTest(&ctx.fabric); },
                                          [&](std::size_t n) {
                                              sender.store(static_cast<pid_t>(::gettid()));
                                              if (n == 2) {
                                                  ASSERT_TRUE(type_keys(ctx.pty, "x"));
                                              } else if (n == 3) {
                                                  ASSERT_TRUE(type_keys(ctx.pty, "\n"));
                                              }
                                          });
        EXPECT_EQ(r.sent.size(), 3U);
        EXPECT_EQ(r.result, 1U);  // the creator answers g_DiagState
        EXPECT_NE(sender.load(), 0);
        EXPECT_NE(sender.load(), static_cast<pid_t>(::gettid()));
        EXPECT_EQ(g_TotalRun, 3);
        EXPECT_EQ(kbhit(), 0);
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("StartAdapterDiagnosticsEchoPingTest: Ascii Abort Key=10"));
        EXPECT_TRUE(logged("CreateEchoElsPingThreadTest: pthread_create OK."));
    });
}

// The unified API's abort, set from another thread, ends a continuous run
// on the worker before its next pass.
TEST(EchoRun, AbortFromAnotherThreadOnTheWorker) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 0});
        const RunOutcome r = run_captured([&] { return CreateEchoElsPingThreadTest(&ctx.fabric); },
                                          [](std::size_t n) {
                                              if (n == 4) std::thread([] { g_DiagState.store(1); }).join();
                                          });
        EXPECT_EQ(r.sent.size(), 4U);
        EXPECT_EQ(g_TotalRun, 4);
        EXPECT_EQ(r.result, 1U);
    });
}

// The interval is waited after every pass, the last one too, on the clock.
TEST(EchoRun, IntervalsOnTheVirtualClock) {
    on_echo_host([](EchoContext& ctx) {
        use_settings({.count = 3, .interval = 2});
        std::uint32_t result = 1;
        const std::int64_t seconds = brenik::testing::seconds_with_clock(
            [&] { vhtest::console_of([&] { result = StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); }); });
        EXPECT_EQ(seconds, 6);
        EXPECT_EQ(result, 0U);
        EXPECT_EQ(g_TotalRun, 3);
    });
}

// With XML output the passes show no result lines; a failed frame still
// makes the result 42.
TEST(EchoRun, XmlOutput) {
    on_echo_host([](EchoContext& ctx) {
        const XmlOutput xml;
        use_settings({.count = 2});
        AddDiagnosticsElsEchoPingDestList(target_wwpn(kTargetA).data(), nullptr, 1, 8, 1);
        bksim::script_els_reject(kFabricPort, kPortIdA, kEcho, 0x09, 0, 0, 1);
        RunOutcome r = run_captured([&] { return StartAdapterDiagnosticsEchoPingTest(&ctx.fabric); });
        EXPECT_EQ(r.result, 42U);
        EXPECT_FALSE(r.shows("Response")) << r.console;
        FreeDiagnosticsElsEchoPingList();

        r = run_captured([] { return StartAdapterDiagnosticsEchoPingTest(nullptr); });
        EXPECT_EQ(r.result, 8U);
        EXPECT_EQ(r.console.rfind("<?xml", 0), 0U) << r.console;
        EXPECT_TRUE(r.shows("Adapter not found!")) << r.console;
    });
}

// ---- the display and the switch names -------------------------------------------------------

TEST(EchoDisplay, LinesAndResult) {
    ElsEchoPingResultEntry second{};
    second.Sequence = 2;
    second.FramesSent = 1;
    second.Status = 197;
    std::snprintf(second.Message, sizeof second.Message, "  Error ");
    second.ResponseLength = 256;
    second.ResponseTime = 12.5F;
    ElsEchoPingResultEntry first{};
    const Wwn name = target_wwpn(kTargetA);
    std::copy(name.begin(), name.end(), first.PortName);
    std::copy(name.begin(), name.end(), second.PortName);
    first.Sequence = 1;
    first.FramesSent = 1;
    first.FramesReceived = 1;
    first.ResponseLength = 12;
    std::snprintf(first.Message, sizeof first.Message, "Success");
    first.Next = &second;

    g_iDiagTotalErrors = 0;
    const vhtest::Lines lines = vhtest::console_of([&] { PrintDiagnosticsElsEchoPingTestResult(nullptr, &first); },
                                                   vhtest::Sinks::all, vhtest::Pieces::without_feed);
    const vhtest::Lines expected{
        "----------------------- ------ ------ -------- -------- --------- -------",
        "Destination             Ping   Frame  Frame    Response Response  Echo ",
        "WWN                     Seq.   Sent   Received Length   Time      Status",
        "----------------------- ------ ------ -------- -------- --------- -------",
        "22:00:00:1e:6b:00:00:0a      1      1        1       12   0.00 ms Success",
        "22:00:00:1e:6b:00:00:0a      2      1        0      256  12.50 ms Error",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(g_iDiagTotalErrors, 1);
    EXPECT_EQ(g_iDiagResult, 42);

    first.Next = nullptr;
    g_iDiagTotalErrors = 0;
    vhtest::console_of([&] { PrintDiagnosticsElsEchoPingTestResult(nullptr, &first); });
    EXPECT_EQ(g_iDiagResult, 0);
    g_iDiagResult = 5;
    EXPECT_TRUE(vhtest::console_of([] { PrintDiagnosticsElsEchoPingTestResult(nullptr, nullptr); }).empty());
    EXPECT_EQ(g_iDiagResult, 5);
}

// The principal, adjacent and attached switch of the fabric port; a port on
// no fabric answers the finder's failure and leaves the output alone.
TEST(EchoSwitch, GetSwitchWWN) {
    on_echo_host([](EchoContext& ctx) {
        const std::pair<std::uint32_t, Wwn> cases[] = {
            {0, switch_name()}, {1, switch_port_name()}, {2, switch_name()}, {9, switch_name()}};
        for (const auto& [type, expected] : cases) {
            Wwn out{};
            EXPECT_EQ(GetSwitchWWN(&ctx.fabric, out.data(), type), 0) << type;
            EXPECT_EQ(out, expected) << type;
        }
        Wwn untouched{};
        untouched.fill(0xEE);
        Wwn out = untouched;
        EXPECT_NE(GetSwitchWWN(&ctx.loop, out.data(), 0), 0);
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(GetSwitchWWN(nullptr, out.data(), 0), 207);
    });
}

}  // namespace
