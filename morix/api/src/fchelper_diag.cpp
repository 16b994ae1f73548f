// The FC back end's tests of one port (FC ping, CT command, RDP, ELS echo,
// read/write buffer), their default parameters, the abort, the result
// lists and the port's link status. One FC test runs at a time: each holds
// the diagnostics lock for its run.
#include "fchelper.h"

#include "device_guard.h"
#include "diagnostics_patterns.h"

#include "brenik/timeseam.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/diagping.h"
#include "morix/diagrwbuffer.h"
#include "morix/linkstatus.h"
#include "morix/logmessage2.h"
#include "morix/supportedversion.h"
#include "morix/utils.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace morix::api::fc {
namespace {

// The table has a row for 0, so the ping's status can be mapped without testing for success first.
constexpr StatusRow kPingMap[] = {
    {0, MORIX_SUCCESS},
    {MORIX_TOOL_ADAPTER_NOT_FOUND, MORIX_STATUS_NO_COMPATIBLE_DEVICE},
    {MORIX_DIAG_TARGET_MISSING, MORIX_STATUS_TARGET_NOT_FOUND},
    {MORIX_PING_NO_LUN, MORIX_STATUS_PING_NO_LUN},
    {MORIX_PING_BAD_WWPN, MORIX_STATUS_INVALID_ARGUMENT},
    {MORIX_PING_FAILED, MORIX_STATUS_PING_FAILED},
};

// The FC library's answer for a port that is offline.
constexpr SDStatusCode kSdDeviceOffline = 0x2000007Au;

// Used by echo_once() for the send's status alone. A mismatched answer comes with SD_ERR_NONE and
// is therefore settled after the lookup.
constexpr StatusRow kEchoMap[] = {
    {SD_ERR_NONE, MORIX_SUCCESS},
    {SD_ERR_DEVICE_NOT_FOUND, MORIX_STATUS_NO_COMPATIBLE_DEVICE},
    {SD_ERR_INVALID_PARAMETER, MORIX_STATUS_INVALID_ARGUMENT},
    {SD_ERR_INVALID_HANDLE, MORIX_STATUS_INVALID_ARGUMENT},
    {SD_ERR_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED},
    {SD_ERR_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
    {kSdDeviceOffline, MORIX_STATUS_DEVICE_OFFLINE},
    {SD_ERR_ADAPTER_NOT_READY, MORIX_STATUS_ADAPTER_NOT_READY},
    {SD_ERR_ELS_REJECTED, MORIX_STATUS_ELS_REJECTED},
};

// ELS command codes.
constexpr std::uint8_t kElsEcho = 0x10;
constexpr std::uint8_t kElsRdp = 0x18;

// Well-known addresses: the fabric controller, the fabric's F_Port.
constexpr std::array<std::uint8_t, 3> kFabricController{0xFF, 0xFF, 0xFD};
constexpr std::array<std::uint8_t, 3> kFabricPort{0xFF, 0xFF, 0xFE};

// The RDP request: the descriptor list's length (12), then the port
// identifier descriptor (tag 3, length 4, a reserved byte, the port id).
constexpr std::size_t kRdpRequestSize = 16;
// The head takes 4 + 4 + 4 + 1 = 13 bytes, so the port id fills bytes 13 to 15 and ends exactly at
// the 16 of kRdpRequestSize.
constexpr std::size_t kRdpPortIdAt = 13;
// The list length 0x0C counts what follows it: 4 bytes of tag, 4 of length and 4 of payload. The
// payload length 4 is the reserved byte plus the 3 bytes of the port id.
constexpr std::array<std::uint8_t, kRdpPortIdAt> kRdpRequestHead{0, 0, 0, 0x0C, 0, 0, 0, 0x03, 0, 0, 0, 0x04, 0};

// The echo frame: the command word, then 31 copies of 8 pattern bytes.
constexpr std::size_t kEchoFrameSize = morix::diag::kElsEchoFrameSize;
constexpr std::size_t kEchoPatternSize = 8;
using EchoFrame = std::array<std::uint8_t, kEchoFrameSize>;
// echo_frame() writes whole 8-byte patterns until the frame is full. If the room after the command
// were no multiple of 8, its last copy would run past the end of the frame.
static_assert((kEchoFrameSize - morix::diag::kElsEchoCommand.size()) % kEchoPatternSize == 0);

constexpr const char* kEchoSuccess = "Success";
constexpr const char* kEchoFailed = "ECHO ELS test Failed !!";
constexpr const char* kEchoSizeMismatch = "Response Data return Size Mismatched !!";
constexpr const char* kEchoDataMismatch = "Response Data Mismatched !!";

// A new frame with a fresh random pattern: the first 8 bytes of the
// pattern's eight little-endian words.
EchoFrame echo_frame() {
    // GenerateRandomPattern() gets the full eight words, though only the first two end up in the
    // pattern.
    std::uint32_t words[8] = {};
    GenerateRandomPattern(words);
    std::array<std::uint8_t, kEchoPatternSize> pattern{};
    // Byte i comes from word i / 4, lowest byte first: a first word of 0x11223344 gives 44 33 22
    // 11, and byte 5 is the second word shifted right by 8.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    EchoFrame frame{};
    std::ranges::copy(morix::diag::kElsEchoCommand, frame.begin());
    for (std::size_t at = morix::diag::kElsEchoCommand.size(); at < frame.size(); at += kEchoPatternSize)
        std::ranges::copy(pattern, frame.begin() + static_cast<std::ptrdiff_t>(at));
    return frame;
}

// Turns the API's address type into the library's. Node and port addresses take the name parsed
// from `target`; the fabric address ignores `target` and returns early with the fabric
// controller's id. An unknown type is logged and gives an address whose fields are all zero.
DESTINATIONADDRESS echo_destination(const char* target, std::uint16_t address_type) {
    DESTINATIONADDRESS address{};
    // Points at the name field inside `address` that the chosen type uses, so that both name types
    // share the conversion below.
    std::uint8_t* name = nullptr;
    switch (address_type) {
    case MORIX_SDMGT_ADDRESSTYPE_NODE:
        address.AddressType = SD_ADDRESS_TYPE_NODE_WWN;
        name = address.AddressUsing.NodeWWN;
        break;
    case MORIX_SDMGT_ADDRESSTYPE_PORT:
        address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
        name = address.AddressUsing.PortWWN;
        break;
    case MORIX_SDMGT_ADDRESSTYPE_FABRIC:
        address.AddressType = SD_ADDRESS_TYPE_PORT_ID;
        std::ranges::copy(kFabricController, address.AddressUsing.PortID);
        return address;
    default:
        LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest(): invalid Received value in AddressType = %u",
                 address_type);
        return address;
    }
    std::array<std::uint8_t, 8> wwn{};
    // The null test comes first so that WWNatoi() is not handed a missing string. The name is then
    // cleared, so that no partly converted bytes go into the address.
    if (target == nullptr || WWNatoi(target, wwn.data()) != 0) {
        LogDebug(__FILE__, __LINE__,
                 "FC_DiagnosticsEchoElsTest(): converting pTargetWWPN to destinationWWPN via WWNatoi is failed");
        wwn = {};
    }
    std::ranges::copy(wwn, name);
    return address;
}

// Keeps status and message in step: both status fields receive the same value, one of them signed.
// The text is cut to the field's size if need be and is terminated in any case.
void set_echo_outcome(MORIX_ElsEchoTestResult& result, std::uint32_t status, const char* message) {
    result.ElsEchoTestStatus = static_cast<std::int32_t>(status);
    result.Status = status;
    std::snprintf(result.ElsEchoTestMessage, sizeof result.ElsEchoTestMessage, "%s", message);
}

void log_echo_result(const MORIX_ElsEchoTestResult& r) {
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->FrameSent = %u", r.FrameSent);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->FrameReceived = %u", r.FrameReceived);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->ResponseLength = %u", r.ResponseLength);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->ElsEchoTestStatus = %d",
             r.ElsEchoTestStatus);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->ElsEchoTestMessage = %.64s",
             r.ElsEchoTestMessage);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->ReturnCode = %u", r.ReturnCode);
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest() mTestResult->ElapsedTime = %u", r.ElapsedTime);
}

// One echo frame, its outcome added to `result`: the iteration's code.
MorixStatus echo_once(const SDMDevice& device, const DESTINATIONADDRESS& destination, std::uint32_t stop_on_error,
                      MORIX_ElsEchoTestResult& result) {
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsEchoElsTest(): creating memory for pRequestData");
    // Each call builds a frame with a new pattern, so an answer left over from an earlier frame
    // does not pass as this one's.
    EchoFrame request = echo_frame();
    EchoFrame answer{};
    // Holds the room in `answer` on the way in and the received length on the way out, which is
    // what the size comparison below looks at.
    std::uint32_t answer_length = kEchoFrameSize;
    // The library takes a pointer it could write through, so each frame sends a copy and the
    // destination shared by all the frames stays as it is.
    DESTINATIONADDRESS address = destination;
    // The clock is read directly before and after the send, so building the frame and checking the
    // answer are not counted.
    const std::int64_t before = brenik::timeseam::steady_ns();
    const SDStatusCode status = SDSendElsPassThru(device.DeviceHandle, 0, &address, request.data(), kEchoFrameSize,
                                                  answer.data(), &answer_length, kElsEcho);
    const std::int64_t after = brenik::timeseam::steady_ns();
    // The frame and length fields are added to and never cleared here, so the caller must hand in
    // a result that starts at zero. Status, message and time, by contrast, are replaced with each
    // frame.
    ++result.FrameSent;
    result.ResponseLength += answer_length + static_cast<std::uint32_t>(morix::diag::kElsEchoCommand.size());
    if (status != SD_ERR_NONE) {
        set_echo_outcome(result, MORIX_STATUS_ECHO_FAILED, kEchoFailed);
        // The loop in FC_DiagnosticsEchoElsTest() tests this state before each frame, so setting
        // it ends the test after this one.
        if (stop_on_error != 0) set_diag_state(kDiagAbort);
    } else {
        ++result.FrameReceived;
        // Caps the reported length at the array, because a span may not be cut longer than its
        // source.
        const std::size_t seen = std::min<std::size_t>(answer_length, answer.size());
        if (answer_length != kEchoFrameSize)
            set_echo_outcome(result, MORIX_STATUS_ECHO_MISMATCH, kEchoSizeMismatch);
        else if (!morix::diag::echoed_intact(request, std::span(answer).first(seen), answer_length))
            set_echo_outcome(result, MORIX_STATUS_ECHO_MISMATCH, kEchoDataMismatch);
        else
            set_echo_outcome(result, MORIX_SUCCESS, kEchoSuccess);
    }
    // Nanoseconds to whole milliseconds, rounded down: 2,500,000 ns gives 2, and anything below
    // 1,000,000 gives 0. The value is that of the latest frame, not a sum.
    result.ElapsedTime = static_cast<std::uint32_t>((after - before) / 1'000'000);
    MorixStatus code = map_status(kEchoMap, status, MORIX_STATUS_ECHO_FAILED);
    // A mismatch follows a send that succeeded, so the table has just answered MORIX_SUCCESS.
    // Without this line a wrong answer would be returned as a good one.
    if (result.Status == MORIX_STATUS_ECHO_MISMATCH) code = MORIX_STATUS_ECHO_MISMATCH;
    result.ReturnCode = code;
    log_echo_result(result);
    return code;
}

// A send, each 4 bytes of the answer, the status.
void log_rdp_answer(std::span<const std::uint8_t> answer, SDStatusCode status) {
    if (status == SD_ERR_NONE) {
        // Only complete groups of four are logged, which keeps at + 3 inside the answer. Of 10
        // bytes, those at 0 to 7 appear and the last 2 do not.
        for (std::size_t at = 0; at + 4 <= answer.size(); at += 4)
            LogDebug(__FILE__, __LINE__, "FC_DiagnosticsRDPTest() %04x: %02x %02x %02x %02x", static_cast<unsigned>(at),
                     answer[at], answer[at + 1], answer[at + 2], answer[at + 3]);
    }
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsRDPTest(): SDSendElsPassThru() returncode 0x%x", status);
}

SDStatusCode send_rdp(const SDMDevice& device, std::uint8_t* response, std::uint32_t* size) {
    std::array<std::uint8_t, kRdpRequestSize> request{};
    LogDebug(__FILE__, __LINE__, "FC_DiagnosticsRDPTest(): creating memory for pReqData");
    std::ranges::copy(kRdpRequestHead, request.begin());
    // The request carries the sending port's own id, while the frame is addressed to the fabric's
    // F_Port below.
    std::copy_n(device.DevicePortProperty.PortID, 3, request.begin() + kRdpPortIdAt);
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_ID;
    std::ranges::copy(kFabricPort, address.AddressUsing.PortID);
    // *size must be the true room in `response`, since that many bytes are cleared. The clearing
    // keeps a caller's old bytes from being logged or taken for an answer.
    if (response != nullptr && size != nullptr) std::fill_n(response, *size, 0);
    const SDStatusCode status = SDSendElsPassThru(device.DeviceHandle, 0, &address, request.data(),
                                                  static_cast<SD_UINT32>(request.size()), response, size, kElsRdp);
    // *size is read again after the send, so the log follows the length the library left there.
    // Without a buffer only the status is logged.
    if (response != nullptr && size != nullptr)
        log_rdp_answer({response, *size}, status);
    else
        log_rdp_answer({}, status);
    return status;
}

// The engine's parameter table mode of the port's chip type.
std::uint32_t default_table_mode(const SDMDevice& device) {
    // Types below 15 get mode 2, type 15 gets 0 and anything above gets 3.
    constexpr std::uint32_t kTypeOfLoopbackMode0 = 15;
    const std::uint32_t chip = GetYDQType(&device);
    if (chip < kTypeOfLoopbackMode0) return 2;
    return chip == kTypeOfLoopbackMode0 ? 0 : 3;
}

// The FCoE form of the link status: chip types 13 and 15 with firmware 5.2
// or later.
bool fcoe_link_status(const SDMDevice& device, bool previous) {
    // Three cases: types 13 and 15 ask the firmware version, other types above 12 give false, and
    // types up to 12 hand back `previous`. Type 14 is thus false whatever came before, while type
    // 10 repeats the choice of the device matched before it.
    constexpr std::uint32_t kFcoeChips[] = {13, 15};
    constexpr std::uint32_t kLastChipKeepingChoice = 12;
    const std::uint32_t chip = GetYDQType(&device);
    if (std::ranges::find(kFcoeChips, chip) != std::end(kFcoeChips)) {
        // One byte longer than the field and zeroed, so the text is terminated even when the
        // version fills its field completely. CleanStr() writes to a second array of the same
        // size.
        std::array<char, sizeof device.DeviceNodeProperty.FirmwareVersion + 1> raw{};
        std::copy_n(device.DeviceNodeProperty.FirmwareVersion, sizeof device.DeviceNodeProperty.FirmwareVersion,
                    raw.begin());
        std::array<char, raw.size()> version{};
        CleanStr(raw.data(), version.data());
        return isFCoELinkStatsSupport(version.data()) != 0;
    }
    return chip > kLastChipKeepingChoice ? false : previous;
}

void log_link_status(const MORIX_LinkStatus& head) {
    LogDebug(__FILE__, __LINE__, "pTempResult->iLinkStatus = %u", static_cast<unsigned>(head.iLinkStatus));
    LogDebug(__FILE__, __LINE__, "acLinkStatusMessage = %.64s", head.acLinkStatusMessage);
    LogDebug(__FILE__, __LINE__, "iLoopID = %d", head.iLoopID);
    LogDebug(__FILE__, __LINE__, "acDevType = %.17s", head.acDevType);
    LogDebug(__FILE__, __LINE__, "acNodeWWN = %s", wwn_text(head.acNodeWWN).data());
    LogDebug(__FILE__, __LINE__, "acPortWWN = %s", wwn_text(head.acPortWWN).data());
}

// The read/write-buffer results the last test handed its caller, until the
// caller or the next test frees them; under the diagnostics lock. The
// engine's own head no longer holds them: every rebuild of the device
// database frees what that head holds, which would free the list under a
// caller still reading it.
MORIX_ReadWriteBufferTestResult* g_handed_out = nullptr;

// Ends the life of the list the previous test returned: a caller must not use it once another test
// has started on a matching device. The pointer is cleared so that it is not freed twice.
void free_handed_out() {
    FreeRWBufferTestResultList(g_handed_out);
    g_handed_out = nullptr;
}

}  // namespace

// The mutex is a function-local static, so all runs in the process share it, and it is released
// when the object goes out of scope. It is not recursive: a function that holds a run must not
// call another that creates one. The tests take device access before the run, and new ones should
// keep that order.
DiagnosticsRun::DiagnosticsRun() {
    static std::mutex run_lock;
    lock_ = std::unique_lock(run_lock);
}

MorixStatus FC_DiagnosticsFCPingTest(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                     std::int32_t stop_on_error, std::uint32_t* elapsed, char* message,
                                     std::int32_t size) {
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    if (no_device_list()) return MORIX_STATUS_BAD;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    log_names("FC_DiagnosticsFCPingTest", *d);
    // Set only after the lock is held, so the state of a test still running is not touched. It
    // also replaces an earlier abort, which therefore does not carry over into this test.
    set_diag_state(kDiagRunning);
    const std::uint32_t status = DiagnosticsFCPing(d, target, count, stop_on_error, elapsed, message, size);
    set_diag_state(kDiagFinished);
    return map_status(kPingMap, status);
}

MorixStatus FC_DiagnosticsCTCommand(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                    std::int32_t stop_on_error, std::uint32_t* elapsed, char* message,
                                    std::int32_t size, std::int32_t kind) {
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    if (no_device_list()) return MORIX_STATUS_BAD;
    std::uint32_t status = 0;
    const std::size_t matched = for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_DiagnosticsCTCommand", d);
        set_diag_state(kDiagRunning);
        status = DiagnosticsCTCommand(&d, target, count, stop_on_error, elapsed, message, size, kind);
        set_diag_state(kDiagFinished);
    });
    // The engine's status is passed on unmapped, and with several matches it is the last one's.
    // The match count tells a device that was not found from a command that returned 0.
    return matched == 0 ? MORIX_STATUS_INVALID_ARGUMENT : status;
}

SDStatusCode FC_DiagnosticsRDPTest(const MORIX_SDMDevice* device, std::uint8_t* response, std::uint32_t* size) {
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    // This stays the answer when no request is sent, so it cannot be mistaken for the library's
    // success.
    SDStatusCode status = MORIX_STATUS_NO_DEVICE_RECORD;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_DiagnosticsRDPTest", d);
        set_diag_state(kDiagRunning);
        // An abort that came in since is honoured before the one request.
        if (g_DiagState.load() != kDiagAbort) status = send_rdp(d, response, size);
        set_diag_state(kDiagFinished);
    });
    return status;
}

// Sends the frames one by one through echo_once() and gathers their outcome in `result`. The
// returned code is that of the last frame: if the first of two fails without stop_on_error and the
// second succeeds, the answer is MORIX_SUCCESS, and only FrameSent 2 against FrameReceived 1 shows
// the loss.
MorixStatus FC_DiagnosticsEchoElsTest(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                      std::uint32_t stop_on_error, std::uint16_t address_type,
                                      MORIX_ElsEchoTestResult* result) {
    constexpr std::int32_t kCountOfNegative = 100;
    if (result == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    if (no_device_list()) return MORIX_STATUS_BAD;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    log_names("FC_DiagnosticsEchoElsTest", *d);
    set_diag_state(kDiagRunning);
    // A negative count stands for 100 frames. A count of 0 sends none and returns MORIX_SUCCESS
    // with the result untouched.
    const std::int32_t iterations = count < 0 ? kCountOfNegative : count;
    const DESTINATIONADDRESS destination = echo_destination(target, address_type);
    MorixStatus code = MORIX_SUCCESS;
    // The abort state is tested before each frame, so an abort takes effect between frames and
    // does not cut short a send under way.
    for (std::int32_t i = 0; i < iterations && g_DiagState.load() != kDiagAbort; ++i)
        code = echo_once(*d, destination, stop_on_error, *result);
    set_diag_state(kDiagFinished);
    return code;
}

MORIX_ReadWriteBufferTestResult* FC_DiagnosticsReadWriteBufferTest(const MORIX_SDMDevice* device,
                                                                   DiagTestParams* params) {
    if (params == nullptr) return nullptr;
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    MORIX_ReadWriteBufferTestResult* list = nullptr;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_DiagnosticsReadWriteBufferTest", d);
        const std::uint8_t* p = params->DataPattern;
        LogDebug(__FILE__, __LINE__, "MORIX Data Pattern (Custom)    : %02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", p[0],
                 p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        // The test reads the custom pattern from this global, so it is filled before the run. The
        // length is that of the global, and DataPattern must be at least as long.
        std::copy_n(params->DataPattern, sizeof CustomizedDataPattern, CustomizedDataPattern);
        // The earlier results are released before the new run: the list last handed out first,
        // then what the engine still holds.
        free_handed_out();
        FreeDiagRWBufferList();
        DeleteReadWriteBufferTestResultList();
        set_diag_state(kDiagRunning);
        list = DiagnosticsReadWriteBufferTest(&d, params);
        // Detaches the list from the engine's head, so that it has one owner and is not freed
        // there while the caller reads it. If several devices match, each round frees the list of
        // the one before, and the caller gets the last.
        if (list == gDiagRWBufferTestResultList) gDiagRWBufferTestResultList = nullptr;
        g_handed_out = list;
    });
    return list;
}

DiagTestParams FC_ResetToDefaultSettings(const MORIX_SDMDevice* device, std::uint32_t kind) {
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    DiagTestParams params{};
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_ResetToDefaultSettings", d);
        // The table has to be set up for this chip before the defaults are copied out of it. If no
        // device matches, the caller gets parameters that are all zero.
        InitializeUserDiagnosticsTable(default_table_mode(d));
        CopyUserDiagnosticsDataToDiagTable(&d, &params, kind);
    });
    return params;
}

// Takes no lock on purpose: the running test holds the diagnostics lock until it ends, so an abort
// that waited for it would come too late.
void FC_AbortDiagTest() { set_diag_state(kDiagAbort); }

// Waits for a running test to end, because the remembered pointers change under the diagnostics
// lock. A list that a later test has already released must not be passed in.
void FC_FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* list) {
    const DiagnosticsRun run;
    // The list is forgotten where it is held, so that the next test or
    // rebuild does not free it again.
    if (list != nullptr && list == g_handed_out) g_handed_out = nullptr;
    if (list != nullptr && list == gDiagRWBufferTestResultList) gDiagRWBufferTestResultList = nullptr;
    FreeRWBufferTestResultList(list);
}

// Returns the list of the last matching device, or null if none matched. The caller releases it
// with FC_FreeLinkStatusResultList().
MORIX_LinkStatus* FC_GetLinkStatus(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    MORIX_LinkStatus* list = nullptr;
    bool fcoe = false;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_GetLinkStatus", d);
        // The choice is carried from one match to the next, starting at false, because older chip
        // types keep what the device before them used.
        fcoe = fcoe_link_status(d, fcoe);
        // Drops the previous match's list before its pointer is overwritten, or it would be lost.
        FreeLinkStatusResultList(list);
        list = fcoe ? GetFCoELinkStatus(&d) : GetLinkStatus(&d);
        if (list != nullptr) log_link_status(*list);
    });
    return list;
}

// Needs no diagnostics lock, as nothing here remembers a link status list once it has been
// returned.
void FC_FreeLinkStatusResultList(MORIX_LinkStatus* list) { FreeLinkStatusResultList(list); }

}  // namespace morix::api::fc
