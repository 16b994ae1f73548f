// Any answers of a target and of the driver through the target-directed
// tests, on a simulated port with one SCSI target: ELS ECHO answers (or
// rejects) against requests of any data size and pattern, READ BUFFER data
// and the sense bytes of both buffer commands through the read/write buffer
// test (with link counters that step and an abort at any command), beacon
// state words and refusals through the port beacon functions, and any names
// and values through the echo table, the target beacon options and the
// target list's value texts. Each run is checked against what was answered.
//
// Input: operations, each an operation byte (modulo 4) and its fields:
//   0 an echo test: flags (bit 0 node name, bit 1 reject instead of answer,
//     bit 2 display, bit 3 custom pattern kind), a signed 16-bit data size,
//     eight pattern bytes, the frames answered by the script, the reject's
//     reason, then a 16-bit length (modulo 600) and the answer's bytes;
//   1 a read/write buffer test: flags (bit 0 WRITE BUFFER scripted, bit 1
//     READ BUFFER scripted, bit 2 abort, bit 3 target excluded by port id),
//     cycles, a 32-bit data size, the pattern kind, eight pattern bytes, the
//     InvalidCRC step per command, the command the abort comes at, then the
//     WRITE and READ BUFFER replies (driver status choice, SCSI status,
//     sense bytes; READ also its data, length 255 for none);
//   2 a beacon function (byte modulo 4: read, switch, console toggle,
//     display), the state word (a choice byte: on, off, not supported or the
//     32-bit word that follows), the switch's request (the same), a refusal
//     choice (none, the first call, the second);
//   3 options (byte modulo 3): the echo table (a name and a value), the
//     target beacon options (a name, a value with a 16-bit length, the row,
//     32-bit value and message size of a value check) or a target list entry
//     (flags, bit 0 an unknown target; its value text; its index); texts are
//     a length byte and the bytes.
// Each input starts from the same state: every list freed, the tables, the
// records' flags and states and the simulator's scripts as at the start.
#include "morix/api_services.h"
#include "morix/diagelsecho.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/diagrwbuffer.h"
#include "morix/flashadapterled.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/targetbeacon.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"
#include "target_discovery.h"

#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;
using fuzz_input::terminated;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSerial[] = "FZT";
constexpr std::uint64_t kHost = 1;
constexpr bksim::Wwn kTargetWwpn{0x50, 0, 0, 0x1e, 0x6b, 0, 0, 1};
constexpr bksim::Wwn kTargetWwnn{0x40, 0, 0, 0x1e, 0x6b, 0, 0, 1};
constexpr bksim::Wwn kUnknownWwpn{0x50, 0, 0, 0x1e, 0x6b, 0, 0, 9};
constexpr std::uint32_t kTargetPortId = 0x020201;
constexpr std::array<std::uint8_t, 3> kTargetPortIdBytes{0x02, 0x02, 0x01};

constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint64_t kCbBeacon = 42;
constexpr std::uint8_t kEchoOpcode = 0x10;
constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kReadBuffer = 0x3C;

// One adapter of no particular family (the shared one-port adapter is a
// mezzanine card, whose port has no beacon) with one FC port and its target.
std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZT", "model": "BK-FZT", "device_id": "0x2261", "functions": [
      {"bus": 1, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010101", "interface_type": 1,
         "remote_ports": [{"kind": "scsi_target", "wwnn": "40:00:00:1e:6b:00:00:01",
                           "wwpn": "50:00:00:1e:6b:00:00:01", "port_id": "0x020201", "luns": [0]}]}]}]}]})";
}

std::array<std::uint8_t, 8> eight(Reader& in) {
    std::array<std::uint8_t, 8> out{};
    const auto bytes = in.take(out.size());
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// A text as a C caller hands it: a length byte (modulo `limit`) and the
// bytes, up to the first NUL.
std::string c_text(const Bytes& bytes) {
    const std::string raw(bytes.begin(), bytes.end());
    return raw.c_str();
}
std::string text(Reader& in, std::size_t limit = 48) { return c_text(in.take(read_u8(in) % limit)); }
// The same with a 16-bit length.
std::string long_text(Reader& in, std::size_t limit) { return c_text(in.take(read_u16(in) % limit)); }

// The library's comparison of names: same length, letters in either case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int32_t leading_decimal(const std::string& value) {
    return static_cast<int32_t>(std::clamp<long>(std::strtol(value.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

// ---- What every input starts from ------------------------------------------------

SDMDevice* g_device = nullptr;
SDMTarget* g_target = nullptr;

struct Saved {
    std::array<UserDiagParamRow, DIAG_PARAM_ROWS> echo_table;
    std::array<UserTargetBeaconEntry, TARGET_BEACON_ROWS> beacon_options;
    std::array<std::uint8_t, 8> custom_pattern;
    std::uint32_t ability_flags;
    std::uint32_t target_beacon;
    std::uint32_t device_beacon;
};
Saved g_saved;

// What the console showed since the last clear, by sink.
std::vector<std::string> g_printed;
std::vector<std::string> g_diagnostics_printed;
void capture(int sink, const char* line) {
    (sink == ZEFX_SINK_DIAGNOSTICS ? g_diagnostics_printed : g_printed).emplace_back(line);
}

void save_state() {
    std::copy_n(UserDiagnosticsElsEchoParam, DIAG_PARAM_ROWS, g_saved.echo_table.begin());
    std::copy_n(UserTargetBeaconTable, TARGET_BEACON_ROWS, g_saved.beacon_options.begin());
    std::copy_n(CustomizedDataPattern, 8, g_saved.custom_pattern.begin());
    g_saved.ability_flags = g_target->TargetAbilityFlags;
    g_saved.target_beacon = g_target->TargetBeaconState;
    g_saved.device_beacon = g_device->DeviceBeaconState;
}

void restore_state() {
    g_DiagState.store(0);
    g_bDiagErr = 0;
    g_iDiagResult = 0;
    g_iDiagTotalErrors = 0;
    bksim::clear_injections();
    bksim::set_remote_counter_step(kHost, kTargetWwpn, "InvalidCRCCount", 0);
    FreeDiagnosticsElsEchoPingTestResultList();
    DeleteReadWriteBufferTestResultList();
    FreeBeaconTargetList();
    std::copy(g_saved.echo_table.begin(), g_saved.echo_table.end(), UserDiagnosticsElsEchoParam);
    std::copy(g_saved.beacon_options.begin(), g_saved.beacon_options.end(), UserTargetBeaconTable);
    std::copy(g_saved.custom_pattern.begin(), g_saved.custom_pattern.end(), CustomizedDataPattern);
    g_target->TargetAbilityFlags = g_saved.ability_flags;
    g_target->TargetBeaconState = g_saved.target_beacon;
    g_device->DeviceBeaconState = g_saved.device_beacon;
    g_printed.clear();
    g_diagnostics_printed.clear();
}

// The driver calls of `callback_id` that `body` made.
template <class Body>
std::vector<bksim::JournalEntry> calls_of(std::uint64_t callback_id, Body body) {
    bksim::start_journal();
    body();
    std::vector<bksim::JournalEntry> calls;
    for (bksim::JournalEntry& e : bksim::stop_journal())
        if (e.callback_id == callback_id) calls.push_back(std::move(e));
    return calls;
}

// ---- ELS echo ----------------------------------------------------------------------

constexpr std::int32_t kEchoFramePayload = 252;

struct EchoRun {
    bool node_name;
    bool reject;
    std::size_t scripted;  // frames the script answers, from the first
    Bytes answer;
    std::size_t payload;
    std::size_t frames;
    Bytes request;
    std::array<std::uint8_t, 8> pattern;
};

// The frame a test sends: the ECHO command word, then pattern byte i mod 8
// at every byte i.
Bytes echo_request(std::size_t size, const std::array<std::uint8_t, 8>& pattern) {
    Bytes request(size);
    for (std::size_t i = 0; i < size; ++i) request[i] = i == 0 ? kEchoOpcode : i < 4 ? 0 : pattern[i % 8];
    return request;
}

// The status frame `sequence` (from 1) must end with.
std::uint32_t expected_echo_status(const EchoRun& run, std::size_t sequence) {
    // No data, or a destination the pass-through does not address by node
    // name: nothing is sent.
    if (run.payload == 0 || run.node_name) return MORIX_ECHO_SEND_FAILED;
    if (sequence > run.scripted) return 0;  // the target echoes the frame
    if (run.reject) return MORIX_ECHO_SEND_FAILED;
    Bytes answered(run.answer.begin(),
                   run.answer.begin() + static_cast<std::ptrdiff_t>(std::min(run.answer.size(), run.payload)));
    answered.resize(run.payload, 0);
    return answered == run.request ? 0 : MORIX_ECHO_BAD_ANSWER;
}

const char* echo_message(std::uint32_t status) {
    switch (status) {
    case 0: return "Success";
    case MORIX_ECHO_BAD_ANSWER: return "Error ";
    default: return "Failed";
    }
}

void check_echo_frame(const ElsEchoPingResultEntry& entry, const EchoRun& run, std::size_t sequence,
                      std::int32_t size) {
    const std::uint32_t status = expected_echo_status(run, sequence);
    FUZZ_REQUIRE(entry.Status == status);
    FUZZ_REQUIRE(terminated(entry.Message, sizeof entry.Message));
    FUZZ_REQUIRE(std::string_view(entry.Message) == echo_message(status));
    FUZZ_REQUIRE(entry.Sequence == sequence);
    FUZZ_REQUIRE(entry.FramesSent == 1);
    FUZZ_REQUIRE(entry.FramesReceived == (status == MORIX_ECHO_SEND_FAILED ? 0u : 1u));
    if (status != MORIX_ECHO_SEND_FAILED) FUZZ_REQUIRE(entry.ResponseLength == run.payload + 4);
    FUZZ_REQUIRE(entry.DataSize == static_cast<std::uint32_t>(size));
    FUZZ_REQUIRE(std::memcmp(entry.PortName, kTargetWwpn.data(), 8) == 0);
    FUZZ_REQUIRE(std::memcmp(entry.Payload, run.pattern.data(), 8) == 0);
    // The frame's time is the seam's clock, which nobody moves here.
    FUZZ_REQUIRE(entry.ResponseTime == 0.0F);
}

// The display counts every frame that did not come back as sent.
void check_echo_display(const ElsEchoPingResultEntry* head, std::size_t frames, int32_t failed) {
    g_printed.clear();
    g_diagnostics_printed.clear();
    g_iDiagTotalErrors = 0;
    PrintDiagnosticsElsEchoPingTestResult(g_device, head);
    FUZZ_REQUIRE(g_iDiagTotalErrors == failed);
    FUZZ_REQUIRE(g_iDiagResult == (failed > 0 ? MORIX_DIAG_TEST_ERROR : 0));
    FUZZ_REQUIRE(g_printed.size() == 4);
    FUZZ_REQUIRE(g_diagnostics_printed.size() == frames);
    std::size_t i = 0;
    for (const ElsEchoPingResultEntry* e = head; e != nullptr; e = e->Next, ++i) {
        std::string message = echo_message(e->Status);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        const std::string& line = g_diagnostics_printed[i];
        FUZZ_REQUIRE(line.size() > message.size() &&
                     line.compare(line.size() - message.size() - 1, message.size(), message) == 0);
    }
}

void echo_test(Reader& in) {
    const std::uint8_t flags = read_u8(in);
    const auto size = static_cast<std::int16_t>(read_u16(in));
    const std::array<std::uint8_t, 8> given = eight(in);
    EchoRun run{};
    run.node_name = (flags & 1) != 0;
    run.reject = (flags & 2) != 0;
    run.scripted = read_u8(in);
    const std::uint8_t reason = read_u8(in);
    run.answer = in.take(read_u16(in) % 600);

    DiagTestParams params{};
    params.DataSize = size;
    params.PatternKind = (flags & 8) != 0 ? 4 : 5;
    std::copy(given.begin(), given.end(), params.DataPattern);
    for (std::size_t i = 0; i < 8; ++i) CustomizedDataPattern[i] = static_cast<std::uint8_t>(given[i] ^ 0x5A);
    std::copy(kTargetWwpn.begin(), kTargetWwpn.end(), params.DestinationPortWWN);
    params.NodeNameFlag = run.node_name ? 1 : 0;
    if (params.PatternKind == 4)
        std::copy_n(CustomizedDataPattern, 8, run.pattern.begin());
    else
        run.pattern = given;
    run.payload = static_cast<std::size_t>(std::clamp<std::int32_t>(size, 0, kEchoFramePayload));
    run.frames =
        std::max<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(size, 0)) / kEchoFramePayload, 1);
    run.request = echo_request(run.payload, run.pattern);

    if (run.scripted != 0) {
        if (run.reject)
            bksim::script_els_reject(kHost, kTargetPortId, kEchoOpcode, reason, 0, 0, static_cast<int>(run.scripted));
        else
            bksim::script_els_answer(kHost, kTargetPortId, kEchoOpcode, run.answer, static_cast<int>(run.scripted));
    }
    g_bDiagErr = 0;
    const ElsEchoPingResultEntry* head = DiagnosticsElsEchoPingTest(g_device, nullptr, &params);
    // Answers the frames did not take must not reach the next test.
    bksim::clear_injections();
    FUZZ_REQUIRE(head == gDiagElsEchoPingResultList);
    std::size_t sequence = 0;
    int32_t failed = 0;
    for (const ElsEchoPingResultEntry* e = head; e != nullptr; e = e->Next) {
        check_echo_frame(*e, run, ++sequence, size);
        if (e->Status != 0) ++failed;
    }
    FUZZ_REQUIRE(sequence == run.frames);
    FUZZ_REQUIRE(g_bDiagErr == (failed > 0 ? 1 : 0));
    if ((flags & 4) != 0) check_echo_display(head, run.frames, failed);
    FreeDiagnosticsElsEchoPingTestResultList();
    FUZZ_REQUIRE(gDiagElsEchoPingResultList == nullptr);
}

// ---- Read/write buffer -------------------------------------------------------------

// Driver statuses a SCSI answer may carry: done, data overrun and underrun
// (both still done), SCSI error (the SCSI status tells), and refusals.
constexpr std::array<std::uint32_t, 9> kDriverStatuses{0, 7, 8, 15, 1, 2, 6, 27, 0x1234};

struct BufferReply {
    bksim::ScsiReply reply;
    bool done;     // the library reports success
    bool illegal;  // CHECK CONDITION with sense key byte 5: not supported
};

BufferReply buffer_reply(Reader& in, bool with_data) {
    BufferReply r;
    r.reply.driver_status = kDriverStatuses[read_u8(in) % kDriverStatuses.size()];
    r.reply.scsi_status = read_u8(in);
    r.reply.sense = in.take(read_u8(in) % 97);
    if (with_data) {
        const std::uint8_t length = read_u8(in);
        if (length != 0xFF) r.reply.data = in.take(length % 150);
    }
    const std::uint32_t d = r.reply.driver_status;
    const bool check_condition = d == 15 && r.reply.scsi_status == 2;
    // A SCSI error whose SCSI status is GOOD reads as done.
    r.done = d == 0 || d == 7 || d == 8 || (d == 15 && r.reply.scsi_status == 0);
    r.illegal = check_condition && r.reply.sense.size() > 2 && r.reply.sense[2] == 5;
    return r;
}

struct RwRun {
    std::uint32_t cycles;
    std::int32_t size;  // as given
    std::uint32_t step;
    std::optional<std::uint32_t> abort_at;  // the SCSI command during which the abort comes
    bool exclude;
    std::optional<BufferReply> write;
    std::optional<BufferReply> read;
};

std::int32_t sent_size(std::int32_t given) {
    if (given > 128) return 128;
    return given < 1 ? 8 : given;
}

// What one target's entry must hold, and the commands it must have taken.
struct RwExpected {
    std::int32_t status;
    std::uint32_t result_code;
    std::size_t commands;
    std::int32_t miscompares;
    std::int32_t crc_increase;
    bool check_counters;
};

RwExpected expected_rw(const RwRun& run, const Bytes& sent, Bytes& read_back) {
    if (run.write && !run.write->done) return {run.write->illegal ? -1 : -14, MORIX_DIAG_TEST_ERROR, 1, 0, 0, false};
    if (run.read && !run.read->done) return {run.read->illegal ? -1 : -13, MORIX_DIAG_TEST_ERROR, 2, 0, 0, false};
    // The abort is seen before the next cycle: the cycle it came in ends.
    std::uint32_t cycles = run.cycles;
    if (run.abort_at) cycles = std::min(cycles, (*run.abort_at + 1) / 2);
    const bool aborted = cycles < run.cycles;
    if (run.read) {
        const Bytes& data = run.read->reply.data.value_or(Bytes{});
        read_back.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), sent.size())));
        read_back.resize(sent.size(), 0);
    } else {
        read_back = sent;
    }
    const auto crc = static_cast<std::int32_t>(run.step * 2 * cycles);
    RwExpected e{0, 0, 2 * cycles, 0, crc, true};
    if (read_back != sent) {
        e.miscompares = static_cast<std::int32_t>(cycles);
        e.status = -7;
        e.result_code = MORIX_DIAG_MISCOMPARE;
    } else if (crc != 0) {
        e.status = -12;
        e.result_code = MORIX_DIAG_TEST_ERROR;
    } else if (aborted) {
        e.result_code = MORIX_DIAG_TEST_ERROR;
    }
    return e;
}

RwRun rw_run(Reader& in, std::uint8_t flags, DiagTestParams& params) {
    RwRun run{};
    run.cycles = 1 + read_u8(in) % 4;
    run.size = static_cast<std::int32_t>(read_u32(in));
    params.TestCount = run.cycles;
    params.DataSize = run.size;
    params.PatternKind = 1 + read_u8(in) % 5;
    const std::array<std::uint8_t, 8> pattern = eight(in);
    std::copy(pattern.begin(), pattern.end(), params.DataPattern);
    run.step = read_u8(in) % 4;
    const std::uint32_t abort_at = 1 + read_u8(in) % 8;
    if ((flags & 4) != 0) run.abort_at = abort_at;
    run.exclude = (flags & 8) != 0;
    if (run.exclude) {
        params.ExclusionMarker = 'D';
        std::copy(kTargetPortIdBytes.begin(), kTargetPortIdBytes.end(), params.ExcludedPortIds[0]);
    }
    BufferReply write = buffer_reply(in, false);
    BufferReply read = buffer_reply(in, true);
    // A scripted WRITE BUFFER leaves the target's buffer as an earlier
    // input left it: its READ BUFFER is scripted too.
    if ((flags & 1) != 0) run.write = std::move(write);
    if ((flags & 3) != 0) run.read = std::move(read);
    return run;
}

void check_rw_entry(const MORIX_ReadWriteBufferTestResult& e, const RwExpected& expected, const Bytes& sent,
                    const Bytes& read_back) {
    FUZZ_REQUIRE(e.Next == nullptr);
    FUZZ_REQUIRE(terminated(e.StatusText, sizeof e.StatusText) && terminated(e.Message, sizeof e.Message));
    FUZZ_REQUIRE(std::memcmp(e.PortName, kTargetWwpn.data(), 8) == 0 &&
                 std::memcmp(e.NodeName, kTargetWwnn.data(), 8) == 0);
    FUZZ_REQUIRE(e.Status == expected.status);
    FUZZ_REQUIRE(e.ResultCode == expected.result_code);
    FUZZ_REQUIRE(e.MisCompareCount == expected.miscompares);
    FUZZ_REQUIRE(std::equal(sent.begin(), sent.end(), e.SentData));
    if (expected.miscompares > 0) {
        FUZZ_REQUIRE(e.MisCompareDataSize == static_cast<std::int32_t>(sent.size()));
        FUZZ_REQUIRE(std::equal(read_back.begin(), read_back.end(), e.ReceivedData));
    }
    if (expected.check_counters) {
        FUZZ_REQUIRE(e.InvalidCRCCount == expected.crc_increase);
        FUZZ_REQUIRE(e.LinkFailureCount == 0 && e.LossOfSyncCount == 0 && e.LossOfSignalCount == 0);
    }
}

// A target that refused the buffer commands is skipped by the next test,
// without a command.
void check_refusal_kept(DiagTestParams params) {
    FUZZ_REQUIRE((g_target->TargetAbilityFlags & morix::inventory::kAbilityListed) == 0);
    DeleteReadWriteBufferTestResultList();
    const MORIX_ReadWriteBufferTestResult* list = nullptr;
    const auto commands = calls_of(kCbScsi, [&] { list = DiagnosticsReadWriteBufferTest(g_device, &params); });
    FUZZ_REQUIRE(commands.empty());
    FUZZ_REQUIRE(list != nullptr && list->Next == nullptr);
    FUZZ_REQUIRE(list->Status == -1 && list->ResultCode == MORIX_DIAG_TEST_ERROR);
}

void rw_test(Reader& in) {
    const std::uint8_t flags = read_u8(in);
    DiagTestParams params{};
    const RwRun run = rw_run(in, flags, params);
    const std::array<std::uint8_t, 8> given = std::to_array(params.DataPattern);
    const std::uint32_t kind = params.PatternKind;

    // A refusal an earlier test of the input met is checked where it was met.
    g_target->TargetAbilityFlags = g_saved.ability_flags;
    bksim::set_remote_counter_step(kHost, kTargetWwpn, "InvalidCRCCount", run.step);
    if (run.write) bksim::script_scsi(kHost, kTargetWwpn, 0, kWriteBuffer, run.write->reply, bksim::kAlways);
    if (run.read) bksim::script_scsi(kHost, kTargetWwpn, 0, kReadBuffer, run.read->reply, bksim::kAlways);
    if (run.abort_at) bksim::on_call(kHost, kCbScsi, static_cast<int>(*run.abort_at), [] { g_DiagState.store(1); });

    const MORIX_ReadWriteBufferTestResult* list = nullptr;
    const auto commands = calls_of(kCbScsi, [&] { list = DiagnosticsReadWriteBufferTest(g_device, &params); });
    g_DiagState.store(0);
    bksim::clear_injections();
    FUZZ_REQUIRE(list == gDiagRWBufferTestResultList);

    // What was sent: the size cut or raised, the pattern repeated.
    FUZZ_REQUIRE(params.DataSize == sent_size(run.size));
    const std::uint8_t* pattern = kind == 4 ? CustomizedDataPattern : given.data();
    FUZZ_REQUIRE(std::equal(pattern, pattern + 8, params.DataPattern));
    Bytes sent(static_cast<std::size_t>(params.DataSize));
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = pattern[i % 8];

    if (run.exclude) {
        FUZZ_REQUIRE(list == nullptr && commands.empty());
        return;
    }
    Bytes read_back;
    const RwExpected expected = expected_rw(run, sent, read_back);
    FUZZ_REQUIRE(commands.size() == expected.commands);
    FUZZ_REQUIRE(list != nullptr);
    check_rw_entry(*list, expected, sent, read_back);
    if (expected.status == -1) check_refusal_kept(params);
    DeleteReadWriteBufferTestResultList();
}

// ---- Port beacon ------------------------------------------------------------------

constexpr std::uint32_t kNotSupported = 0x20000066;
constexpr std::uint32_t kNotRecognised = 0x20000075;
constexpr std::size_t kBeaconStateAt = 8;
constexpr std::size_t kBeaconIsGetAt = 32;

std::uint32_t le32_at(const Bytes& head, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, head.data() + at, sizeof value);
    return value;
}

// A beacon word: on, off, not supported, or any.
std::uint32_t beacon_word(std::uint8_t choice, std::uint32_t any) {
    switch (choice % 4) {
    case 0: return SDM_BEACON_ON;
    case 1: return SDM_BEACON_OFF;
    case 2: return kNotSupported;
    default: return any;
    }
}

std::uint32_t as_read(std::uint32_t word) {
    return word == SDM_BEACON_ON || word == SDM_BEACON_OFF || word == kNotSupported ? word : kNotRecognised;
}

std::uint32_t other_state(std::uint32_t state) { return state == SDM_BEACON_ON ? SDM_BEACON_OFF : SDM_BEACON_ON; }

// The sets among the beacon calls, by the state they asked for.
std::vector<std::uint32_t> sets_among(const std::vector<bksim::JournalEntry>& calls) {
    std::vector<std::uint32_t> sets;
    for (const bksim::JournalEntry& c : calls)
        if (le32_at(c.head, kBeaconIsGetAt) == 0) sets.push_back(le32_at(c.head, kBeaconStateAt));
    return sets;
}

// The driver refuses the beacon call `n` (from 1), when n is not 0. A
// refused call is not served, so it is not in the journal.
void refuse_beacon_call(int n) {
    constexpr std::uint32_t kDriverFailure = 9;
    if (n == 1) bksim::inject_status(kHost, kCbBeacon, kDriverFailure);
    if (n > 1) bksim::on_call(kHost, kCbBeacon, n, [] { bksim::inject_status(kHost, kCbBeacon, kDriverFailure); });
}

void check_read(std::uint32_t word, bool refused) {
    std::uint32_t state = 0;
    std::uint32_t status = 0;
    const auto calls = calls_of(kCbBeacon, [&] { status = GetAdapterBeaconStatus(g_device, &state); });
    FUZZ_REQUIRE(calls.size() == (refused ? 0u : 1u));
    FUZZ_REQUIRE((status != 0) == refused);
    FUZZ_REQUIRE(state == (refused ? kNotRecognised : as_read(word)));
}

void check_switch(std::uint32_t word, std::uint32_t mode, bool get_refused, bool set_refused) {
    const std::uint32_t before = g_device->DeviceBeaconState;
    std::uint32_t result = 0;
    const auto sets = sets_among(calls_of(kCbBeacon, [&] { result = UpdateAdapterBeacon(g_device, mode); }));
    const std::uint32_t current = get_refused ? kNotRecognised : as_read(word);
    if (current != SDM_BEACON_ON && current != SDM_BEACON_OFF) {
        FUZZ_REQUIRE(result == MORIX_BEACON_NOT_SUPPORTED && sets.empty());
    } else if (mode != other_state(current)) {
        FUZZ_REQUIRE(result == 0 && sets.empty());
    } else if (set_refused) {
        FUZZ_REQUIRE(result == MORIX_BEACON_SWITCH_REFUSED && sets.empty());
    } else {
        FUZZ_REQUIRE(result == 0 && sets.size() == 1 && sets[0] == mode);
    }
    FUZZ_REQUIRE(g_device->DeviceBeaconState == (sets.empty() ? before : mode));
}

// The console toggle works from the state the device record holds.
void check_toggle(std::uint32_t stored, bool refused) {
    g_device->DeviceBeaconState = stored;
    g_printed.clear();
    std::uint32_t result = 0;
    const auto sets = sets_among(calls_of(kCbBeacon, [&] { result = SetAdapterBeacon(g_device); }));
    FUZZ_REQUIRE(g_printed.size() == 1 && !g_printed[0].empty() && g_printed[0].back() == '\n');
    if (stored != SDM_BEACON_ON && stored != SDM_BEACON_OFF) {
        FUZZ_REQUIRE(result == MORIX_BEACON_NOT_SUPPORTED && sets.empty());
        FUZZ_REQUIRE(g_device->DeviceBeaconState == stored);
        return;
    }
    if (refused) {
        FUZZ_REQUIRE(result == MORIX_BEACON_SWITCH_REFUSED && sets.empty());
        FUZZ_REQUIRE(g_device->DeviceBeaconState == stored);
    } else {
        FUZZ_REQUIRE(result == 0 && sets.size() == 1 && sets[0] == other_state(stored));
        FUZZ_REQUIRE(g_device->DeviceBeaconState == other_state(stored));
    }
}

void check_display(std::uint32_t stored) {
    g_device->DeviceBeaconState = stored;
    g_printed.clear();
    std::uint32_t result = 0;
    const auto calls = calls_of(kCbBeacon, [&] { result = DisplayBeaconStatusOfSingleHBA(g_device); });
    FUZZ_REQUIRE(calls.empty());
    FUZZ_REQUIRE(g_printed.size() == 1);
    const bool known = stored == SDM_BEACON_ON || stored == SDM_BEACON_OFF;
    FUZZ_REQUIRE(result == (known ? 0u : MORIX_BEACON_NOT_SUPPORTED));
    if (known) {
        const std::string_view shown = stored == SDM_BEACON_ON ? "Beacon: ON\n" : "Beacon: OFF\n";
        FUZZ_REQUIRE(g_printed[0].size() > shown.size() &&
                     g_printed[0].compare(g_printed[0].size() - shown.size(), shown.size(), shown) == 0);
    }
}

void beacon(Reader& in) {
    const std::uint8_t function = read_u8(in) % 4;
    const std::uint8_t choice = read_u8(in);
    const std::uint32_t word = beacon_word(choice, read_u32(in));
    const std::uint8_t mode_choice = read_u8(in);
    const std::uint32_t mode = beacon_word(mode_choice, read_u32(in));
    const std::uint8_t refusal = read_u8(in) % 3;  // none, the first call, the second
    switch (function) {
    case 0:
        bksim::override_field(kHost, kCbBeacon, "State", word, 1);
        refuse_beacon_call(refusal == 1 ? 1 : 0);
        check_read(word, refusal == 1);
        break;
    case 1:
        bksim::override_field(kHost, kCbBeacon, "State", word, 1);
        refuse_beacon_call(refusal);
        check_switch(word, mode, refusal == 1, refusal == 2);
        break;
    case 2:
        refuse_beacon_call(refusal == 0 ? 0 : 1);
        check_toggle(word, refusal != 0);
        break;
    default: check_display(word); break;
    }
    bksim::clear_injections();
}

// ---- Options ----------------------------------------------------------------------

// The echo table's rows by their names: switch, short switch, and the
// table's own name of the last row.
struct EchoNames {
    const char* name;
    const char* alias;
    const char* other;
};
constexpr std::array<EchoNames, DIAG_PARAM_ROWS> kEchoRows{{{"--PayloadPattern", "-P", nullptr},
                                                            {"--PayloadSize", "-L", nullptr},
                                                            {"--Count", "-C", nullptr},
                                                            {"--Interval", "-I", nullptr},
                                                            {"--Error", "-E", nullptr},
                                                            {"--Echo", "-T", "--Type"}}};

int echo_row_of(const std::string& name) {
    for (std::size_t row = 0; row < kEchoRows.size(); ++row) {
        const EchoNames& r = kEchoRows[row];
        if (same_name(name, r.name) || same_name(name, r.alias) || (r.other != nullptr && same_name(name, r.other)))
            return static_cast<int>(row);
    }
    return -1;
}

void echo_options(Reader& in) {
    const std::string name = text(in);
    const std::string value = text(in);
    const int row = echo_row_of(name);
    FUZZ_REQUIRE(ValidateDiagnosticsElsEchoPingParamName(name.c_str()) == row);
    std::array<UserDiagParamRow, DIAG_PARAM_ROWS> before;
    std::copy_n(UserDiagnosticsElsEchoParam, DIAG_PARAM_ROWS, before.begin());
    AddUserDiagnosticsElsEchoPingData(name.c_str(), value.c_str());
    const std::string kept = value.substr(0, DIAG_PARAM_VALUE_SIZE - 1);
    for (int r = 0; r < DIAG_PARAM_ROWS; ++r) {
        const UserDiagParamRow& now = UserDiagnosticsElsEchoParam[r];
        FUZZ_REQUIRE(terminated(now.Value, sizeof now.Value));
        if (r == row)
            FUZZ_REQUIRE(now.Value == kept);
        else
            FUZZ_REQUIRE(std::memcmp(&now, &before[static_cast<std::size_t>(r)], sizeof now) == 0);
    }
    FUZZ_REQUIRE(GetUserDiagnosticsElsEchoParamValue(name.c_str()) == (row < 0 ? -1 : leading_decimal(kept)));
    std::array<char, DIAG_PARAM_VALUE_SIZE + 1> out;
    out.fill('x');
    const int32_t length = GetUserDiagnosticsElsEchoParamStr(name.c_str(), out.data());
    FUZZ_REQUIRE(out[DIAG_PARAM_VALUE_SIZE] == 'x');
    if (row >= 0 && same_name(name, kEchoRows[static_cast<std::size_t>(row)].alias)) {
        FUZZ_REQUIRE(length == static_cast<int32_t>(kept.size()) && kept == out.data());
    } else {
        FUZZ_REQUIRE(length == -1);
    }

    // The test record the table gives.
    DiagTestParams params{};
    UpdateElsEchoTestParameters(g_device, &params, DIAG_KIND_ELS_ECHO);
    const auto table = [](int r) { return leading_decimal(UserDiagnosticsElsEchoParam[r].Value); };
    FUZZ_REQUIRE(params.AdapterInstance == g_device->DeviceNumber);
    FUZZ_REQUIRE(params.DataSize == std::min(table(1), 2048));
    FUZZ_REQUIRE(params.TestCount == static_cast<std::uint32_t>(table(2)));
    FUZZ_REQUIRE(params.Continuous == (params.TestCount == 0 ? 1u : 0u));
    FUZZ_REQUIRE(params.IterationsPerPass == static_cast<std::uint32_t>(table(3)));
    FUZZ_REQUIRE(params.OnErrorAction == static_cast<std::uint32_t>(table(4)));
    FUZZ_REQUIRE(params.LoopbackType == static_cast<std::uint32_t>(table(5)));
    FUZZ_REQUIRE(params.DataIntegrityCheck == (params.LoopbackType == 6 ? 1 : 0));
    FUZZ_REQUIRE(params.PatternKind <= 5);
}

constexpr std::array<std::array<const char*, 2>, TARGET_BEACON_ROWS> kBeaconOptionNames{
    {{"FlashCount", "FC"}, {"SetRate", "SR"}, {"LogFile", "LF"}}};

int beacon_option_row(const std::string& name) {
    for (std::size_t row = 0; row < kBeaconOptionNames.size(); ++row)
        if (same_name(name, kBeaconOptionNames[row][0]) || same_name(name, kBeaconOptionNames[row][1]))
            return static_cast<int>(row);
    return -1;
}

bool value_allowed(int row, std::uint32_t value) {
    switch (row) {
    case 0: return value <= 256;
    case 1: return value >= 5 && value <= 30;
    case 2: return true;
    default: return false;
    }
}

void beacon_options(Reader& in) {
    const std::string name = text(in);
    const std::string value = long_text(in, 400);
    const int checked_row = static_cast<int>(read_u8(in) % 5) - 1;
    const std::uint32_t checked_value = read_u32(in);
    const std::size_t message_size = read_u8(in) % 120;

    const int row = beacon_option_row(name);
    FUZZ_REQUIRE(ValidateTargetBeaconParamName(name.c_str()) == row);

    std::array<char, 121> message;
    message.fill('x');
    const int verdict = ValidateTargetBeaconParamValue(checked_row, checked_value, message.data(), message_size);
    const bool allowed = value_allowed(checked_row, checked_value);
    FUZZ_REQUIRE(verdict == (allowed ? 0 : MORIX_BEACON_INVALID_OPTION_VALUE));
    FUZZ_REQUIRE(message[message_size] == 'x');  // nothing past the size given
    const bool refusal_written = !allowed && (checked_row == 0 || checked_row == 1) && message_size > 0;
    if (refusal_written)
        FUZZ_REQUIRE(terminated(message.data(), message_size));
    else
        FUZZ_REQUIRE(message[0] == 'x');

    std::array<UserTargetBeaconEntry, TARGET_BEACON_ROWS> before;
    std::copy_n(UserTargetBeaconTable, TARGET_BEACON_ROWS, before.begin());
    AddUserDataForTargetBeacon(name.c_str(), value.c_str());
    const std::string kept = value.substr(0, TARGET_BEACON_VALUE_SIZE - 1);
    for (int r = 0; r < TARGET_BEACON_ROWS; ++r) {
        const UserTargetBeaconEntry& now = UserTargetBeaconTable[r];
        const UserTargetBeaconEntry& was = before[static_cast<std::size_t>(r)];
        FUZZ_REQUIRE(terminated(now.Value, sizeof now.Value));
        FUZZ_REQUIRE(std::string_view(now.Name) == was.Name && std::string_view(now.Alias) == was.Alias);
        if (r == row)
            FUZZ_REQUIRE(now.Value == kept);
        else
            FUZZ_REQUIRE(std::string_view(now.Value) == was.Value);
    }
    std::array<char, TARGET_BEACON_VALUE_SIZE + 1> out;
    out.fill('x');
    const int got = GetTargetBeaconUserConfig(name.c_str(), out.data());
    FUZZ_REQUIRE(out[TARGET_BEACON_VALUE_SIZE] == 'x');
    if (row < 0) {
        FUZZ_REQUIRE(got == -1);
    } else {
        FUZZ_REQUIRE(kept == out.data());
        FUZZ_REQUIRE(got == leading_decimal(kept));
    }
}

// Texts that ask a target's beacon on, in either case.
bool asks_for_beacon(const std::string& value) {
    return std::ranges::any_of(std::array<const char*, 4>{"0", "1", "On", "Preset"},
                               [&](const char* word) { return same_name(value, word); });
}

// A value text of the target list through the flags the list sets.
void target_list_value(Reader& in) {
    const std::uint8_t flags = read_u8(in);
    const std::string value = text(in, 24);
    const auto index = read_u16(in);
    const bool listed = (flags & 1) == 0;
    const bksim::Wwn& name = listed ? kTargetWwpn : kUnknownWwpn;
    FreeBeaconTargetList();
    g_target->TargetBeaconState = g_saved.target_beacon;
    FUZZ_REQUIRE(AddTargetToBeaconTargetList(g_device, name.data(), value.c_str(), index, 0) == 0);
    const BeaconTargetEntry* entry = g_BeaconTargetList;
    FUZZ_REQUIRE(entry != nullptr && entry->Next == nullptr && entry->Index == index);
    const std::string kept = value.substr(0, sizeof entry->ValueText - 1);
    FUZZ_REQUIRE(terminated(entry->ValueText, sizeof entry->ValueText) && kept == entry->ValueText);
    FUZZ_REQUIRE(std::memcmp(entry->AdapterPortName, g_device->DevicePortProperty.WWN, 8) == 0);

    g_printed.clear();
    const std::uint32_t result = UpdateTargetBeaconControlFlag(g_device);
    if (!listed) {
        FUZZ_REQUIRE(result == MORIX_BEACON_NO_TARGET_SELECTED && g_printed.size() == 1);
        FUZZ_REQUIRE(g_target->TargetBeaconState == g_saved.target_beacon);
        return;
    }
    FUZZ_REQUIRE(result == 0 && g_printed.empty());
    FUZZ_REQUIRE(g_target->TargetBeaconState == (asks_for_beacon(kept) ? 1u : 0u));
    FUZZ_REQUIRE(std::memcmp(entry->TargetNodeName, kTargetWwnn.data(), 8) == 0);
    FUZZ_REQUIRE(std::memcmp(entry->TargetPortId, kTargetPortIdBytes.data(), 3) == 0);
    std::array<char, TARGET_BEACON_VALUE_SIZE> out{};
    GetTargetBeaconUserConfig("FC", out.data());
    FUZZ_REQUIRE(kept == out.data());
    FUZZ_REQUIRE(GetTargetBeaconUserConfig("SR", out.data()) == 1);
    FUZZ_REQUIRE(StartResetTargetBeacon(g_device) == 0);
    FUZZ_REQUIRE(g_target->TargetBeaconState == 0);
}

void options(Reader& in) {
    switch (read_u8(in) % 3) {
    case 0: echo_options(in); break;
    case 1: beacon_options(in); break;
    default: target_list_value(in); break;
    }
}

// The host is not as the runs count on: nothing could be checked.
void require_setup(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_morix_target_replies: the simulated host has no %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-target-replies-XXXXXX";
    brenik::timeseam::enable_virtual();
    fuzz_sim_host::start(root, fuzz_host());
    g_device = fuzz_sim_host::device_of(kSerial);
    g_target = g_device->DeviceTargetList.Head;
    // The runs count on one present target that takes the buffer commands,
    // on a port whose beacon the driver is asked about.
    require_setup(g_target != nullptr && g_target->Next == nullptr, "single target");
    require_setup((g_target->TargetAgentFlags & 0x2) != 0 && (g_target->TargetFlags & 0x1) != 0, "present target");
    require_setup((g_target->TargetAbilityFlags & morix::inventory::kAbilityListed) != 0,
                  "target that takes the buffer commands");
    require_setup(calls_of(kCbBeacon, [] { GetAdapterBeaconStatus(g_device, nullptr); }).size() == 1,
                  "port beacon the driver is asked about");
    zefxSetCaptureHook(capture);
    save_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    restore_state();
    while (in.left() > 0) {
        switch (read_u8(in) % 4) {
        case 0: echo_test(in); break;
        case 1: rw_test(in); break;
        case 2: beacon(in); break;
        default: options(in); break;
        }
    }
    restore_state();
    return 0;
}
