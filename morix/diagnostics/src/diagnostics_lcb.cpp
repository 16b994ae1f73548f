// The switch port beacon: the Link Cable Beacon request that makes the
// switch port at the far end of an adapter port's cable blink, its option
// table as the command line fills it, and the report of the switch's answer.
#include "morix/diagswitch.h"

#include "adapterviews_internal.h"
#include "beacon_report.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "morix/adaptersubsystemid.h"
#include "morix/coreels.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix_boundary.h"
#include "switch_reply_log.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;

constexpr char kMezzanine[] = "This feature is not available with mezzanine HBA %u (%s)";
constexpr char kFailed[] = "Failed to enable/disable switch port beacon from HBA %u (%s)";

// ---- The option table -------------------------------------------------------------

enum Row : int { kCommandRow, kFlashModeRow, kCapabilityRow, kFrequencyRow, kDurationRow };

// Each row: its switches, its reset value and the values it accepts.
struct RowRule {
    const char* short_switch;
    const char* long_switch;
    const char* reset_value;
    std::int32_t lowest;
    std::int32_t highest;
    const char* refusal;
};
// Rows stand in the order of the Row enum and of UserSwPortBeaconParam, because one index is used
// for all three. Moving or inserting a row here means changing the other two alike; otherwise a
// value would be checked against another option's range.
constexpr std::array<RowRule, SW_PORT_BEACON_ROWS> kRows{{
    {"-BC", "--BeaconCmd", "1", 1, 2, "Invalid beacon command input!"},
    {"-FM", "--FlashMode", "1", 1, 3,
     "Invalid LED flash input. Valid value must be from 1-3 (Normal/Warning/Critical)!"},
    {"-CP", "--Capability", "3", 0, 3, "Invalid capability input. Valid value must be from 0-3!"},
    {"-FQ", "--Frequency", "6", 0, 60, "Invalid frequency option. Valid value must be from 0-60!"},
    {"-DR", "--Duration", "20", 0, 120, "Invalid duration input. Valid value must be from 0-120!"},
}};
constexpr char kOtherRowRefusal[] = "Invalid diagnostics option (value)!";

// The same two numbers serve three places: stored_text writes them for the words "on" and "off",
// the request carries them as its sub command, and check_answer looks for them in the answer's
// first byte.
constexpr std::uint8_t kBeaconOn = 1;
constexpr std::uint8_t kBeaconOff = 2;

// Either spelling selects the row, so "-FQ" and "--Frequency" both lead to the frequency row.
bool switch_names_row(const UserSwPortBeaconEntry& row, const char* name) {
    return striscmp(row.ShortSwitch, name) == 0 || striscmp(row.LongSwitch, name) == 0;
}

// The row the switch names, -1 for none.
int row_named(const char* name) {
    if (name == nullptr) return -1;
    const auto row = std::ranges::find_if(UserSwPortBeaconParam,
                                          [name](const UserSwPortBeaconEntry& r) { return switch_names_row(r, name); });
    // The distance from the table's start is the row index, which callers use for kRows as well:
    // "-CP" gives 2, the value of kCapabilityRow.
    return row == std::end(UserSwPortBeaconParam) ? -1 : static_cast<int>(row - std::begin(UserSwPortBeaconParam));
}

std::string row_value(int row) { return std::string(field_text(UserSwPortBeaconParam[row].Value)); }

// The leading decimal number of a value text, 0 when it has none.
std::int64_t number_of(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool is_word(const std::string& text, const char* word) { return striscmp(text.c_str(), word) == 0; }

// What is stored for a typed value: the beacon words as their numbers.
std::string stored_text(const char* value) {
    if (striscmp(value, "on") == 0) return "1";
    if (striscmp(value, "off") == 0) return "2";
    return value;
}

// Rewrites the switch names as well as the values, so the table depends on nothing it held before.
// The reset values differ from the static initializer: the command goes from 2 to 1, the frequency
// from 5 to 6 and the duration from 1 to 20.
void reset_table() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        UserSwPortBeaconEntry& row = UserSwPortBeaconParam[i];
        copy_terminated(kRows[i].short_switch, row.ShortSwitch, sizeof row.ShortSwitch);
        copy_terminated(kRows[i].long_switch, row.LongSwitch, sizeof row.LongSwitch);
        copy_terminated(kRows[i].reset_value, row.Value, sizeof row.Value);
    }
}

// Checks a number against its row's range without touching the table. `message` must have room for
// SW_PORT_BEACON_MESSAGE_SIZE bytes; it is written only on a refusal and left as it was when the
// value is accepted. A null `message` is refused even for a good value.
std::uint32_t validate_value(int row, std::int32_t value, char* message) {
    if (message == nullptr) return MORIX_BEACON_INVALID_OPTION_VALUE;
    // Covers the -1 that row_named gives for an unknown switch, and keeps the index into kRows
    // within bounds. The code returned differs from the one for a value out of range.
    if (row < 0 || row >= static_cast<int>(kRows.size())) {
        copy_terminated(kOtherRowRefusal, message, SW_PORT_BEACON_MESSAGE_SIZE);
        return MORIX_TOOL_INVALID_HBA_PARAMETER;
    }
    const RowRule& rule = kRows[static_cast<std::size_t>(row)];
    // Both bounds are inclusive: for the frequency row 0 and 60 pass, while 61 gets the row's
    // refusal text.
    if (value >= rule.lowest && value <= rule.highest) return 0;
    copy_terminated(rule.refusal, message, SW_PORT_BEACON_MESSAGE_SIZE);
    return MORIX_BEACON_INVALID_OPTION_VALUE;
}

// Stores a value as text under the row its switch names. Only the length is checked here; the
// numeric range is the business of validate_value, which a caller reaches through
// ValidateSwPortBeaconParamVal.
std::uint32_t add_value(const char* name, const char* value) {
    const int row = row_named(name);
    if (row < 0) return MORIX_TOOL_INVALID_HBA_PARAMETER;
    UserSwPortBeaconEntry& entry = UserSwPortBeaconParam[row];
    // The field holds 19 characters: a longer text is refused, not cut.
    if (value == nullptr || std::strlen(value) >= sizeof entry.Value) {
        // The row's range refusal is logged for a missing or overlong text too, and the entry
        // keeps its previous value.
        TUVOLogMessage(kError, "AddUserSwPortBeaconParam: %s", kRows[static_cast<std::size_t>(row)].refusal);
        return MORIX_BEACON_INVALID_OPTION_VALUE;
    }
    // Clearing the whole field first leaves no tail of an earlier, longer value behind the new
    // one.
    std::memset(entry.Value, 0, sizeof entry.Value);
    copy_terminated(stored_text(value), entry.Value, sizeof entry.Value);
    // The log shows the text as stored, so a typed "on" appears as 1.
    TUVOLogMessage(kDebug, "AddUserSwPortBeaconParam: Added [%d]: %s %s\n", row, name, entry.Value);
    return 0;
}

// Copies a row's text out and returns its length, or -1 for a null argument or an unknown switch.
// `out` must have room for SW_PORT_BEACON_VALUE_SIZE bytes. An empty value gives 0, which is
// distinct from the failure.
int value_string(const char* name, char* out) {
    if (name == nullptr || out == nullptr) return -1;
    // Only the short switch is compared here, unlike in row_named: "-DR" is found, "--Duration"
    // gives -1.
    const auto row = std::ranges::find_if(
        UserSwPortBeaconParam, [name](const UserSwPortBeaconEntry& r) { return striscmp(r.ShortSwitch, name) == 0; });
    if (row == std::end(UserSwPortBeaconParam)) return -1;
    const std::string_view value = field_text(row->Value);
    copy_terminated(value, out, SW_PORT_BEACON_VALUE_SIZE);
    return static_cast<int>(value.size());
}

// ---- The display --------------------------------------------------------------------

constexpr std::array<const char*, 4> kCapabilityTexts{
    "(Frequency/Duration options disabled)",
    "(Duration option enabled only)",
    "(Frequency option enabled only)",
    "(Frequency/Duration options enabled)",
};

void display_command() {
    const std::string text = row_value(kCommandRow);
    // Accepts the words besides the numbers, although add_value stores the words as numbers. The
    // number printed is the constant, so either form shows the same line.
    if (is_word(text, "on") || is_word(text, "1"))
        zefxPrint("Active Command : %d (Beacon on)\n", kBeaconOn);
    else if (is_word(text, "off") || is_word(text, "2"))
        zefxPrint("Active Command : %d (Beacon off)\n", kBeaconOff);
    else
        zefxPrint("Active Command : %d (Unknown)\n", static_cast<int>(number_of(text)));
}

void display_flash_mode() {
    const auto mode = static_cast<int>(number_of(row_value(kFlashModeRow)));
    switch (mode) {
    case 1: zefxPrint("LED Flash Mode : %d (Normal)\n", mode); break;
    case 2: zefxPrint("LED Flash Mode  : %d (Warning)\n", mode); break;
    case 3: zefxPrint("LED Flash Mode  : %d (Critical)\n", mode); break;
    default: zefxPrint("LED Flash Mode   : %d (Unknown)\n", mode);
    }
}

void display_capability() {
    const auto capability = static_cast<int>(number_of(row_value(kCapabilityRow)));
    // The capability is used as an index into the texts, so it is bounded on both sides first; 4
    // or -1 prints "(Unknown)". By the texts, 1 adds the duration option and 2 the frequency
    // option, which makes 3 both.
    const bool known = capability >= 0 && capability < static_cast<int>(kCapabilityTexts.size());
    zefxPrint("Capability     : %d %s\n", capability,
              known ? kCapabilityTexts[static_cast<std::size_t>(capability)] : "(Unknown)");
}

int display_config() {
    zefxPrint("%s\n", std::string(55, '-').c_str());
    display_command();
    display_flash_mode();
    display_capability();
    zefxPrint("Frequency      : %d blinks/10 secs\n", static_cast<int>(number_of(row_value(kFrequencyRow))));
    zefxPrint("Duration       : %d secs\n", static_cast<int>(number_of(row_value(kDurationRow))));
    return 0;
}

// ---- The request and the answer ---------------------------------------------------------

// The LCB payload's fields, as the request and the answer share them.
constexpr std::size_t kPayloadSize = CORE_LCB_RESPONSE_SIZE;
constexpr std::size_t kSubCommandAt = 0;
constexpr std::size_t kFlashModeAt = 4;
constexpr std::size_t kFrequencyAt = 5;
constexpr std::size_t kDurationAt = 6;

// The enabled message of each flash mode; any other mode reads as normal.
const char* enabled_text(std::uint8_t flash_mode) {
    switch (flash_mode) {
    case 2: return "Switch port beacon (Warning) is enabled (%d blinks/10 secs for %d secs).";
    case 3: return "Switch port beacon (Critical) is enabled (%d blinks/10 secs for %d secs).";
    default: return "Switch port beacon (Normal) is enabled (%d blinks/10 secs for %d secs).";
    }
}

// Turns the switch's reply into the reported result and its code. send_lcb passes a null reply
// with length 0 when the request failed, so a failed request and an unusable reply end in the same
// failure report.
std::uint32_t check_answer(SDMDevice* device, const std::uint8_t* reply, std::uint32_t length) {
    using morix::diag::report_beacon_result;
    if (device == nullptr) return report_beacon_result(MORIX_LCB_REQUEST_FAILED, morix::kNoAdaptersText);
    // The fixed-size span below reads kPayloadSize bytes, so anything shorter has to stop here. A
    // longer reply is accepted and its extra bytes are ignored.
    if (reply == nullptr || length < kPayloadSize) {
        if (reply != nullptr) TUVOLogMessage(kError, "CheckSwitchPortBeaconRetBuffer: reply of %u bytes", length);
        return report_beacon_result(MORIX_LCB_REQUEST_FAILED, morix::adapter_message(kFailed, *device));
    }
    const std::span<const std::uint8_t, kPayloadSize> answer(reply, kPayloadSize);
    switch (answer[kSubCommandAt]) {
    case kBeaconOn: {
        // The duration is two bytes, high byte first: 0x00 0x14 gives 20 seconds, 0x01 0x2C gives
        // 300.
        const int duration = answer[kDurationAt] << 8 | answer[kDurationAt + 1];
        const std::string text = format_message(enabled_text(answer[kFlashModeAt]), answer[kFrequencyAt], duration);
        return report_beacon_result(0, text);
    }
    case kBeaconOff: return report_beacon_result(0, "Switch port beacon is disabled.");
    default: return report_beacon_result(MORIX_LCB_REQUEST_FAILED, morix::adapter_message(kFailed, *device));
    }
}

// Sends one request with the values given and reports the answer through check_answer. No value is
// checked against kRows here.
std::uint32_t send_lcb(SDMDevice* device, std::uint8_t sub_command, std::uint8_t flash_mode, std::uint8_t capability,
                       std::uint8_t frequency, std::uint16_t duration) {
    constexpr char kCaller[] = "SendLCBCmdFromAdapterToSwitch";
    if (device == nullptr) return MORIX_LCB_REQUEST_FAILED;
    // The block owns the zeroed request, so every return below releases it; fields not set here
    // stay zero.
    const morix::CoreBlock<LcbRequestParams> params(
        static_cast<LcbRequestParams*>(CoreZMalloc(sizeof(LcbRequestParams))));
    if (!params) return MORIX_TOOL_OUT_OF_MEMORY;
    params->SubCommand = sub_command;
    params->Capability = capability;
    // The flash mode travels in the request's Status field.
    params->Status = flash_mode;
    params->Frequency = frequency;
    params->Duration = duration;
    TUVOLogMessage(kDebug, "%s: sub command %u, capability %u, flash mode %u, frequency %u, duration %u", kCaller,
                   sub_command, capability, flash_mode, frequency, duration);

    std::uint8_t* received = nullptr;
    std::uint32_t size = 0;
    const std::uint32_t status = CoreELSendLCB(device, params.get(), &received, &size);
    // Takes ownership of the reply before the status is looked at, so a buffer handed back along
    // with an error is released too.
    const morix::CoreBlock<std::uint8_t> reply(received);
    TUVOLogMessage(status == 0 ? kDebug : kError, "%s: CoreELSendLCB (0x%x) (%s)", kCaller, status,
                   SDGetErrorString(status));
    // A success status without a buffer counts as no answer, which keeps the dump and check_answer
    // from reading through null.
    const bool answered = status == 0 && reply;
    if (answered) morix::diag::log_reply_dump(kCaller, std::span(reply.get(), size));
    return check_answer(device, answered ? reply.get() : nullptr, answered ? size : 0);
}

// Builds the request from the option table. A missing adapter and a mezzanine one are refused
// before any value is read or anything is sent.
std::uint32_t send_from_table(SDMDevice* device) {
    using morix::diag::report_beacon_result;
    if (device == nullptr) return report_beacon_result(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText);
    if (isMezzHBA(device) != 0)
        return report_beacon_result(MORIX_TOOL_PORT_NOT_SUPPORTED, morix::adapter_message(kMezzanine, *device));
    // The four options read this way have ranges ending at 60 or below, so an accepted value fits
    // a byte. The duration, up to 120, goes out in the request's 16-bit field.
    const auto byte_of = [](const char* name) { return static_cast<std::uint8_t>(GetUserSwPortBeaconParamValue(name)); };
    return send_lcb(device, byte_of("-BC"), byte_of("-FM"), byte_of("-CP"), byte_of("-FQ"),
                    static_cast<std::uint16_t>(GetUserSwPortBeaconParamValue("-DR")));
}

}  // namespace

extern "C" {

// The table before the command line's reset.
UserSwPortBeaconEntry UserSwPortBeaconParam[SW_PORT_BEACON_ROWS] = {
    {"-BC", "--BeaconCmd", "2"}, {"-FM", "--FlashMode", "1"}, {"-CP", "--Capability", "3"},
    {"-FQ", "--Frequency", "5"}, {"-DR", "--Duration", "1"},
};

void InitializUserSwPortBeaconTable(int) { reset_table(); }

int ValidateSwPortBeaconParamName(const char* name) { return row_named(name); }

uint32_t ValidateSwPortBeaconParamVal(int row, int32_t value, char* message, int) {
    return validate_value(row, value, message);
}

uint32_t AddUserSwPortBeaconParam(const char* name, const char* value) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return add_value(name, value); });
}

// UINT32_MAX marks an unknown or null switch, while a known row whose text has no leading number
// gives 0.
uint32_t GetUserSwPortBeaconParamValue(const char* name) {
    const int row = row_named(name);
    if (row < 0) return UINT32_MAX;
    return static_cast<uint32_t>(number_of(row_value(row)));
}

int GetUserSwPortBeaconParamStr(const char* name, char* out) { return value_string(name, out); }

int DisplaySwPortBeaconConfig(SDMDevice*, int) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([] { return display_config(); });
}

uint32_t SendLinkCableBeaconFromAdapterToSwitch(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return send_from_table(device); });
}

// Takes its values from the caller instead of the option table, and does not make the mezzanine
// check of send_from_table.
uint32_t SendLCBCmdFromAdapterToSwitch(SDMDevice* device, uint8_t subCommand, uint8_t flashMode, uint8_t capability,
                                       uint8_t frequency, uint16_t duration) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return send_lcb(device, subCommand, flashMode, capability, frequency, duration); });
}

uint32_t CheckSwitchPortBeaconRetBuffer(SDMDevice* device, const uint8_t* reply, uint32_t length) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return check_answer(device, reply, length); });
}

}  // extern "C"
