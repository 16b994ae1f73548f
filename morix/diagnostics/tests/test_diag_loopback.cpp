// One loopback pass over the simulated host: the transmit frames and options
// words the driver receives, the answers with their retries and the result
// record they leave (SD failures are failures of the test; each pass starts
// from a clear record), the memory failures; which loopback types a chip
// supports; the OEM card on which the test is refused.
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/tuvoprefs.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// Runs DiagnosticsLoopBackTest against a simulated host and compares what it sent with frames
// written out byte by byte. Two linker wrappers sit between the engine and its surroundings: one
// copies each transmit frame before passing the request on, the other makes a chosen allocation
// fail. The simulator's call journal gives a second view of the same request, holding only what
// the driver served. Passes share global state (the result record, g_iDiagResult, the random
// switch, the custom pattern, the scripted answers), so on_loopback_host resets part of it and the
// cases set the rest before each pass. The last tests ask the support check and the card check
// directly, without a pass.
constexpr std::uint32_t kPort = 1;
constexpr std::uint64_t kCbLoopback = 38;
constexpr std::uint32_t kDriverBusy = 2;      // the library's 0x20000067
constexpr std::uint32_t kDriverNotFound = 9;  // 0x2000006d
constexpr std::uint32_t kMailboxFailed = 11;  // 0x2000006f
constexpr std::int32_t kEarlierResult = 77;   // g_iDiagResult before a pass

// ---- What reached the library ----------------------------------------------------

// Every loopback request the engine made, with its whole frame (the journal
// keeps only the head of the driver's record).
struct Sent {
    std::uint16_t options;
    std::uint32_t iterations;
    Bytes frame;
};
// Filled by the wrapper before the library sees the request, so it also holds requests that the
// library or an injected status turns away. Tests that count entries depend on it being cleared
// before the pass.
std::vector<Sent> g_sent;

// CoreZMalloc fails for the `fail_nth` allocation of `fail_size` bytes from
// now on (0: never).
std::size_t g_fail_size = 0;
// Counts down to 0 at the failing allocation and so disarms itself. A pass that does not reach
// that allocation leaves it armed, which is why the tests set it back to 0 afterwards.
int g_fail_nth = 0;

}  // namespace

extern "C" {
// With the linker's --wrap option, calls to SDRunDiagLoopbackEx from other objects land in the
// __wrap_ function, and the __real_ name reaches the library. Both need C linkage, because the
// linker matches the plain symbol names.
SDStatusCode __real_SDRunDiagLoopbackEx(int, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32,
                                        SD_UINT32, PLOOPBACKSTATUS);
SDStatusCode __wrap_SDRunDiagLoopbackEx(int device, SD_UINT16 port, SD_UINT16 options, SD_PUINT8 tx, SD_UINT32 tx_size,
                                        SD_PUINT8 rx, SD_UINT32 rx_size, SD_UINT32 iterations, PLOOPBACKSTATUS status) {
    // The frame is copied here because the buffer belongs to the caller and need not outlive the
    // call. tx must be readable for tx_size bytes.
    g_sent.push_back({options, iterations, Bytes(tx, tx + tx_size)});
    return __real_SDRunDiagLoopbackEx(device, port, options, tx, tx_size, rx, rx_size, iterations, status);
}

void* __real_CoreZMalloc(size_t size);
void* __wrap_CoreZMalloc(size_t size) {
    // The size is compared before the countdown, so allocations of other sizes do not count. With
    // size 1512 and nth 2, the CRPAT frame takes the count to 1 and is allocated; the receive
    // buffer takes it to 0 and gets null.
    if (g_fail_nth > 0 && size == g_fail_size && --g_fail_nth == 0) return nullptr;
    return __real_CoreZMalloc(size);
}
}

namespace {

// The driver record of callback 38 as the journal keeps its head.
struct JournalRequest {
    // Copied out field by field rather than overlaid on the bytes: the record is packed, with the
    // 16-bit options followed at once by 32-bit fields.
    std::uint16_t options;
    std::uint32_t transfer_count, iterations, buffer_length;
    Bytes frame_head;
};
constexpr std::size_t kRequestAt = 12;  // after host_no and sub_code
// 14 is the options word and three 32-bit fields, 2 + 4 + 4 + 4, so the frame starts at byte 26 of
// the head.
constexpr std::size_t kBufferAt = kRequestAt + 14;

// Reads through memcpy because offsets such as 14 and 18 are not aligned for a 32-bit load. There
// is no bounds check: the head must hold at least `at` plus the size of T bytes. The value is
// taken in the byte order of the machine running the test.
template <class T>
T field(const Bytes& head, std::size_t at) {
    T value{};
    std::memcpy(&value, head.data() + at, sizeof value);
    return value;
}

// Needs a head of at least 26 bytes, or the range for frame_head would start past its end. What
// follows byte 26 is as much of the frame as the journal kept, which can be less than
// buffer_length.
JournalRequest journal_request(const bksim::JournalEntry& entry) {
    const Bytes& head = entry.head;
    return {field<std::uint16_t>(head, kRequestAt), field<std::uint32_t>(head, kRequestAt + 2),
            field<std::uint32_t>(head, kRequestAt + 6), field<std::uint32_t>(head, kRequestAt + 10),
            Bytes(head.begin() + static_cast<std::ptrdiff_t>(kBufferAt), head.end())};
}

// ---- Expected frames, spelled out ----------------------------------------------

Bytes repeated(const Bytes& pattern, std::size_t length) {
    Bytes out(length);
    // The last copy may be partial: 20 bytes from an 8-byte pattern are two copies and its first
    // four bytes. An empty pattern is allowed only with length 0, since the index is taken modulo
    // its size.
    for (std::size_t i = 0; i < length; ++i) out[i] = pattern[i % pattern.size()];
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Parentheses select the constructor taking a count and a value; braces would be read as a list of
// elements.
Bytes bytes(std::size_t count, std::uint8_t value) { return Bytes(count, value); }
Bytes copies(const Bytes& pattern, std::size_t n) { return repeated(pattern, pattern.size() * n); }
const Bytes kEcho{0x10, 0x00, 0x00, 0x00};
// The echo header over the first four bytes.
Bytes echo_over(Bytes frame) {
    // Overwrites in place, so the length stays the same, unlike cat with kEcho in front, which
    // adds four bytes. The frame must have at least four bytes. It is taken by value, so the
    // caller's frame is untouched.
    std::copy(kEcho.begin(), kEcho.end(), frame.begin());
    return frame;
}

const Bytes kPattern{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// Shares no byte with kPattern, so a frame shows whether it was built from CustomizedDataPattern
// or from the pattern in the parameters.
const Bytes kCustom{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
const Bytes kOneByte = bytes(8, 0x5A);
const Bytes kCrpatBody{0xBE, 0xD7, 0x23, 0x47, 0x6B, 0x8F, 0xB3, 0x14, 0x5E, 0xFB, 0x35, 0x59};
// 8 bytes, 124 copies of the 12-byte body (1488), 4 bytes and 12 zeros make 1512. The body must be
// defined above this constant, because namespace-scope objects of one source file are initialised
// in the order they are written.
const Bytes kCrpat = cat({{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5},
                          copies(kCrpatBody, 124),
                          {0xF8, 0x79, 0x05, 0x59},
                          bytes(12, 0)});
// 6 + 51 + 7 = 64 bytes. After 164 bytes of 0x7E the plain frame has 228; the echo frame is 4 +
// 184 + 64 = 252.
const Bytes kCjtpatTail =
    cat({{0x7E, 0x7E, 0x7E, 0x74, 0x7E, 0xAB}, bytes(51, 0xB5), {0x5E, 0x4A, 0x7E, 0x7E, 0x7E, 0x7E, 0xFE}});

// ---- The host -------------------------------------------------------------------------

json adapter_with_port(std::uint32_t host_no, int device_id, const json& extra = json::object()) {
    // The host number goes into the adapter's name, the function's first argument and the port, so
    // that several adapters in one host description stay distinct.
    return bktest::adapter("LB" + std::to_string(host_no), device_id,
                           json::array({bktest::function(0x40 + static_cast<int>(host_no), 0, 0,
                                                         json::array({bktest::phys_port(host_no)}))}),
                           extra);
}

json loopback_host() { return bktest::host(json::array({adapter_with_port(kPort, 0x2261)})); }

SDMDevice& port() { return vhtest::port(kPort); }

DiagTestParams params_of(std::uint32_t kind, std::uint32_t type, std::uint8_t connection, std::int32_t size,
                         const Bytes& pattern = kPattern) {
    // Value initialisation zeroes every field not set here, so a test depends only on the values
    // it names.
    DiagTestParams p{};
    p.PatternKind = kind;
    p.LoopbackType = type;
    p.ConnectionMode = connection;
    p.DataSize = size;
    p.IterationsPerPass = 1;
    // Copies the whole vector without a limit; DataPattern has eight bytes, so a longer pattern
    // would write past it.
    std::copy(pattern.begin(), pattern.end(), p.DataPattern);
    return p;
}

// The array reference makes the compiler check the length of eight, and the vector returned can be
// compared and printed by EXPECT_EQ.
Bytes pattern_of(const std::uint8_t (&bytes)[8]) { return Bytes(bytes, bytes + 8); }

// One pass in this process; the virtual seconds it took.
std::int64_t timed_pass(SDMDevice* device, DiagTestParams& params, LoopbackTestResult*& result) {
    return brenik::testing::seconds_with_clock([&] { result = DiagnosticsLoopBackTest(device, &params); });
}

// A fresh process with the host loaded, no result record yet and an earlier
// result in g_iDiagResult; `body` then runs there.
void on_loopback_host(const std::function<void()>& body, const json& description = loopback_host()) {
    vhtest::on_view_host(description, [&] {
        // The result record is global and reused by later passes, so it is released here to make
        // the first pass of the body allocate its own.
        FreeDiagLoopBackList();
        g_iDiagResult = kEarlierResult;
        // With the switch off, the random kind sends the pattern given in the parameters, which
        // lets the frame tables state exact bytes.
        g_bGenerateRandom = 0;
        g_sent.clear();
        body();
        FreeDiagLoopBackList();
    });
}

// ---- Frames and options words ------------------------------------------------------------

TEST(LoopbackPass, FramesAndOptionsWordsByPatternKindAndEchoFraming) {
    // size_after is the DataSize the pass writes back to the parameters, which is not the frame
    // length: a size of 200 can send 256 bytes and stay 200.
    struct Case {
        const char* name;
        std::uint32_t kind, type;
        std::uint8_t connection;
        std::int32_t size;
        Bytes pattern;
        std::uint16_t options;
        Bytes frame;
        std::int32_t size_after;
    };
    constexpr std::uint8_t p2p = 1, loop = 2, neither = 3;
    // In these rows the low digit of the options word follows the type: 0 gives 0, 1 and 4 give 1,
    // and 2, 3, 6 and 7 give 2. Types 2 and 3 use echo framing when point-to-point, and type 2
    // then adds 0x8000. Echo frames of the repeated patterns stop at 252 bytes: the random kind
    // fills 4 + 31 * 8, while the one-byte and custom kinds hold 4 + 30 * 8 and eight zeros.
    const Case cases[] = {
        // Random kind (no new draw), the one-byte kind: the pattern repeated,
        // 128 bytes at most, else 256; echo framing up to 128 puts the header
        // over the pattern, above it the header and 31 copies follow.
        {"size 5 raised", 0, 0, loop, 5, kPattern, 0xF0, kPattern, 8},
        {"random p2p echo", 0, 2, p2p, 16, kPattern, 0x80F2, cat({kEcho, {0x89, 0xAB, 0xCD, 0xEF}, kPattern}), 16},
        {"random loop", 0, 2, loop, 16, kPattern, 0xF2, copies(kPattern, 2), 16},
        {"random 128", 0, 1, loop, 128, kPattern, 0xF1, copies(kPattern, 16), 128},
        {"random 200", 0, 4, neither, 200, kPattern, 0xF1, copies(kPattern, 32), 200},
        {"random 200 echo", 0, 2, p2p, 200, kPattern, 0x80F2, cat({kEcho, copies(kPattern, 31)}), 200},
        {"random 128 echo", 0, 2, p2p, 128, kPattern, 0x80F2, echo_over(copies(kPattern, 16)), 128},
        {"random 2048", 0, 0, p2p, 2048, kPattern, 0xF0, copies(kPattern, 32), 2048},
        {"one byte 20, a partial copy", 5, 6, loop, 20, kOneByte, 0xF2, bytes(20, 0x5A), 20},
        {"one byte 2048", 5, 2, loop, 2048, kOneByte, 0xF2, bytes(256, 0x5A), 2048},
        {"one byte echo 128", 5, 2, p2p, 128, kOneByte, 0x80F2, cat({kEcho, copies(kOneByte, 15), bytes(4, 0)}), 128},
        {"one byte echo 2048", 5, 2, p2p, 2048, kOneByte, 0x80F2, cat({kEcho, copies(kOneByte, 30), bytes(8, 0)}),
         2048},
        // CRPAT: 1512 bytes and the data size with it; echo 192 whatever the size.
        {"crpat", 1, 4, p2p, 16, kPattern, 0xF1, kCrpat, 1512},
        {"crpat echo", 1, 2, p2p, 2048, kPattern, 0x80F2, echo_over(copies(kCrpatBody, 16)), 2048},
        // Type 3 point-to-point: echo framing without the 0x8000 bit.
        {"crpat type 3 p2p", 1, 3, p2p, 128, kPattern, 0xF2, echo_over(copies(kCrpatBody, 16)), 128},
        {"crpat type 3 loop", 1, 3, loop, 128, kPattern, 0xF2, kCrpat, 1512},
        {"cjtpat", 2, 1, loop, 5, kPattern, 0xF1, cat({bytes(164, 0x7E), kCjtpatTail}), 8},
        {"cjtpat echo", 2, 3, p2p, 2048, kPattern, 0xF2, cat({kEcho, bytes(184, 0x7E), kCjtpatTail}), 2048},
        {"cspat", 3, 0, loop, 128, kPattern, 0xF0, bytes(256, 0x7F), 128},
        {"cspat echo", 3, 2, p2p, 16, kPattern, 0x80F2, cat({kEcho, bytes(248, 0x7F)}), 16},
        // Custom: CustomizedDataPattern; 256 bytes at most; echo frames hold
        // length / 8 - 1 copies after the header, then zeros.
        {"custom 200", 4, 2, loop, 200, kPattern, 0xF2, copies(kCustom, 25), 200},
        {"custom 2048", 4, 0, loop, 2048, kPattern, 0xF0, copies(kCustom, 32), 2048},
        {"custom echo 5", 4, 2, p2p, 5, kPattern, 0x80F2, cat({kEcho, bytes(4, 0)}), 8},
        {"custom echo 16", 4, 2, p2p, 16, kPattern, 0x80F2, cat({kEcho, kCustom, bytes(4, 0)}), 16},
        {"custom echo 200", 4, 3, p2p, 200, kPattern, 0xF2, cat({kEcho, copies(kCustom, 30), bytes(8, 0)}), 200},
        // A kind beyond the table frames as the one-byte kind.
        {"kind 9", 9, 7, loop, 16, kPattern, 0xF2, copies(kPattern, 2), 16},
    };
    on_loopback_host([&] {
        // Kind 4 takes its bytes from this global and not from params.DataPattern, which is
        // deliberately given kPattern in the custom rows.
        std::copy(kCustom.begin(), kCustom.end(), CustomizedDataPattern);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            DiagTestParams params = params_of(c.kind, c.type, c.connection, c.size, c.pattern);
            params.IterationsPerPass = 0x10003;  // the low 16 bits go with each request
            g_sent.clear();
            LoopbackTestResult* result = nullptr;
            const auto journal =
                bktest::journal_calls(kCbLoopback, [&] { result = DiagnosticsLoopBackTest(&port(), &params); });
            // A failed ASSERT returns from this lambda only: the remaining cases are skipped, but
            // on_loopback_host still releases the record.
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result->StatusText, "Success");
            ASSERT_EQ(journal.size(), 1u);
            ASSERT_EQ(g_sent.size(), 1u);

            const JournalRequest request = journal_request(journal[0]);
            EXPECT_EQ(request.options, c.options);
            // Both lengths are those of the frame and not of DataSize. The CSPAT row with size 128
            // expects 256 in each.
            EXPECT_EQ(request.transfer_count, c.frame.size());
            EXPECT_EQ(request.buffer_length, c.frame.size());
            // 0x10003 & 0xFFFF = 3.
            EXPECT_EQ(request.iterations, 3u);
            // The journal's head can be shorter than the frame, so only the common prefix is
            // compared here; the wrapper's copy is compared in full below.
            const std::size_t head = std::min(request.frame_head.size(), c.frame.size());
            EXPECT_EQ(Bytes(request.frame_head.begin(), request.frame_head.begin() + static_cast<std::ptrdiff_t>(head)),
                      Bytes(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(head)));
            EXPECT_EQ(g_sent[0].frame, c.frame);
            EXPECT_EQ(g_sent[0].options, c.options);

            EXPECT_EQ(params.DataSize, c.size_after);
            EXPECT_EQ(result->PatternKind, c.kind);
            // A custom pass also writes the pattern it used back into the parameters; the other
            // kinds leave the pattern as given.
            const Bytes used = c.kind == 4 ? kCustom : c.pattern;
            EXPECT_EQ(pattern_of(params.DataPattern), used);
        }
    });
}

// A random pattern drawn for the pass goes into the record, the result and
// the frame alike; without the switch nothing is drawn.
TEST(LoopbackPass, DrawnRandomPatternIsTheFramesAndTheResults) {
    on_loopback_host([] {
        g_bGenerateRandom = 1;
        DiagTestParams params = params_of(0, 0, 2, 16, bytes(8, 0));
        LoopbackTestResult* result = DiagnosticsLoopBackTest(&port(), &params);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(g_sent.size(), 1u);
        // A size of 16 is two copies of the 8-byte pattern. The pattern is read back from the
        // parameters because the drawn value is not known beforehand.
        EXPECT_EQ(g_sent[0].frame, copies(pattern_of(params.DataPattern), 2));
        EXPECT_EQ(pattern_of(result->DataPattern), pattern_of(params.DataPattern));

        g_bGenerateRandom = 0;
        // Marks the shared record with bytes that kPattern does not contain, so that a write by
        // the next pass would show. `result` stays usable because the next pass reuses the record.
        std::memset(result->DataPattern, 0xEE, 8);
        DiagTestParams kept = params_of(0, 0, 2, 16, kPattern);
        DiagnosticsLoopBackTest(&port(), &kept);
        EXPECT_EQ(pattern_of(kept.DataPattern), kPattern);
        EXPECT_EQ(pattern_of(result->DataPattern), bytes(8, 0xEE)) << "a pattern not drawn leaves the result's";
    });
}

// ---- Answers, retries and the result record -------------------------------------------

bksim::LoopbackAttempt attempt(std::uint16_t completion, std::uint16_t crc = 0, std::uint16_t disparity = 0,
                               std::uint16_t frame_length = 0) {
    // The completions used below are 0x4000 for a pass, 0x4006 for a parameter error, 0x400B for
    // loop down and 0x400C for errors with counts. Of these, only 0x400C makes the engine ask
    // again.
    bksim::LoopbackAttempt a;
    a.completion = completion;
    a.crc_errors = crc;
    a.disparity_errors = disparity;
    a.frame_length_errors = frame_length;
    return a;
}

struct Expected {
    // Requests the driver served: an injected answer is not journaled, so
    // the seconds of the pass (one per retry) tell every request.
    std::size_t served;
    // One less than the number of requests, since the wait falls between them: 30 requests take 29
    // virtual seconds.
    std::int64_t seconds;
    std::uint32_t test_result;
    const char* status_text;
    std::uint32_t result_code;
    std::int32_t diag_result;
    std::array<std::uint32_t, 3> counts;
    const char* message;
};

// Runs one pass of the random kind, type 2, loop, 64 bytes, and checks everything it leaves.
// `adjust` may change the parameters before the pass; a null device means the simulated port. The
// caller sets g_iDiagResult and the scripted answers beforehand.
void expect_pass(const Expected& e, const std::function<void(DiagTestParams&)>& adjust = {},
                 SDMDevice* device = nullptr) {
    DiagTestParams params = params_of(0, 2, 2, 64);
    // An empty std::function tests false; calling it would throw.
    if (adjust) adjust(params);
    LoopbackTestResult* result = nullptr;
    std::int64_t seconds = 0;
    const auto journal = bktest::journal_calls(
        kCbLoopback, [&] { seconds = timed_pass(device != nullptr ? device : &port(), params, result); });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(journal.size(), e.served);
    EXPECT_EQ(seconds, e.seconds);
    EXPECT_EQ(result->TestResult, e.test_result);
    EXPECT_STREQ(result->StatusText, e.status_text);
    EXPECT_EQ(result->ResultCode, e.result_code);
    EXPECT_EQ(g_iDiagResult, e.diag_result);
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((std::array{result->CRCErrorCount, result->DisparityErrorCount, result->FrameLengthErrorCount}),
              e.counts);
    EXPECT_STREQ(result->Message, e.message);
}

TEST(LoopbackPass, FourErrorAnswersThenSuccess) {
    on_loopback_host([] {
        // Four answers with one CRC error each add up to 0x0004 in the message. The fifth request
        // is past the script and succeeds, and the record's counts then read zero while the
        // message keeps the total.
        bksim::script_loopback(kPort, std::vector<bksim::LoopbackAttempt>(4, attempt(0x400C, 1)));
        expect_pass(
            {5, 4, 1, "Success", 0, 0, {0, 0, 0}, "CRCError=0x0004 DisparityError==0x0000 FrameLengthError=0x0000\n"});
    });
}

TEST(LoopbackPass, ThirtyErrorAnswersStandAsError) {
    on_loopback_host([] {
        // A 31st request would pass.
        bksim::script_loopback(kPort, std::vector<bksim::LoopbackAttempt>(30, attempt(0x400C, 1, 2, 3)));
        // Thirty answers of 1, 2 and 3 errors sum to 30, 60 and 90, shown in the message as 0x1e,
        // 0x3c and 0x5a. g_iDiagResult keeps its earlier value although ResultCode is 42.
        expect_pass({30,
                     29,
                     4,
                     "Error",
                     42,
                     kEarlierResult,
                     {30, 60, 90},
                     "CRCError=0x001e DisparityError==0x003c FrameLengthError=0x005a\n"});
    });
}

// Answers that end the pass at the first request, and the SD failures: busy
// and not found are retried, and standing after the 30th request they fail
// the test as every other SD failure does at once.
TEST(LoopbackPass, AnswersOfTheDriverAndTheLibrary) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        Expected expected;
        std::function<void(DiagTestParams&)> adjust;
    };
    const auto script = [](std::initializer_list<bksim::LoopbackAttempt> attempts) {
        // The answers are copied into a vector held by the lambda, because the array behind an
        // initializer_list is gone by the time the setup runs.
        return [attempts = std::vector(attempts)] { bksim::script_loopback(kPort, attempts); };
    };
    const auto inject = [](std::uint32_t status, int times) {
        // Captures by value, as the setup runs long after these parameters have ended.
        return [=] { bksim::inject_status(kPort, kCbLoopback, status, times); };
    };
    // `served` is 0 where injected statuses or the library itself answered every request. Error
    // answers without counts leave the message empty even though they cost a retry.
    const Case cases[] = {
        {"success", script({}), {1, 0, 1, "Success", 0, 0, {0, 0, 0}, ""}, {}},
        {"parameter error", script({attempt(0x4006)}), {1, 0, 2, "Param Error", 40, 40, {0, 0, 0}, ""}, {}},
        {"loop down", script({attempt(0x400B)}), {1, 0, 3, "Loop Down", 41, kEarlierResult, {0, 0, 0}, ""}, {}},
        {"errors, then loop down",
         script({attempt(0x400C, 0, 2), attempt(0x400B)}),
         {2,
          1,
          3,
          "Loop Down",
          41,
          kEarlierResult,
          {0, 2, 0},
          "CRCError=0x0000 DisparityError==0x0002 FrameLengthError=0x0000\n"},
         {}},
        {"errors without counts",
         script({attempt(0x400C), attempt(0x4000)}),
         {2, 1, 1, "Success", 0, 0, {0, 0, 0}, ""},
         {}},
        {"busy three times", inject(kDriverBusy, 3), {1, 3, 1, "Success", 0, 0, {0, 0, 0}, ""}, {}},
        {"busy to the end", inject(kDriverBusy, 30), {0, 29, 4, "Failure", 42, 42, {0, 0, 0}, ""}, {}},
        {"not found to the end", inject(kDriverNotFound, 30), {0, 29, 4, "DevNotFound", 42, 42, {0, 0, 0}, ""}, {}},
        {"busy, then errors to the end",
         [] {
             // One busy answer and 29 error answers use up the 30 requests. The journal holds the
             // 29 that were served, and g_iDiagResult ends at 0, where thirty error answers leave
             // the earlier 77.
             bksim::inject_status(kPort, kCbLoopback, kDriverBusy, 1);
             bksim::script_loopback(kPort, std::vector<bksim::LoopbackAttempt>(29, attempt(0x400C, 1)));
         },
         {29, 29, 4, "Error", 42, 0, {29, 0, 0}, "CRCError=0x001d DisparityError==0x0000 FrameLengthError=0x0000\n"},
         {}},
        {"mailbox failure",
         inject(kMailboxFailed, 1),
         {0, 0, 4, "Error=0x2000006f (Firmware mailbox failed)", 42, 42, {0, 0, 0}, ""},
         {}},
        // The maximum-I/O request is not supported by the library.
        {"maximum I/O",
         [] {},
         {0, 0, 4, "Error=0x20000066 (Command not supported)", 42, 42, {0, 0, 0}, ""},
         [](DiagTestParams& p) {
             p.LoopbackType = 5;
             p.DataSize = 100000;
         }},
    };
    on_loopback_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Leftover injections and answers are dropped before the setup adds its own, since a
            // pass that ends early may not use all of them. g_iDiagResult is set again because
            // several rows expect it unchanged.
            bksim::clear_injections();
            bksim::script_loopback(kPort, {});
            g_iDiagResult = kEarlierResult;
            c.setup();
            expect_pass(c.expected, c.adjust);
        }
        // The maximum-I/O data size stops at 65536.
        DiagTestParams params = params_of(0, 5, 2, 100000);
        DiagnosticsLoopBackTest(&port(), &params);
        EXPECT_EQ(params.DataSize, 65536);
    });
}

TEST(LoopbackPass, HandleThatNamesNoAdapterFailsAtOnce) {
    on_loopback_host([] {
        // A copy is changed, so the port in the inventory keeps its valid handle.
        SDMDevice stale = port();
        stale.DeviceHandle = 0x7777;
        expect_pass({0, 0, 4, "Error=0x20000065 (Handle to HBA device is invalid)", 42, 42, {0, 0, 0}, ""}, {}, &stale);
    });
}

// Each pass reports its own requests only; the pattern kind is the pass's
// and the data pattern stays until a pass uses another.
TEST(LoopbackPass, EachPassStartsFromAClearRecord) {
    on_loopback_host([] {
        std::copy(kCustom.begin(), kCustom.end(), CustomizedDataPattern);
        // The first answer is retried and the second ends the pass, so the counts of the first are
        // still in the record: 5 CRC errors beside "Param Error".
        bksim::script_loopback(kPort, {attempt(0x400C, 5, 6, 7), attempt(0x4006)});
        DiagTestParams custom = params_of(4, 2, 2, 64);
        LoopbackTestResult* result = nullptr;
        EXPECT_EQ(timed_pass(&port(), custom, result), 1) << "one retry";
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result->StatusText, "Param Error");
        EXPECT_EQ(result->CRCErrorCount, 5u);
        EXPECT_STRNE(result->Message, "");

        bksim::inject_status(kPort, kCbLoopback, kMailboxFailed, 1);
        DiagTestParams crpat = params_of(1, 2, 2, 64);
        // The same pointer comes back: a pass clears and refills the existing record, so results
        // held from an earlier pass change with it.
        EXPECT_EQ(DiagnosticsLoopBackTest(&port(), &crpat), result);
        EXPECT_STREQ(result->StatusText, "Error=0x2000006f (Firmware mailbox failed)");
        EXPECT_EQ((std::array{result->CRCErrorCount, result->DisparityErrorCount, result->FrameLengthErrorCount}),
                  (std::array<std::uint32_t, 3>{}));
        EXPECT_STREQ(result->Message, "");
        EXPECT_EQ(result->PatternKind, 1u);
        // CRPAT does not use the 8-byte pattern, so the record still shows the custom one of the
        // pass before.
        EXPECT_EQ(pattern_of(result->DataPattern), kCustom);

        // Without a device: no request, the data size raised, the record clear.
        g_iDiagResult = kEarlierResult;
        DiagTestParams small = params_of(3, 2, 2, 5);
        const auto journal =
            bktest::journal_calls(kCbLoopback, [&] { EXPECT_EQ(DiagnosticsLoopBackTest(nullptr, &small), result); });
        EXPECT_TRUE(journal.empty());
        // The size is raised from 5 to 8 before the missing device ends the pass.
        EXPECT_EQ(small.DataSize, 8);
        EXPECT_EQ(result->TestResult, 0u);
        EXPECT_STREQ(result->StatusText, "");
        EXPECT_EQ(result->ResultCode, 0u);
        EXPECT_EQ(result->PatternKind, 3u);
        EXPECT_EQ(pattern_of(result->DataPattern), kCustom);
        EXPECT_EQ(g_iDiagResult, kEarlierResult);
    });
}

// The record, the frame or the receive buffer not allocated.
TEST(LoopbackPass, MemoryFailures) {
    struct Case {
        const char* name;
        std::uint32_t kind, type;
        std::size_t size;  // of the failing allocation
        int nth;
        const char* status_text;
        const char* message;
    };
    // The sizes are the frame lengths, which is how the wrapper tells the allocations apart: 228
    // is the CJTPAT frame, 192 the CRPAT echo frame of 16 bodies. The receive buffer is as long as
    // the frame, hence the second allocation of 1512.
    const Case cases[] = {
        {"crpat frame", 1, 0, 1512, 1, "Memory error", "CRPAT pattern error."},
        {"cjtpat frame", 2, 0, 228, 1, "Memory error", "CJTPAT pattern error."},
        {"cspat frame", 3, 0, 256, 1, "Memory error", "CSPAT error."},
        {"custom frame", 4, 0, 64, 1, "Memory error", "Customized pattern error."},
        {"random frame", 0, 0, 64, 1, "Memory error", "Echo ELS pattern error."},
        {"one-byte frame", 5, 0, 64, 1, "Memory error", "Echo ELS pattern error."},
        {"echo frame", 1, 2, 192, 1, "Memory error", "Echo ELS pattern error."},
        {"receive buffer", 1, 0, 1512, 2, "Memory error!!", "Rx pattern error!"},
    };
    on_loopback_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_iDiagResult = kEarlierResult;
            // The connection is point-to-point throughout; type 0 still gives plain frames, and
            // only the row with type 2 reaches the echo framing.
            DiagTestParams params = params_of(c.kind, c.type, 1, 64);
            g_fail_size = c.size;
            g_fail_nth = c.nth;
            LoopbackTestResult* result = nullptr;
            const auto journal =
                bktest::journal_calls(kCbLoopback, [&] { result = DiagnosticsLoopBackTest(&port(), &params); });
            // Disarmed before the checks, so that a failure not used up by the pass cannot hit a
            // later allocation.
            g_fail_nth = 0;
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(journal.empty());
            EXPECT_EQ(result->TestResult, 115u);
            EXPECT_STREQ(result->StatusText, c.status_text);
            EXPECT_EQ(result->ResultCode, 115u);
            EXPECT_STREQ(result->Message, c.message);
            EXPECT_EQ(g_iDiagResult, 115);
        }

        // The record of the earlier cases has to go first: a pass that finds one reuses it and
        // would not make the allocation that is to fail.
        FreeDiagLoopBackList();
        g_iDiagResult = kEarlierResult;
        g_fail_size = sizeof(LoopbackTestResult);
        g_fail_nth = 1;
        DiagTestParams params = params_of(0, 0, 2, 64);
        EXPECT_EQ(DiagnosticsLoopBackTest(&port(), &params), nullptr);
        g_fail_nth = 0;
        EXPECT_EQ(gDiagLoopbackTestResult, nullptr);
        EXPECT_EQ(g_iDiagResult, 115);
    });
}

// ---- Supported loopback types ----------------------------------------------------------

class SupportedLoopbackTypes : public ::testing::Test {
protected:
    // The directory is created before it is set as the installation directory, and both happen
    // before a case writes the configuration file. A failed ASSERT in SetUp keeps the test body
    // from running.
    void SetUp() override {
        bEchoPingTest = bFCPingTest = bCTPingTest = bCTFTRTest = 0;
        InitializeUserDiagnosticsTable(2);
        const std::string dir = brenik::paths::resolve("/opt/tool/");
        ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
        TUVOSetInstallationDir(dir.c_str());
        TUVOSetReferenceFile();
    }
    // Each call supplies the complete text of the file, so the settings of one row do not carry
    // over to the next.
    static void preferences(const std::string& text) {
        ASSERT_TRUE(brenik::files::write_atomic(std::string(TUVOGetConfigFileName()), text, 0644));
    }
};

TEST_F(SupportedLoopbackTypes, ByLoopbackTypeChipTypeAndPattern) {
    constexpr const char* k4x = "node.fcoe.k4x.loopback.enable=1\n";
    constexpr const char* k4x_two = "node.fcoe.k4x.loopback.enable=2\n";
    constexpr const char* both = "node.fcoe.k4x.loopback.enable=1\nnode.cna.diag.intloopback.enable=1\n";
    constexpr const char* internal = "node.cna.diag.intloopback.enable=1\n";
    // `expected` is 0 for a supported combination and 48 for a refused one.
    struct Case {
        const char* type;
        const char* pattern;
        std::uint16_t device_id;  // chip type in the comment
        const char* preferences;
        std::uint32_t expected;
    };
    // Some rows differ in a single input to isolate its effect. On 0x8021, type 1 needs both
    // preferences: either one alone gives 48. Types 2 and 3 there need the k4x preference at 1;
    // type 2 with the value 2 is refused. The lower-case "crpat" is refused where "RPAT" passes,
    // so neither letter case nor a shared ending decides. Types outside 0 to 6, and text that is
    // no number, give 48.
    const Case cases[] = {
        {"0", "Random", 0x2532, "", 0},    // 12
        {"0", "Random", 0x2432, "", 0},    // 11
        {"0", "Random", 0x8432, "", 48},   // 13
        {"1", "Random", 0x2532, "", 0},    // 12
        {"1", "Random", 0x2432, "", 48},   // 11
        {"4", "CRPAT", 0x8001, "", 0},     // 15
        {"1", "Random", 0x8021, k4x, 48},  // 17
        {"1", "Random", 0x8021, internal, 48},
        {"4", "Random", 0x8021, both, 0},
        {"1", "CJTPAT", 0x8031, "", 48},  // 21
        {"1", "55", 0x8031, "", 0},
        {"4", "crpat", 0x2031, "", 48},  // 24
        {"4", "RPAT", 0x2031, "", 0},
        {"1", "CSPAT", 0x2261, "", 0},    // 25
        {"4", "Random", 0x8041, "", 0},   // 26
        {"1", "Random", 0x2081, "", 0},   // 27
        {"2", "Random", 0x8021, "", 48},  // 17
        {"2", "Random", 0x8021, k4x_two, 48},
        {"2", "Random", 0x8021, k4x, 0},
        {"2", "CSPAT", 0x2031, "", 48},  // 24
        {"2", "CSPAT", 0x8831, "", 48},  // 21
        {"2", "AA", 0x8831, "", 0},
        {"2", "CSPAT", 0x2261, "", 0},    // 25
        {"2", "CRPAT", 0x2100, "", 0},    // 0
        {"3", "Random", 0x8001, "", 0},   // 15
        {"3", "Random", 0x8021, "", 48},  // 17
        {"3", "Random", 0x8021, k4x, 0},
        {"3", "CRPAT", 0x8031, "", 48},  // 21
        {"3", "Random", 0x8031, "", 0},
        {"3", "Random", 0x2031, "", 48},  // 24
        {"3", "Random", 0x8044, "", 0},   // 26
        {"3", "Random", 0x2532, "", 48},  // 12
        {"5", "Random", 0x2432, "", 48},  // 11
        {"5", "Random", 0x2532, "", 0},   // 12
        {"5", "Random", 0x2081, "", 0},   // 27
        {"6", "CRPAT", 0x2100, "", 0},    // 0
        {"7", "Random", 0x2532, "", 48},
        {"", "Random", 0x2532, "", 48},
        {"x", "Random", 0x2532, "", 48},
        {"-1", "Random", 0x2532, "", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LT ") + c.type + " DP " + c.pattern + " device " + std::to_string(c.device_id) + " " +
                     c.preferences);
        preferences(c.preferences);
        AddUserDiagnosticsData("LT", c.type);
        AddUserDiagnosticsData("DP", c.pattern);
        // Only the device id is filled in, so the outcome depends on the id, the table entries and
        // the preferences.
        SDMDevice device{};
        device.DeviceChipProperty.DeviceID = c.device_id;
        EXPECT_EQ(CheckSupportedLoopbackType(&device), c.expected);
    }
    EXPECT_EQ(CheckSupportedLoopbackType(nullptr), 8u);
}

// ---- The refused card ----------------------------------------------------------------------

TEST(RefusedCard, BySubsystemIdsOfTheCurrentNvram) {
    struct Card {
        std::uint32_t host_no;
        int sub_system_id, sub_vendor_id;
        std::int32_t refused;
    };
    // Both ids count: 0x232 passes with the vendor id that refuses 0x228 and 0x231, and 0x229
    // passes here with vendor 0x1077.
    const Card cards[] = {{1, 0x228, 0x1E6B, 1}, {2, 0x231, 0x1E6B, 1}, {3, 0x232, 0x1E6B, 0}, {4, 0x229, 0x1077, 0}};
    json adapters = json::array();
    for (const Card& c : cards)
        adapters.push_back(adapter_with_port(c.host_no, 0x2261,
                                             {{"sub_system_id", c.sub_system_id}, {"sub_vendor_id", c.sub_vendor_id}}));
    vhtest::on_view_host(bktest::host(adapters), [&] {
        // All four cards sit in one host, so each answer must come from the port asked about and
        // not from the first adapter.
        for (const Card& c : cards) EXPECT_EQ(isMorrZandorCard(&vhtest::port(c.host_no)), c.refused) << c.host_no;
        EXPECT_EQ(isMorrZandorCard(nullptr), 0);
    });
}

}  // namespace
