// One pass of the FC loopback test: the transmit frame by pattern kind, the
// driver requests with their retries and the outcome in the process-wide
// result record; which loopback types an adapter supports; the OEM card on
// which the test is refused.
#include "diagnostics_loopback.h"

#include "coreutil_internal.h"
#include "diagnostics_patterns.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/ossimpl.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace morix::diag {
namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// ---- The transmit frame ------------------------------------------------------

constexpr std::size_t kPlainFrameSize = 256;
constexpr std::size_t kSmallFrameLimit = 128;  // sizes up to here frame as they are
constexpr std::size_t kEchoCrpatBodies = 16;
constexpr std::size_t kCjtpatFrameSize = 228;

// Where a kind's pattern bytes come from before framing.
enum class Source : std::uint8_t {
    params,  // the record's pattern as it is
    random,  // drawn anew while g_bGenerateRandom is set
    custom,  // CustomizedDataPattern
};

enum class Layout : std::uint8_t {
    repeat_to_128,  // size up to 128 (else 256) bytes of the pattern repeated
    repeat_to_256,  // size up to 256 (else 256) bytes of the pattern repeated
    crpat,          // 1512: lead-in, 124 bodies, trailer, 12 zero bytes
    cjtpat,         // 228: fill bytes, then the 64-byte tail
    cspat,          // 256 fill bytes
    echo_repeat,    // up to 128: the pattern repeated under the header; else 252: header, 31 copies
    echo_crpat,     // 192: 16 bodies under the header
    echo_cjtpat,    // 252: header, fill bytes, the tail
    echo_cspat,     // 252: header, fill bytes
    echo_copies,    // size up to 128 (else 252): header, length / 8 - 1 copies, zeros
};

// One pattern kind's frame. The last row serves the one-byte kind and any
// kind the record may hold beyond it.
struct FrameRow {
    Source source;
    Layout echo;
    Layout plain;
    const char* plain_failure;  // echo frames: kEchoFailure
};
constexpr const char* kEchoFailure = "Echo ELS pattern error.";
constexpr std::array<FrameRow, 6> kFrameRows{{
    {Source::random, Layout::echo_repeat, Layout::repeat_to_128, kEchoFailure},
    {Source::params, Layout::echo_crpat, Layout::crpat, "CRPAT pattern error."},
    {Source::params, Layout::echo_cjtpat, Layout::cjtpat, "CJTPAT pattern error."},
    {Source::params, Layout::echo_cspat, Layout::cspat, "CSPAT error."},
    {Source::custom, Layout::echo_copies, Layout::repeat_to_256, "Customized pattern error."},
    {Source::params, Layout::echo_copies, Layout::repeat_to_128, kEchoFailure},
}};

const FrameRow& frame_row(std::uint32_t kind) { return kFrameRows[std::min<std::size_t>(kind, kFrameRows.size() - 1)]; }

// Options word base by loopback type (others as external loopback), the
// bits every request carries, and the point-to-point external loopback bit.
constexpr std::array<std::uint16_t, 6> kOptionBase{0, 1, 2, 2, 1, 1};
constexpr std::uint16_t kExternalLoopbackBase = 2;
constexpr std::uint16_t kOptionAlways = 0xF0;
constexpr std::uint16_t kOptionPointToPointEcho = 0x8000;
constexpr std::uint32_t kExternalLoopback = 2;
constexpr std::uint32_t kFcoeEchoLoopback = 3;
constexpr std::uint8_t kPointToPoint = 1;

std::uint16_t options_word(const DiagTestParams& params) {
    const std::uint32_t type = params.LoopbackType;
    std::uint16_t word = type < kOptionBase.size() ? kOptionBase[type] : kExternalLoopbackBase;
    word |= kOptionAlways;
    if (type == kExternalLoopback && params.ConnectionMode == kPointToPoint) word |= kOptionPointToPointEcho;
    return word;
}

bool echo_framing(const DiagTestParams& params) {
    return (params.LoopbackType == kExternalLoopback || params.LoopbackType == kFcoeEchoLoopback) &&
           params.ConnectionMode == kPointToPoint;
}

std::size_t up_to(std::int32_t size, std::size_t limit, std::size_t otherwise) {
    const auto bytes = static_cast<std::size_t>(size);
    return bytes <= limit ? bytes : otherwise;
}

std::size_t frame_length(Layout layout, std::int32_t size) {
    switch (layout) {
    case Layout::repeat_to_128: return up_to(size, kSmallFrameLimit, kPlainFrameSize);
    case Layout::repeat_to_256: return up_to(size, kPlainFrameSize, kPlainFrameSize);
    case Layout::crpat: return kCrpatFrameSize;
    case Layout::cjtpat: return kCjtpatFrameSize;
    case Layout::cspat: return kPlainFrameSize;
    case Layout::echo_crpat: return kEchoCrpatBodies * kCrpatBody.size();
    case Layout::echo_cjtpat:
    case Layout::echo_cspat: return kElsEchoFrameSize;
    case Layout::echo_repeat:
    case Layout::echo_copies: return up_to(size, kSmallFrameLimit, kElsEchoFrameSize);
    }
    return 0;
}

// Lays `bytes` down from `at` as often as they fit in whole; then the part
// that fits when `partial`. Returns where it stopped.
std::size_t lay(std::span<std::uint8_t> frame, std::size_t at, std::span<const std::uint8_t> bytes, std::size_t copies,
                bool partial) {
    for (std::size_t i = 0; i < copies && at < frame.size(); ++i) {
        const std::size_t n = std::min(bytes.size(), frame.size() - at);
        if (n < bytes.size() && !partial) break;
        std::copy_n(bytes.begin(), n, frame.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
    return at;
}

// The pattern repeated from `at` to the end, a partial copy last.
void repeat_to_end(std::span<std::uint8_t> frame, std::size_t at, std::span<const std::uint8_t> pattern) {
    lay(frame, at, pattern, frame.size(), true);
}

void fill(std::span<std::uint8_t> frame, std::size_t at, std::size_t count, std::uint8_t byte) {
    std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(at), std::min(count, frame.size() - at), byte);
}

void write_layout(Layout layout, std::span<const std::uint8_t> pattern, std::span<std::uint8_t> frame) {
    std::fill(frame.begin(), frame.end(), 0);
    const std::size_t length = frame.size();
    switch (layout) {
    case Layout::repeat_to_128:
    case Layout::repeat_to_256: repeat_to_end(frame, 0, pattern); return;
    case Layout::crpat: {
        std::size_t at = lay(frame, 0, kCrpatLeadIn, 1, false);
        at = lay(frame, at, kCrpatBody, kCrpatBodies, false);
        lay(frame, at, kCrpatTrailer, 1, false);  // the zero bytes follow
        return;
    }
    case Layout::cjtpat:
        fill(frame, 0, length - kCjtpatTail.size(), kCjtpatFill);
        lay(frame, length - kCjtpatTail.size(), kCjtpatTail, 1, false);
        return;
    case Layout::cspat: fill(frame, 0, length, kCspatFill); return;
    case Layout::echo_repeat:
        if (length <= kSmallFrameLimit) {
            repeat_to_end(frame, 0, pattern);
        } else {
            lay(frame, kElsEchoCommand.size(), pattern, (kElsEchoFrameSize - kElsEchoCommand.size()) / pattern.size(),
                false);
        }
        break;
    case Layout::echo_crpat: lay(frame, 0, kCrpatBody, kEchoCrpatBodies, false); break;
    case Layout::echo_cjtpat:
        fill(frame, kElsEchoCommand.size(), length - kElsEchoCommand.size() - kCjtpatTail.size(), kCjtpatFill);
        lay(frame, length - kCjtpatTail.size(), kCjtpatTail, 1, false);
        break;
    case Layout::echo_cspat: fill(frame, kElsEchoCommand.size(), length - kElsEchoCommand.size(), kCspatFill); break;
    case Layout::echo_copies:
        // Whole copies only; what they leave at the end stays zero.
        lay(frame, kElsEchoCommand.size(), pattern, length / pattern.size() - 1, false);
        break;
    }
    // Echo frames: the header over the first four bytes.
    std::copy(kElsEchoCommand.begin(), kElsEchoCommand.end(), frame.begin());
}

}  // namespace

FramePlan plan_loopback_frame(DiagTestParams& params, const PatternSources& sources) {
    params.DataSize = std::max(params.DataSize, kMinimumLoopbackSize);
    FramePlan plan;
    plan.maximum_io = params.LoopbackType == kMaximumIoLoopback;
    if (plan.maximum_io) params.DataSize = std::min(params.DataSize, kMaximumIoLoopbackSize);
    plan.options = options_word(params);
    plan.echo = echo_framing(params);

    const FrameRow& row = frame_row(params.PatternKind);
    PatternBytes pattern{};
    if (row.source == Source::random && sources.generate_random && sources.draw != nullptr) {
        pattern = sources.draw();
        plan.pattern_to_result = true;
    } else if (row.source == Source::custom) {
        pattern = sources.custom;
        plan.pattern_to_result = true;
    }
    if (plan.pattern_to_result) std::copy(pattern.begin(), pattern.end(), params.DataPattern);

    const Layout layout = plan.echo ? row.echo : row.plain;
    plan.length = frame_length(layout, params.DataSize);
    if (layout == Layout::crpat) params.DataSize = static_cast<std::int32_t>(plan.length);
    plan.allocation_failure = plan.echo ? kEchoFailure : row.plain_failure;
    return plan;
}

void write_loopback_frame(const FramePlan& plan, const DiagTestParams& params, std::span<std::uint8_t> frame) {
    const FrameRow& row = frame_row(params.PatternKind);
    write_layout(plan.echo ? row.echo : row.plain, std::span<const std::uint8_t>(params.DataPattern),
                 frame.first(std::min(plan.length, frame.size())));
}

LoopbackFrame build_loopback_frame(const DiagTestParams& params, const PatternSources& sources) {
    LoopbackFrame built{params, {}, {}};
    built.plan = plan_loopback_frame(built.params, sources);
    built.bytes.resize(built.plan.length);
    write_loopback_frame(built.plan, built.params, built.bytes);
    return built;
}

namespace {

// ---- The requests and their outcomes ---------------------------------------------

constexpr int kMaxRequests = 30;
constexpr std::uint32_t kRetryPauseSeconds = 1;
constexpr std::uint32_t kMaximumIoThreads = 10;

// What one request answered.
enum class Answer : std::uint8_t { success, param_error, loop_down, errors, unexpected, busy, not_found, failed };

enum class Counts : std::uint8_t { keep, zero, add };
enum class Then : std::uint8_t { stop, retry };

// What an answer does to the result record. A field without a value keeps
// its own; a test result without one is the status record's.
struct Outcome {
    Answer answer;
    std::optional<std::uint32_t> test_result;
    const char* status_text;  // null: "Error=0x%x (%s)" with the SD status
    std::optional<std::uint32_t> result_code;
    std::optional<std::int32_t> diag_result;  // g_iDiagResult
    Counts counts;
    Then then;
    bool logs_failure;      // "SDRunDiagLoopback failed"
    bool logs_test_result;  // and the status record's test result
    // Standing as the pass's last answer it is a failure of the test.
    bool fails_when_last;
};

constexpr std::uint32_t kTestError = 4;
constexpr std::uint32_t kTestErrorCode = MORIX_DIAG_TEST_ERROR;

// The busy and not-found answers that stand after the last retry, and every
// other SD failure, are failures of the test: "Error" and 42, not a pass.
constexpr std::array<Outcome, 8> kOutcomes{{
    {Answer::success, 1, "Success", 0, 0, Counts::zero, Then::stop, false, false, false},
    {Answer::param_error, 2, "Param Error", MORIX_DIAG_PARAM_ERROR, MORIX_DIAG_PARAM_ERROR, Counts::keep, Then::stop,
     false, false, false},
    {Answer::loop_down, 3, "Loop Down", MORIX_DIAG_LOOP_DOWN, std::nullopt, Counts::keep, Then::stop, false, false,
     false},
    {Answer::errors, kTestError, "Error", kTestErrorCode, std::nullopt, Counts::add, Then::retry, true, false, false},
    {Answer::unexpected, std::nullopt, "Failure", std::nullopt, std::nullopt, Counts::keep, Then::stop, false, false,
     false},
    {Answer::busy, std::nullopt, "Failure", 0, 0, Counts::keep, Then::retry, true, false, true},
    {Answer::not_found, std::nullopt, "DevNotFound", 0, 0, Counts::keep, Then::retry, true, true, true},
    {Answer::failed, kTestError, nullptr, kTestErrorCode, kTestErrorCode, Counts::keep, Then::stop, true, false, false},
}};

const Outcome& outcome_of(SDStatusCode status, std::uint32_t test_result) {
    Answer answer = Answer::failed;
    if (status == SD_ERR_NONE) {
        switch (test_result) {
        case 1: answer = Answer::success; break;
        case 2: answer = Answer::param_error; break;
        case 3: answer = Answer::loop_down; break;
        case 4: answer = Answer::errors; break;
        default: answer = Answer::unexpected; break;
        }
    } else if (status == SD_ERR_DEVICE_BUSY) {
        answer = Answer::busy;
    } else if (status == SD_ERR_DEVICE_NOT_FOUND) {
        answer = Answer::not_found;
    }
    return *std::find_if(kOutcomes.begin(), kOutcomes.end(), [&](const Outcome& o) { return o.answer == answer; });
}

// SDDiagIO's status as the status record's test result.
std::uint16_t maximum_io_test_result(SDStatusCode status) {
    switch (status) {
    case SD_ERR_NONE: return 1;
    case SD_ERR_INVALID_PARAMETER: return 40;
    case SD_ERR_UNKNOWN: return 3;
    default: return 4;
    }
}

template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    morix::inventory::copy_terminated(text, field, N);
}

void fail_for_memory(LoopbackTestResult& result, const char* status_text, const char* message) {
    result.TestResult = MORIX_TOOL_OUT_OF_MEMORY;
    set_text(result.StatusText, status_text);
    result.ResultCode = MORIX_TOOL_OUT_OF_MEMORY;
    set_text(result.Message, message);
    g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
}

// A pass reports only its own requests.
void clear_outcome(LoopbackTestResult& result) {
    result.TestResult = 0;
    std::memset(result.StatusText, 0, sizeof result.StatusText);
    result.CRCErrorCount = result.DisparityErrorCount = result.FrameLengthErrorCount = 0;
    result.ResultCode = 0;
    std::memset(result.Message, 0, sizeof result.Message);
}

void apply(const Outcome& outcome, SDStatusCode status, const LOOPBACKSTATUS& answer, LoopbackTestResult& result) {
    if (outcome.logs_failure) {
        const std::uint32_t code = status != SD_ERR_NONE ? status : answer.TestResult;
        CoreLogMessage(kDebug, "\nDiagLoopbackTest: SDRunDiagLoopback failed (0x%x) (%s)", code,
                       SDGetErrorString(code));
    }
    if (outcome.logs_test_result)
        CoreLogMessage(kDebug, "\nDiagLoopbackTest: SDRunDiagLoopback (loopBackStatus.TestResult)=0x%x",
                       answer.TestResult);

    result.TestResult = outcome.test_result.value_or(answer.TestResult);
    if (outcome.status_text != nullptr) {
        set_text(result.StatusText, outcome.status_text);
    } else {
        std::snprintf(result.StatusText, sizeof result.StatusText, "Error=0x%x (%s)", status, SDGetErrorString(status));
    }
    if (outcome.result_code) result.ResultCode = *outcome.result_code;
    if (outcome.diag_result) g_iDiagResult = *outcome.diag_result;
    switch (outcome.counts) {
    case Counts::keep: break;
    case Counts::zero: result.CRCErrorCount = result.DisparityErrorCount = result.FrameLengthErrorCount = 0; break;
    case Counts::add:
        result.CRCErrorCount += answer.CRCErrorCount;
        result.DisparityErrorCount += answer.DisparityErrorCount;
        result.FrameLengthErrorCount += answer.FrameLengthErrorCount;
        if (result.CRCErrorCount != 0 || result.DisparityErrorCount != 0 || result.FrameLengthErrorCount != 0) {
            std::snprintf(result.Message, sizeof result.Message,
                          "CRCError=0x%04x DisparityError==0x%04x FrameLengthError=0x%04x\n", result.CRCErrorCount,
                          result.DisparityErrorCount, result.FrameLengthErrorCount);
        }
        break;
    }
}

// What one request needs besides its status record.
struct Request {
    int handle;
    FramePlan plan;
    std::span<std::uint8_t> frame;
    std::span<std::uint8_t> received;
    std::uint16_t iterations;
    std::uint32_t data_integrity;
};

SDStatusCode send(const Request& request, LOOPBACKSTATUS& answer) {
    const auto length = static_cast<SD_UINT32>(request.plan.length);
    if (!request.plan.maximum_io) {
        return SDRunDiagLoopbackEx(request.handle, 0, request.plan.options, request.frame.data(), length,
                                   request.received.data(), length, request.iterations, &answer);
    }
    CoreLogMessage(kDebug, "DiagLoopbackTest: Running Max I/O LB test.");
    const SDStatusCode status = SDDiagIO(request.handle, request.frame.data(), length, request.received.data(), length,
                                         kMaximumIoThreads, request.iterations, request.data_integrity);
    answer.TestResult = maximum_io_test_result(status);
    return status;
}

// Up to 30 requests; the last answer stands.
void run_requests(const Request& request, LoopbackTestResult& result) {
    LOOPBACKSTATUS answer{};
    for (int sent = 1;; ++sent) {
        const SDStatusCode status = send(request, answer);
        const Outcome& outcome = outcome_of(status, answer.TestResult);
        apply(outcome, status, answer, result);
        if (outcome.then == Then::stop) return;
        if (sent == kMaxRequests) {
            if (outcome.fails_when_last) {
                result.TestResult = kTestError;
                result.ResultCode = kTestErrorCode;
                g_iDiagResult = kTestErrorCode;
            }
            return;
        }
        CoreLogMessage(kDebug, "DiagLoopbackTest: Retrying request:  %d.", sent + 1);
        OSSSleep(kRetryPauseSeconds);
    }
}

PatternSources current_sources() {
    PatternSources sources;
    sources.generate_random = g_bGenerateRandom != 0;
    sources.draw = draw_random_pattern;
    std::copy_n(CustomizedDataPattern, sources.custom.size(), sources.custom.begin());
    return sources;
}

// Frame and receive buffer for the pass, then the requests.
void run_pass(const SDMDevice& device, DiagTestParams& params, LoopbackTestResult& result) {
    const FramePlan plan = plan_loopback_frame(params, current_sources());
    if (plan.pattern_to_result) std::copy_n(params.DataPattern, sizeof result.DataPattern, result.DataPattern);

    const CoreBlock<std::uint8_t> frame(static_cast<std::uint8_t*>(CoreZMalloc(plan.length)));
    if (!frame) {
        fail_for_memory(result, "Memory error", plan.allocation_failure);
        return;
    }
    const std::span<std::uint8_t> frame_bytes(frame.get(), plan.length);
    write_loopback_frame(plan, params, frame_bytes);
    const CoreBlock<std::uint8_t> received(static_cast<std::uint8_t*>(CoreZMalloc(plan.length)));
    if (!received) {
        fail_for_memory(result, "Memory error!!", "Rx pattern error!");
        return;
    }
    const Request request{device.DeviceHandle,
                          plan,
                          frame_bytes,
                          {received.get(), plan.length},
                          static_cast<std::uint16_t>(params.IterationsPerPass),
                          params.DataIntegrityCheck};
    run_requests(request, result);
}

// ---- Supported loopback types --------------------------------------------------

// When a row's chip types support its loopback types.
enum class Rule : std::uint8_t {
    always,
    pattern,          // not with the CRPAT, CJTPAT or CSPAT pattern
    k4x,              // the K4X key is 1
    k4x_and_internal  // the K4X key and the internal-loopback key are 1
};

constexpr std::uint8_t type_bit(int type) { return static_cast<std::uint8_t>(1u << type); }

// Loopback types (bits), chip types from low to high, rule. The first row
// that names the loopback type and the chip type decides; none: refused.
struct SupportRow {
    std::uint8_t types;
    CoreYdqType low;
    CoreYdqType high;
    Rule rule;
};
constexpr std::uint8_t kInternalTypes = type_bit(1) | type_bit(4);
constexpr CoreYdqType kAnyChip = 0xFF;
constexpr std::array<SupportRow, 17> kSupport{{
    {type_bit(0), 0, 12, Rule::always},
    {kInternalTypes, 12, 12, Rule::always},
    {kInternalTypes, 15, 15, Rule::always},
    {kInternalTypes, 17, 17, Rule::k4x_and_internal},
    {kInternalTypes, 21, 21, Rule::pattern},
    {kInternalTypes, 24, 24, Rule::pattern},
    {kInternalTypes, 25, 27, Rule::always},
    {type_bit(2), 17, 17, Rule::k4x},
    {type_bit(2), 21, 21, Rule::pattern},
    {type_bit(2), 24, 24, Rule::pattern},
    {type_bit(2), 0, kAnyChip, Rule::always},
    {type_bit(3), 15, 15, Rule::always},
    {type_bit(3), 17, 17, Rule::k4x},
    {type_bit(3), 21, 21, Rule::pattern},
    {type_bit(3), 26, 26, Rule::always},
    {type_bit(5), 12, kAnyChip, Rule::always},
    {type_bit(6), 0, kAnyChip, Rule::always},
}};

constexpr const char* kK4xKey = "node.fcoe.k4x.loopback.enable";
constexpr const char* kInternalLoopbackKey = "node.cna.diag.intloopback.enable";
constexpr std::array<std::string_view, 3> kFixedPatterns{"CRPAT", "CJTPAT", "CSPAT"};

bool key_is_one(const char* key) { return TUVOPreferenceGetKeyValue(key, 0) == 1; }

bool fixed_pattern(const char* text) {
    return std::any_of(kFixedPatterns.begin(), kFixedPatterns.end(),
                       [&](std::string_view name) { return striscmp(text, name.data()) == 0; });
}

bool rule_holds(Rule rule, const char* pattern) {
    switch (rule) {
    case Rule::always: return true;
    case Rule::pattern: return !fixed_pattern(pattern);
    case Rule::k4x: return key_is_one(kK4xKey);
    case Rule::k4x_and_internal: return key_is_one(kK4xKey) && key_is_one(kInternalLoopbackKey);
    }
    return false;
}

// The table's loopback type: a whole decimal number, or none.
std::optional<long> loopback_type_value() {
    char text[DIAG_PARAM_VALUE_SIZE] = {};
    if (GetUserDiagParamValueStr("LT", text) <= 0) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

constexpr long kLastLoopbackType = 6;

bool supported(std::optional<long> type, CoreYdqType chip, const char* pattern) {
    if (!type || *type < 0 || *type > kLastLoopbackType) return false;
    const std::uint8_t bit = type_bit(static_cast<int>(*type));
    for (const SupportRow& row : kSupport) {
        if ((row.types & bit) != 0 && chip >= row.low && chip <= row.high) return rule_holds(row.rule, pattern);
    }
    return false;
}

// The refused OEM card: these subsystem device ids under the maker's
// subsystem vendor id.
constexpr std::array<std::uint32_t, 4> kRefusedSubsystemIds{0x228, 0x229, 0x230, 0x231};
constexpr std::uint32_t kMakerVendorId = 0x1E6B;

}  // namespace
}  // namespace morix::diag

extern "C" {

LoopbackTestResult* DiagnosticsLoopBackTest(SDMDevice* device, DiagTestParams* params) {
    using namespace morix::diag;
    if (gDiagLoopbackTestResult == nullptr) {
        gDiagLoopbackTestResult = static_cast<LoopbackTestResult*>(CoreZMalloc(sizeof(LoopbackTestResult)));
        if (gDiagLoopbackTestResult == nullptr) {
            TUVOLogMessage(kDebug, "DiagnosticsLoopBackTest: Unable to allocate memory!");
            g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    LoopbackTestResult& result = *gDiagLoopbackTestResult;
    clear_outcome(result);
    if (params == nullptr) return &result;
    result.PatternKind = params->PatternKind;
    params->DataSize = std::max(params->DataSize, kMinimumLoopbackSize);
    if (device == nullptr) {
        CoreLogMessage(kDebug, "DiagLoopbackTest: Unable to locate specified adapter");
        return &result;
    }
    run_pass(*device, *params, result);
    return &result;
}

uint32_t CheckSupportedLoopbackType(SDMDevice* device) {
    using namespace morix::diag;
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const CoreYdqType chip = CoreGetYDQType(device);
    char pattern[DIAG_PARAM_VALUE_SIZE] = {};
    const int32_t length = GetUserDiagParamValueStr("DP", pattern);
    TUVOLogMessage(kDebug, "CheckSupportedLoopbackType: ydqType=%d Data Pattern Type=%d %s", chip, length, pattern);
    const std::optional<long> type = loopback_type_value();
    TUVOLogMessage(kDebug, "CheckSupportedLoopbackType: ydqType=%d Loopback Type=%d", chip,
                   static_cast<int>(std::clamp<long>(type.value_or(-1), INT32_MIN, INT32_MAX)));
    const uint32_t verdict = supported(type, chip, pattern) ? 0 : MORIX_TOOL_INVALID_SETTING;
    TUVOLogMessage(kDebug, "CheckSupportedLoopbackType: retVal=%d\n", static_cast<int>(verdict));
    return verdict;
}

int32_t isMorrZandorCard(SDMDevice* device) {
    using namespace morix::diag;
    if (device == nullptr) return 0;
    const uint32_t subsystem =
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1);
    const uint32_t vendor =
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1);
    const bool refused_id =
        std::find(kRefusedSubsystemIds.begin(), kRefusedSubsystemIds.end(), subsystem) != kRefusedSubsystemIds.end();
    return refused_id && vendor == kMakerVendorId ? 1 : 0;
}

}  // extern "C"
