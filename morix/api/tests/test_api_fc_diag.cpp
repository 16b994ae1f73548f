// The unified API's FC tests over the simulated host: the ELS echo (its
// frames, destinations, counts, stop-on-error, rejects, times, short and
// changed answers, an abort from another thread), the RDP request, the
// FC ping map, the default parameters by chip type and the read/write
// buffer list's release; the D-port tests' preconditions and runs, the
// D-port mode and the loopback with its custom pattern.
#include "fc_port_test_host.h"

#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/dportresult.h"

#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The ELS requests through the linker (--wrap): each is recorded; a hook may
// run before it and change the answer after it.
namespace {
// Address and request are held by value, so a test can still examine them after the call that
// owned the buffers has returned.
struct SentFrame {
    DESTINATIONADDRESS address{};
    std::vector<std::uint8_t> request;
    std::uint8_t opcode = 0;
};
// Guards g_sent. The hook below is read without it, so a test sets or clears the hook while no
// echo is running.
std::mutex g_lock;
std::vector<SentFrame> g_sent;
// Here n is the one-based position of the request since the last take_sent(), which lets a hook
// act on, say, the fifth frame alone.
std::function<void(std::size_t n, std::uint8_t* answer, SD_UINT32* size)> g_after_send;
}  // namespace

// With the linker's --wrap, calls to SDSendElsPassThru land in the __wrap_ function, and the
// __real_ name reaches the library's own entry.
extern "C" SDStatusCode __real_SDSendElsPassThru(int, SD_UINT16, PDESTINATIONADDRESS, SD_UINT8*, SD_UINT32, SD_UINT8*,
                                                 SD_UINT32*, SD_UINT8);
// Records the request, passes it on unchanged, then lets the hook touch the answer. The status
// returned is the library's own, whatever the hook did to the bytes or the size.
extern "C" SDStatusCode __wrap_SDSendElsPassThru(int device, SD_UINT16 port, PDESTINATIONADDRESS address,
                                                 SD_UINT8* request, SD_UINT32 size, SD_UINT8* answer,
                                                 SD_UINT32* answer_size, SD_UINT8 opcode) {
    // Declared outside the locked block because the hook needs the number after the lock is gone.
    std::size_t n = 0;
    {
        const std::lock_guard lock(g_lock);
        SentFrame sent;
        // A null address or request leaves the zeroed fields of SentFrame, so the call is still
        // counted.
        if (address != nullptr) sent.address = *address;
        if (request != nullptr) sent.request.assign(request, request + size);
        sent.opcode = opcode;
        g_sent.push_back(std::move(sent));
        // Taken after the push, so the first request is number 1.
        n = g_sent.size();
    }
    // Sent with the lock released: a hook or another thread may then take or add records without
    // waiting on this call.
    const SDStatusCode status = __real_SDSendElsPassThru(device, port, address, request, size, answer, answer_size,
                                                         opcode);
    // Runs after the library has filled the answer and its size, since anything changed earlier
    // would be overwritten. It also runs when the send failed.
    if (g_after_send) g_after_send(n, answer, answer_size);
    return status;
}

namespace {

using namespace fcporttest;

constexpr std::uint32_t kPort = 1;
// Shared by the host description and by the scripted rejects and answers, which find their target
// by this id.
constexpr std::uint32_t kTargetPortId = 0x010A00;

// Empties the record as it hands it over, so the next request counts as number 1 again.
std::vector<SentFrame> take_sent() {
    const std::lock_guard lock(g_lock);
    std::vector<SentFrame> sent;
    sent.swap(g_sent);
    return sent;
}

// A port on a fabric (the fabric controller answers) with one target behind
// the same switch.
json echo_host() {
    // The port name has to equal kTargetText, because the echoes and pings below address the
    // target by that text.
    const json target = {{"kind", "scsi_target"},
                         {"wwnn", bktest::wwn(0x23, 0xA)},
                         {"wwpn", bktest::wwn(0x22, 0xA)},
                         {"port_id", kTargetPortId}};
    return fabric_host(json::array({target}), {bktest::wwn(0x22, 0xA)});
}

const std::string kTargetText = bktest::wwn(0x22, 0xA);

// The returned status and the filled record side by side; the tests compare both, as a failure
// shows in each with its own code.
struct Echo {
    MorixStatus status;
    MORIX_ElsEchoTestResult result;
};
// The defaults are an echo by port name that goes on after an error. The record starts zeroed, so
// a field the call leaves alone reads as 0.
Echo echo(std::int32_t count, std::uint32_t stop_on_error = 0, std::uint32_t type = MORIX_SDMGT_ADDRESSTYPE_PORT) {
    Echo e{};
    e.status = MORIX_DiagnosticsEchoElsTest(device(kPort), kTargetText.c_str(), count, stop_on_error, type, &e.result);
    return e;
}

// Runs the body on a started echo host with an empty request record and no hook left behind.
void on_echo_host(const std::function<void()>& body) {
    on_started_host(echo_host(), [&] {
        // Drops whatever the start of the host sent; otherwise the counts and the hook's n would
        // not start from the body's own requests.
        take_sent();
        body();
        // The hooks are lambdas of the running test. A failed ASSERT in the body returns from the
        // body alone, so this line is still reached.
        g_after_send = nullptr;
    });
}

TEST(FcEcho, FrameOfTheFirstEightPatternBytes) {
    on_echo_host([] {
        const Echo e = echo(1);
        EXPECT_EQ(e.status, MORIX_SUCCESS);
        EXPECT_STREQ(e.result.ElsEchoTestMessage, "Success");
        EXPECT_EQ(e.result.FrameSent, 1u);
        EXPECT_EQ(e.result.FrameReceived, 1u);
        // Four more than the 252 bytes sent; the short answer further down shows the same step,
        // 100 bytes reported as 104.
        EXPECT_EQ(e.result.ResponseLength, 256u);
        const std::vector<SentFrame> sent = take_sent();
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<std::uint8_t>& frame = sent[0].request;
        // Four command bytes and 31 repeats of the eight pattern bytes: 4 + 31 * 8 = 252.
        ASSERT_EQ(frame.size(), 252u);
        EXPECT_EQ(sent[0].opcode, 0x10);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<std::uint8_t>{0x10, 0, 0, 0}));
        // The pattern's first two little-endian words: a value, three zeros, a value, three zeros.
        for (std::size_t at = 4; at < frame.size(); ++at) EXPECT_EQ(frame[at], frame[4 + (at - 4) % 8]) << at;
        // Bytes 4 and 8 carry the two drawn values and are not compared with a constant, as they
        // change with the draw.
        for (const std::size_t zero : {5, 6, 7, 9, 10, 11}) EXPECT_EQ(frame[zero], 0) << zero;
    });
}

// Each address type sends one request, also the types answered with an invalid argument, so the
// sent address can be checked for all of them.
TEST(FcEcho, AddressTypes) {
    struct Case {
        std::uint32_t type;
        std::uint16_t sent_type;
        MorixStatus expected;
    };
    // The last row has a bit above the low half: 0x10002 cut to 16 bits is 2, which must act as
    // the port type.
    const Case cases[] = {
        {MORIX_SDMGT_ADDRESSTYPE_NODE, SD_ADDRESS_TYPE_NODE_WWN, MORIX_STATUS_INVALID_ARGUMENT},
        {MORIX_SDMGT_ADDRESSTYPE_PORT, SD_ADDRESS_TYPE_PORT_WWN, MORIX_SUCCESS},
        {MORIX_SDMGT_ADDRESSTYPE_FABRIC, SD_ADDRESS_TYPE_PORT_ID, MORIX_SUCCESS},
        {7, 0, MORIX_STATUS_INVALID_ARGUMENT},
        {0x10002, SD_ADDRESS_TYPE_PORT_WWN, MORIX_SUCCESS},  // the low 16 bits
    };
    on_echo_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            EXPECT_EQ(echo(1, 0, c.type).status, c.expected);
            const std::vector<SentFrame> sent = take_sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].address.AddressType, c.sent_type);
            // The target's name is passed here too, yet the frame goes to FF FF FD, the well-known
            // address of the fabric controller.
            if (c.type == MORIX_SDMGT_ADDRESSTYPE_FABRIC) {
                const std::uint8_t* id = sent[0].address.AddressUsing.PortID;
                EXPECT_EQ((std::vector<std::uint8_t>{id[0], id[1], id[2]}), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFD}));
            }
        }
    });
}

// Three runs on one host: no frames, a failed driver call with stop-on-error set, and a reject
// from the target. They end in different codes because the failure arises at a different place.
TEST(FcEcho, CountsStopOnErrorAndRejects) {
    on_echo_host([] {
        Echo e = echo(0);
        EXPECT_EQ(e.status, MORIX_SUCCESS);
        EXPECT_TRUE(take_sent().empty()) << "count 0 sends nothing";
        // Callback 32 is the one the CT test below names kCbPassThrough; here it carries the ELS
        // request.
        bksim::inject_status(kPort, 32, 6, 1);
        e = echo(3, 1);
        // Three frames were asked for, and stop-on-error ends the run after the failed first one.
        // The failed frame still counts as sent.
        EXPECT_EQ(e.result.FrameSent, 1u);
        // The record's own status says the echo failed, while the value returned further down is
        // the mapped code of the driver's answer.
        EXPECT_EQ(e.result.Status, MORIX_STATUS_ECHO_FAILED);
        EXPECT_STREQ(e.result.ElsEchoTestMessage, "ECHO ELS test Failed !!");
        EXPECT_EQ(e.status, MORIX_STATUS_INVALID_ARGUMENT) << "the first iteration's mapped code";
        EXPECT_EQ(g_DiagState.load(), 3);
        take_sent();
        // 0x10 is the echo's opcode, as the first test shows, so the reject meets the next echo to
        // this target.
        bksim::script_els_reject(kPort, kTargetPortId, 0x10, 0x0B, 0, 0, 1);
        EXPECT_EQ(echo(1).status, MORIX_STATUS_ELS_REJECTED);
    });
}

TEST(FcEcho, ElapsedTimeFromTheSteadyClock) {
    on_echo_host([] {
        // Time moves inside the wrapped send, between the API's two clock readings, so the 37 ms
        // fall into the measured interval. An exact 37 also shows that no real time gets in.
        g_after_send = [](std::size_t, std::uint8_t*, SD_UINT32*) {
            brenik::timeseam::advance(std::chrono::milliseconds(37));
        };
        EXPECT_EQ(echo(1).result.ElapsedTime, 37u);
    });
}

// A short answer, and one of the full length with a byte changed.
TEST(FcEcho, AnswersThatAreNotTheFrame) {
    // The change is installed as the send hook; message and length are what the record must then
    // hold.
    struct Case {
        const char* name;
        std::function<void(std::size_t, std::uint8_t*, SD_UINT32*)> change;
        const char* message;
        std::uint32_t length;
    };
    // The first row alters the size and leaves the bytes, the second flips one bit and leaves the
    // size, so each of the two messages comes from its own comparison.
    const Case cases[] = {
        {"short", [](std::size_t, std::uint8_t*, SD_UINT32* size) { *size = 100; },
         "Response Data return Size Mismatched !!", 104},
        {"one byte changed", [](std::size_t, std::uint8_t* answer, SD_UINT32*) { answer[100] ^= 0x01; },
         "Response Data Mismatched !!", 256},
    };
    on_echo_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_after_send = c.change;
            const Echo e = echo(1);
            // Both kinds of wrong answer give the same code in the return value and the record;
            // the message tells them apart.
            EXPECT_EQ(e.status, MORIX_STATUS_ECHO_MISMATCH);
            EXPECT_EQ(e.result.ReturnCode, MORIX_STATUS_ECHO_MISMATCH);
            EXPECT_EQ(e.result.ElsEchoTestStatus, 197);
            EXPECT_EQ(e.result.Status, MORIX_STATUS_ECHO_MISMATCH);
            EXPECT_STREQ(e.result.ElsEchoTestMessage, c.message);
            // An answer that does not match still counts as received.
            EXPECT_EQ(e.result.FrameReceived, 1u);
            EXPECT_EQ(e.result.ResponseLength, c.length);
        }
        // With the hook gone the same host must echo cleanly, which shows that the mismatches came
        // from the hook and left nothing behind.
        g_after_send = nullptr;
        EXPECT_EQ(echo(1).status, MORIX_SUCCESS) << "an intact echo";
    });
}

// The echo's frame drawn ahead: the pattern is drawn from the clock's
// second and the process, which stand still here.
std::vector<std::uint8_t> next_echo_frame() {
    // Eight words are handed over for the pattern, of which the frame uses the first two.
    std::uint32_t words[8] = {};
    GenerateRandomPattern(words);
    std::vector<std::uint8_t> frame{0x10, 0, 0, 0};
    // Lays out words 0 and 1 low byte first: i = 5 takes words[1] >> 8. From 4 bytes, steps of
    // eight reach 252 exactly, so the frame is not overrun.
    while (frame.size() < 252)
        for (std::size_t i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4))));
    return frame;
}

// The adapter's answer as the driver gives it: the frame as sent, and the
// frame with one byte changed.
TEST(FcEcho, DriverAnswerJudgedByItsBytes) {
    on_echo_host([] {
        // Drawn before the echo and scripted as the answer. That works only while clock and
        // process stand still between this draw and the API's own.
        std::vector<std::uint8_t> frame = next_echo_frame();
        bksim::script_els_answer(kPort, kTargetPortId, 0x10, frame, 1);
        Echo e = echo(1);
        // An ASSERT, because without an equal frame the comparisons after it would say nothing
        // about the API.
        ASSERT_EQ(take_sent().at(0).request, frame) << "the frame drawn ahead";
        EXPECT_EQ(e.status, MORIX_SUCCESS);
        EXPECT_STREQ(e.result.ElsEchoTestMessage, "Success");
        // One flipped bit in the pattern part. The second echo sends the same frame again, so this
        // bit is the sole difference between request and answer.
        frame[77] ^= 0x20;
        bksim::script_els_answer(kPort, kTargetPortId, 0x10, frame, 1);
        e = echo(1);
        EXPECT_EQ(e.status, MORIX_STATUS_ECHO_MISMATCH);
        EXPECT_EQ(e.result.ElsEchoTestStatus, 197);
        EXPECT_EQ(e.result.Status, MORIX_STATUS_ECHO_MISMATCH);
        EXPECT_STREQ(e.result.ElsEchoTestMessage, "Response Data Mismatched !!");
    });
}

TEST(FcEcho, NegativeCountAbortedFromAnotherThread) {
    on_echo_host([] {
        // A count of -1 has no end of its own. The abort comes from a second thread while the
        // fifth frame is being sent, and the join makes sure it has taken effect before that send
        // returns.
        g_after_send = [](std::size_t n, std::uint8_t*, SD_UINT32*) {
            if (n == 5) std::thread([] { MORIX_AbortDiagTest(nullptr, 1); }).join();
        };
        const Echo e = echo(-1);
        // The loop sees the abort before a sixth frame, and an aborted run without an error
        // reports success.
        EXPECT_EQ(e.result.FrameSent, 5u);
        EXPECT_EQ(e.status, MORIX_SUCCESS);
    });
}

// The request is compared byte for byte. Unlike the echo frame it does not begin with its opcode,
// which travels beside it as 0x18.
TEST(FcRdp, RequestBytesAndStatus) {
    on_echo_host([] {
        std::array<std::uint8_t, 508> answer{};
        // Goes in as the room in the buffer; the call receives its address and may change it.
        std::uint32_t size = answer.size();
        EXPECT_EQ(MORIX_DiagnosticsRDPTest(device(kPort), answer.data(), &size), SD_ERR_NONE);
        const std::vector<SentFrame> sent = take_sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, 0x18);
        EXPECT_EQ(sent[0].address.AddressType, SD_ADDRESS_TYPE_PORT_ID);
        // Read as big-endian words: the first, 12, is the number of bytes after it, and the third,
        // 4, the number of bytes after that one.
        EXPECT_EQ(sent[0].request, (std::vector<std::uint8_t>{0, 0, 0, 0x0C, 0, 0, 0, 0x03, 0, 0, 0, 0x04, 0, 0x01,
                                                              0x01, 0x00}));
        // A device that names no port is refused before a request can be built.
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_DiagnosticsRDPTest(&none, answer.data(), &size), MORIX_STATUS_NO_DEVICE_RECORD);
    });
}

// The answers of the FC ping: success, a text that is no port name, a well-formed name that no
// target has, and a device that names no port.
TEST(FcPing, Map) {
    on_echo_host([] {
        std::array<char, 256> message{};
        std::uint32_t elapsed = 0;
        EXPECT_EQ(MORIX_DiagnosticsFCPingTest(device(kPort), kTargetText.c_str(), 2, 0, &elapsed, message.data(),
                                              message.size()),
                  MORIX_SUCCESS);
        EXPECT_EQ(MORIX_DiagnosticsFCPingTest(device(kPort), "nonsense", 1, 0, &elapsed, message.data(),
                                              message.size()),
                  MORIX_STATUS_INVALID_ARGUMENT);
        // The name differs from the target's in its last argument, 0xB for 0xA, so it parses and
        // then finds nothing.
        EXPECT_EQ(MORIX_DiagnosticsFCPingTest(device(kPort), bktest::wwn(0x22, 0xB).c_str(), 1, 0, &elapsed,
                                              message.data(), message.size()),
                  MORIX_STATUS_PING_NO_LUN)
            << "no such target";
        // The run that found no target still moved the state to 3.
        EXPECT_EQ(g_DiagState.load(), 3);
        // A copy that names no port: 2, with nothing sent.
        MORIX_SDMDevice none = unknown_device();
        // Zeroed here so that the frame count checked at the end shows whether the refused echo
        // wrote to it.
        MORIX_ElsEchoTestResult untouched{};
        // The journal spans the three refused calls, so a single driver call from one of them
        // would show.
        bksim::start_journal();
        EXPECT_EQ(MORIX_DiagnosticsFCPingTest(&none, kTargetText.c_str(), 1, 0, &elapsed, message.data(),
                                              message.size()),
                  MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_DiagnosticsCTCommand(&none, kTargetText.c_str(), 1, 0, &elapsed, message.data(),
                                             message.size(), 1),
                  MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_DiagnosticsEchoElsTest(&none, kTargetText.c_str(), 1, 0, 2, &untouched),
                  MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(bksim::stop_journal().empty());
        EXPECT_EQ(untouched.FrameSent, 0u);
    });
}

// The CT ping through the SNIA library: one request per count to the
// target behind the switch.
TEST(FcCt, PingThroughTheSniaLibrary) {
    // The driver callback that carries the CT request, counted in the journal below.
    constexpr std::uint64_t kCbPassThrough = 32;
    on_echo_host([] {
        std::array<char, 256> message{};
        std::uint32_t elapsed = 0;
        bksim::start_journal();
        EXPECT_EQ(MORIX_DiagnosticsCTCommand(device(kPort), kTargetText.c_str(), 3, 0, &elapsed, message.data(),
                                             message.size(), 1),
                  MORIX_SUCCESS);
        const std::vector<bksim::JournalEntry> journal = bksim::stop_journal();
        // Counting by callback id leaves out other driver calls the library makes on the way.
        // Three matches belong to the count of 3 passed in.
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const bksim::JournalEntry& e) { return e.callback_id == kCbPassThrough; }),
                  3);
        EXPECT_STREQ(message.data(), "Success");
        EXPECT_EQ(g_DiagState.load(), 3);
    });
}

// The port's chip named by the record's device id: chip types 14, 15 and
// 16 (adapters the simulated host has no FC ports of) give modes 2, 0 and 3.
TEST(FcDefaults, ModeByChipType) {
    // One device id and the loopback type expected for it.
    struct Case {
        std::uint16_t device_id;
        std::uint32_t loopback_type;
    };
    const Case cases[] = {{0x8000, 2}, {0x8001, 0}, {0x8020, 3}};
    on_started_host(adapter_host(0x2261, {kPort}), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device_id);
            // Changes the engine's record and not the tree's copy, which shows that the chip type
            // is taken from the record. One host can then serve the three rows.
            record(kPort).DeviceChipProperty.DeviceID = c.device_id;
            const DiagTestParams params = MORIX_ResetToDefaultSettings(device(kPort), 0);
            EXPECT_EQ(params.LoopbackType, c.loopback_type);
            // The instance is filled in beside the defaults, so the parameters can go straight to
            // a test of that port.
            EXPECT_EQ(params.AdapterInstance, device(kPort)->Instance);
        }
        // No record means no chip type, and the parameters come back zero.
        MORIX_SDMDevice none = unknown_device();
        const DiagTestParams zero = MORIX_ResetToDefaultSettings(&none, 0);
        EXPECT_EQ(zero.LoopbackType + zero.TestCount + zero.DataSize, 0u);
    });
}

// The results belong to the caller until it or the next test frees them:
// a rebuild of the device database in between leaves them alone.
TEST(FcReadWriteBuffer, ListFreedByTheNextTestAndByTheCaller) {
    // Two targets, so a result list has two entries. The calls below share one host because the
    // point is who frees which list.
    on_started_host(apitest::dual_port_host("RW-1", 2, 1), [] {
        DiagTestParams params = MORIX_ResetToDefaultSettings(device(kPort), 1);
        params.TestCount = 1;
        // A value to look for in the engine's global pattern after the run.
        params.DataPattern[0] = 0x5A;
        // This list is not freed here: the next run releases it, so `first` must not be read after
        // that call.
        MORIX_ReadWriteBufferTestResult* first = MORIX_DiagnosticsReadWriteBufferTest(device(kPort), &params);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(CustomizedDataPattern[0], 0x5A);
        MORIX_ReadWriteBufferTestResult* second = MORIX_DiagnosticsReadWriteBufferTest(device(kPort), &params);
        ASSERT_NE(second, nullptr);
        // The engine's pointer is cleared when the list is handed over; were it kept, the caller's
        // free and the next test would release the same entries.
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr) << "the caller's list, not the engine's";
        // Rebuilds the device database while the caller still holds the list; the walk that
        // follows reads it afterwards.
        EXPECT_EQ(apitest::clocked(MORIX_UpdateBackupAdapterList), MORIX_SUCCESS);
        std::size_t entries = 0;
        for (const MORIX_ReadWriteBufferTestResult* e = second; e != nullptr; e = e->Next) ++entries;
        EXPECT_EQ(entries, 2u) << "one per target, read after the rebuild";
        // The caller's release must also make the API forget the list, or the run below would free
        // it again.
        MORIX_FreeRWBufferTestResultList(second);
        EXPECT_NE(MORIX_DiagnosticsReadWriteBufferTest(device(kPort), &params), nullptr)
            << "a test after the caller's free frees nothing twice";
    });
}

// Whether the link status has the FCoE form depends on chip and firmware together, which the four
// rows separate.
TEST(FcLinkStatus, FcoeFormByFirmware) {
    struct Case {
        int device_id;
        const char* firmware;
        bool fcoe;
    };
    // For 0x8432 the form begins between 5.1.9 and 5.2.0. "5.02.1" shows that 02 counts as 2, and
    // the last row that a higher version alone is not enough.
    const Case cases[] = {{0x8432, "5.2.0", true}, {0x8432, "5.1.9", false}, {0x8001, "5.02.1", true},
                          {0x2261, "9.12.1", false}};
    // Each row gets a host of its own, since device id and firmware belong to the host's
    // description.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device_id) + " " + c.firmware);
        on_started_host(adapter_host(c.device_id, {kPort}, json::object(), {{"firmware_version", c.firmware}}), [&] {
            MORIX_LinkStatus* list = MORIX_GetLinkStatus(device(kPort));
            ASSERT_NE(list, nullptr);
            // strnlen bounds the text by the field, which need not hold a terminator when it is
            // full.
            const std::string stamp(list->acReservedStatus, strnlen(list->acReservedStatus, sizeof list->acReservedStatus));
            // An M in the stamp marks the FCoE form; the comparison checks its absence too.
            EXPECT_EQ(stamp.find("M") != std::string::npos, c.fcoe) << stamp;
            MORIX_FreeLinkStatusResultList(list);
        });
    }
}

// ---- Loopback and D-port tests ---------------------------------------------

constexpr std::uint64_t kCbReadFlash = 21;
// Both versions of the callback are counted together in run_dport(), so the tests need not know
// which one the driver was asked through.
constexpr std::uint64_t kCbDport = 62;
constexpr std::uint64_t kCbDportV2 = 79;
constexpr std::uint16_t kDportDevice = 0x2261;  // a 32 Gb family of the D-port test
// Host number of the virtual port, which sits on physical port 1.
constexpr std::uint32_t kDportVirtual = 9;
// The lowest speed value accepted in these rows; 21, one below it, is refused.
constexpr std::uint32_t kSpeedPasses = 22;

// Port 1 with an SFP installed and these boot settings.
json dport_host(const BootSettings& boot = {}, int device_id = kDportDevice, json adapter_extra = json::object()) {
    // `adapter_extra` lets a case change the board, such as its sub-system id, while port and boot
    // settings stay as they are.
    json ports = json::array({bktest::phys_port(kPort, {{"link_state2", 3}})});
    json functions = json::array({bktest::function(0x41, 0, 0, std::move(ports), {{"nvram", boot_nvram(boot)}})});
    return bktest::host(json::array({bktest::adapter("DP1", device_id, std::move(functions), std::move(adapter_extra))}));
}

// The tree's copy of port 1, online at a speed the test takes.
MORIX_SDMDevice dport_copy() {
    // A copy by value: the cases change state and speed on it without touching the tree, which
    // later calls on the same host read again.
    MORIX_SDMDevice copy = *device(kPort);
    copy.DevicePortProperty.PortState = 1;
    copy.DevicePortProperty.PortSpeed = kSpeedPasses;
    return copy;
}

// Turns the mode on for port 1. A failed ASSERT leaves this helper alone, and the caller goes on
// to its own checks.
void enable_dport() { ASSERT_EQ(MORIX_ConfigureAdapterDPortSettings(device(kPort), 1, 0), MORIX_SUCCESS); }

// Looks at the raw bytes, padding included, so a record passes only if its whole storage was
// cleared.
bool all_zero(const DPortTestResult& r) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    return std::all_of(bytes, bytes + sizeof r, [](std::uint8_t b) { return b == 0; });
}

// One D-port run: what it returned, what it wrote and how often it reached the driver.
struct DportRun {
    MorixStatus status;
    DPortTestResult result;
    std::size_t dport_calls;  // the driver's D-port callbacks of both versions
};
// Takes the device by value, so each run has its own copy to pass.
DportRun run_dport(MorixStatus (*test)(MORIX_SDMDevice*, DPortTestResult*), MORIX_SDMDevice copy) {
    DportRun run{};
    // Filled with 0xA5 first: a zero record afterwards can then only come from the call having
    // cleared it.
    std::memset(&run.result, 0xA5, sizeof run.result);
    bksim::start_journal();
    run.status = apitest::clocked([&] { return test(&copy, &run.result); });
    // Stopping the journal hands over its entries, and the count keeps the D-port callbacks apart
    // from flash reads and other traffic.
    for (const bksim::JournalEntry& e : bksim::stop_journal())
        if (e.callback_id == kCbDport || e.callback_id == kCbDportV2) ++run.dport_calls;
    return run;
}

// The preconditions in their order, each refusal with nothing sent and the
// record zero.
TEST(FcDport, PreconditionsInOrder) {
    // The copy is a function because port 1 can be looked up only after the case's host has
    // started.
    struct Case {
        const char* name;
        json host;
        bool enable;
        std::function<MORIX_SDMDevice()> copy;
        MorixStatus expected;
    };
    // A second description with a virtual port added; the plain host of the other rows stays
    // without one.
    json with_virtual = dport_host();
    with_virtual["adapters"][0]["functions"][0]["ports"].push_back(
        bktest::virt_port(kDportVirtual, 1, {{"port_id", 0x010101}}));
    // The engine refuses the D-port mode itself on the mezzanine and the
    // other family; the API's checks come before the mode's.
    const Case cases[] = {
        {"virtual port", with_virtual, true, [] { return virtual_copy(); }, MORIX_STATUS_VIRTUAL_PORT},
        {"mezzanine", dport_host({}, kDportDevice, {{"sub_system_id", 0x0176}}), false, dport_copy,
         MORIX_STATUS_NOT_SUPPORTED},
        {"other family", dport_host({}, 0x2532), false, dport_copy, MORIX_STATUS_NOT_SUPPORTED},
        {"D-port mode off", dport_host(), false, dport_copy, MORIX_STATUS_DPORT_NOT_ENABLED},
        {"port down", dport_host(), true,
         [] {
             MORIX_SDMDevice c = dport_copy();
             c.DevicePortProperty.PortState = 2;
             return c;
         },
         MORIX_STATUS_PORT_DOWN},
        {"speed 21", dport_host(), true,
         [] {
             MORIX_SDMDevice c = dport_copy();
             c.DevicePortProperty.PortSpeed = 21;
             return c;
         },
         MORIX_STATUS_SPEED_NOT_SUPPORTED},
        {"boot from SAN", dport_host({.primary = true}), true, dport_copy, MORIX_STATUS_BOOT_FROM_SAN},
        {"speed 22", dport_host(), true, dport_copy, MORIX_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_started_host(c.host, [&] {
            if (c.enable) enable_dport();
            // Set to 0 so that a refused call can be seen to leave it there, while a finished run
            // leaves 1.
            g_DiagState.store(0);
            const DportRun run = run_dport(MORIX_DiagnosticDPortTestV2, c.copy());
            EXPECT_EQ(run.status, c.expected);
            if (c.expected != MORIX_SUCCESS) {
                EXPECT_TRUE(all_zero(run.result));
                EXPECT_EQ(run.dport_calls, 0u);
                EXPECT_EQ(g_DiagState.load(), 0) << "no test started";
            } else {
                // One callback per run. More than one would mean that the link was taken down
                // again.
                EXPECT_EQ(run.dport_calls, 1u);
                EXPECT_EQ(run.result.Instance, record(kPort).DeviceNumber);
                EXPECT_EQ(g_DiagState.load(), 1) << "the engine's run ended it";
            }
        });
    }
}

TEST(FcDport, ExCountsThePrimaryAndFirstThreeAlternates) {
    struct Case {
        const char* name;
        BootSettings boot;
        MorixStatus expected;
    };
    // Alternate 3 still counts as a boot entry and alternate 4 does not, which places the limit
    // between them.
    const Case cases[] = {
        {"primary", {.primary = true}, MORIX_STATUS_BOOT_FROM_SAN},
        {"alternate 3", {.alternate3 = true}, MORIX_STATUS_BOOT_FROM_SAN},
        {"only alternate 4", {.alternate4 = true}, MORIX_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_started_host(dport_host(c.boot), [&] {
            enable_dport();
            const DportRun run = run_dport(MORIX_DiagnosticDPortTestEX, dport_copy());
            EXPECT_EQ(run.status, c.expected);
            // Ties the driver call to the outcome in both directions: a refusal sends nothing and
            // a success must have sent something.
            EXPECT_EQ(run.dport_calls != 0, c.expected == MORIX_SUCCESS);
        });
    }
}

// A boot query that fails is no "no boot": the test that takes the link
// down does not run.
TEST(FcDport, FailedBootQueryRunsNoTest) {
    on_started_host(dport_host(), [] {
        enable_dport();
        // On this adapter the boot settings are read through the flash callback, so this makes the
        // boot query fail and leaves the D-port callback alone.
        bksim::inject_status(kPort, kCbReadFlash, 0x20000075);
        const DportRun v2 = run_dport(MORIX_DiagnosticDPortTestV2, dport_copy());
        EXPECT_EQ(v2.status, MORIX_STATUS_CORE_FAILED);
        EXPECT_EQ(v2.dport_calls, 0u);
        EXPECT_TRUE(all_zero(v2.result));
        // Injected anew, because the first run's flash read has used up the one before.
        bksim::inject_status(kPort, kCbReadFlash, 0x20000075);
        const DportRun ex = run_dport(MORIX_DiagnosticDPortTestEX, dport_copy());
        // The two versions report the same failure with different codes, so a caller cannot
        // compare them with each other.
        EXPECT_EQ(ex.status, MORIX_STATUS_FAILED);
        EXPECT_EQ(ex.dport_calls, 0u);
    });
}

// A copy that names no port: nothing set, nothing tested, and no success.
TEST(FcDport, UnknownPortAndTheMode) {
    on_started_host(dport_host(), [] {
        MORIX_SDMDevice none = unknown_device();
        // All ones stands for "no answer" here, distinct from 0 and 1, the two settings read
        // further down.
        EXPECT_EQ(MORIX_CheckAdapterDPortOption(&none), 0xFFFFFFFFu);
        bksim::start_journal();
        EXPECT_EQ(MORIX_ConfigureAdapterDPortSettings(&none, 1, 0), MORIX_STATUS_INVALID_ARGUMENT);
        // Repeated with the last argument 1, as both forms of the call must refuse before they
        // reach the driver.
        EXPECT_EQ(MORIX_ConfigureAdapterDPortSettings(&none, 1, 1), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(bksim::stop_journal().empty());
        // The two later versions share a signature and are run in turn on the same unknown device.
        for (auto* test : {MORIX_DiagnosticDPortTestV2, MORIX_DiagnosticDPortTestEX}) {
            const DportRun run = run_dport(test, none);
            EXPECT_EQ(run.status, MORIX_STATUS_INVALID_ARGUMENT);
            EXPECT_TRUE(all_zero(run.result));
            EXPECT_EQ(run.dport_calls, 0u);
        }
        // The first version returns its record by value and has no status, so a zero record is the
        // sign that nothing ran.
        DPortTestResult work{};
        EXPECT_TRUE(all_zero(MORIX_DiagnosticDPortTest(&none, &work)));

        EXPECT_EQ(MORIX_CheckAdapterDPortOption(device(kPort)), 0u);
        // 0x101 cut to its low byte is 1, so this turns the mode on; the next read proves it.
        EXPECT_EQ(MORIX_ConfigureAdapterDPortSettings(device(kPort), 0x101, 0), MORIX_SUCCESS) << "its low byte, 1";
        EXPECT_EQ(MORIX_CheckAdapterDPortOption(device(kPort)), 1u);
        // Switches the mode off through the other form of the call, and the read after it must
        // give 0 again.
        EXPECT_EQ(MORIX_ConfigureAdapterDPortSettings(device(kPort), 0, 1), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_CheckAdapterDPortOption(device(kPort)), 0u);
    });
}

// The first version runs without preconditions and hands back the
// engine's record whole.
TEST(FcDport, FirstVersionByValue) {
    on_started_host(dport_host(), [] {
        g_DiagState.store(0);
        DPortTestResult work{};
        const DPortTestResult result =
            apitest::clocked([&] { return MORIX_DiagnosticDPortTest(device(kPort), &work); });
        // Compared as raw memory: the returned value and the caller's work record must agree in
        // every byte.
        EXPECT_EQ(std::memcmp(&result, &work, sizeof result), 0);
        EXPECT_EQ(result.Instance, record(kPort).DeviceNumber);
        // Port name and device number come from the engine's record of port 1, so the result can
        // be matched to its port.
        EXPECT_EQ(std::memcmp(result.PortWWN, record(kPort).DevicePortProperty.WWN, 8), 0);
        EXPECT_NE(result.StartTime[0], '\0');
        EXPECT_EQ(g_DiagState.load(), 1) << "the engine's run ended it";
    });
}

// The custom pattern reaches the engine: its result names the pattern the
// pass ran with.
TEST(FcLoopback, CustomPatternAndTheWholeRecord) {
    on_started_host(dport_host(), [] {
        // Starts from the chip's defaults and changes just the three things this test is about:
        // kind, count and pattern.
        DiagTestParams params = MORIX_ResetToDefaultSettings(device(kPort), 0);
        // Kind 4 makes the engine take the caller's bytes, as the result's kind and pattern
        // confirm.
        params.PatternKind = 4;
        params.TestCount = 1;
        const std::uint8_t pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        std::memcpy(params.DataPattern, pattern, sizeof pattern);
        g_DiagState.store(0);
        const LoopbackTestResult result =
            apitest::clocked([&] { return MORIX_DiagnosticsLoopBackTest(device(kPort), &params); });
        // The pattern travels through this global, which the API has to fill before the engine's
        // run.
        EXPECT_EQ(std::memcmp(CustomizedDataPattern, pattern, sizeof pattern), 0);
        ASSERT_NE(gDiagLoopbackTestResult, nullptr);
        // The API returns a copy of the engine's record, so the caller's value does not depend on
        // how long the engine keeps its own.
        EXPECT_EQ(std::memcmp(&result, gDiagLoopbackTestResult, sizeof result), 0) << "the engine's record, whole";
        EXPECT_EQ(result.PatternKind, 4u);
        EXPECT_EQ(std::memcmp(result.DataPattern, pattern, sizeof pattern), 0);
        EXPECT_EQ(result.TestResult, 1u) << result.Message;
        // A loopback run leaves the state at 2, where the D-port runs above leave it at 1.
        EXPECT_EQ(g_DiagState.load(), 2);

        MORIX_SDMDevice none = unknown_device();
        const LoopbackTestResult nothing = MORIX_DiagnosticsLoopBackTest(&none, &params);
        // The record for an unknown port is compared as bytes, so that no field is left with stray
        // contents.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&nothing);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof nothing, [](std::uint8_t b) { return b == 0; }));
    });
}

}  // namespace
