// The option pairs of the diagnostics, ELS echo, target and switch-port
// beacon, buffer-credit recovery and driver-setting commands.
#include "morix/diagoptions.h"

#include "commandgrammar.h"
#include "parser_status.h"

#include "morix/coreutil.h"
#include "morix/diagelsecho.h"
#include "morix/diagparams.h"
#include "morix/diagswitch.h"
#include "morix/driverparameters.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/api_services.h"
#include "morix/targetbeacon.h"
#include "morix/utils.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using morix::cli::same_word;
using morix::cli::grammar::any_word;

// The parsers receive no buffer size except in ParseTargetBeaconParameters, so a message buffer
// passed to the others must hold at least this many bytes.
constexpr std::size_t kMessageSize = morix::cli::kStatusMessageSize;
constexpr int kInvalidSetting = MORIX_TOOL_INVALID_SETTING;
constexpr int kBadWwn = MORIX_TOOL_BAD_WWN_TEXT;
constexpr int kBadPortId = MORIX_TOOL_BAD_PORT_ID_TEXT;
constexpr int kEmptyWwn = 132;
constexpr const char* kInvalidWwpn = "Invalid World Wide Port Name!";
constexpr const char* kInvalidInput = "Invalid/unsupported input!";
constexpr const char* kInvalidOption = "Invalid/unsupported option!";

// Hands the status back so that callers can refuse in one return statement. A null message skips
// the text, but the parse error is marked all the same.
int fail(char* message, int status, const char* text) {
    if (message != nullptr) std::snprintf(message, kMessageSize, "%s", text);
    bParseErr = 1;
    return status;
}

// The test kind of the value checks: the first test flag set.
uint32_t test_kind() {
    // The order of the rows is the precedence when several flags are set. The kinds are not
    // consecutive: echo is 6.
    const std::array<std::pair<int32_t, uint32_t>, 6> kinds{{{bLoopBackTest, 0},
                                                             {bReadWriteBufferTest, 1},
                                                             {bFCPingTest, 2},
                                                             {bCTPingTest, 3},
                                                             {bCTFTRTest, 4},
                                                             {bEchoPingTest, 6}}};
    for (const auto& [flag, kind] : kinds)
        if (flag != 0) return kind;
    // No flag set gives the same kind as the loopback test.
    return 0;
}

// "-ex" / "-wwn" values: a WWPN into targetWWPortName, `accepted` on
// success.
int port_name(const char* value, char* message, int accepted) {
    // An empty name has its own status, 132, although the text is the same as for a malformed one.
    if (*value == '\0') return fail(message, kEmptyWwn, kInvalidWwpn);
    if (WWNatoi(value, targetWWPortName) != 0) return fail(message, kBadWwn, kInvalidWwpn);
    return accepted;
}

// Nonzero answers that are not failures: diagnostic_pairs lists the target on 1, and echo_pairs
// accepts 2 without storing anything. 0 stays reserved for a setting to store.
constexpr int kDestination = 2;
constexpr int kExclusion = 1;

// The WWPN and port ID options both parsers share; none for another option.
std::optional<int> address_option(const char* option, const char* value, char* message) {
    // Any value returned, a failure included, settles the pair; only an empty optional sends the
    // caller on to the parameter names.
    if (any_word(option, {"-exclude", "-ex"})) return port_name(value, message, kExclusion);
    if (any_word(option, {"-wwn", "--PortName"})) return port_name(value, message, kDestination);
    if (any_word(option, {"-fcid", "--FCId"})) {
        if (PortIDatoi(value, targetPortID) != 0) return fail(message, kBadPortId, "Invalid Port ID!");
        return kDestination;
    }
    return std::nullopt;
}

// A decimal value the engine's check accepts for `row`.
bool value_accepted(uint32_t row, const char* value, uint32_t kind) {
    // A negative answer is refused at once and never reaches the engine's check.
    const int number = CheckNumber(value);
    if (number < 0) return false;
    // Receives the engine's text, which is dropped: the callers write their own message.
    char scratch[DIAG_PARAM_MESSAGE_SIZE] = {};
    return ValidateDiagnosticsParamValue(row, number, scratch, kind) == 0;
}

constexpr std::size_t kPatternBytes = 8;
constexpr std::size_t kPatternText = 16;
// Sixteen hex digits plus seven separators between the eight bytes.
constexpr std::size_t kSeparatedPatternText = 23;

// The casts keep a negative char out of the character functions, where it would be undefined. For
// 'b' the result is 98 - 97 + 10 = 11.
int hex_digit(char c) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) return c - '0';
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    return -1;
}

// The two failures are kept apart because ParseDataPattern gives an overlong text a different
// status from a wrong digit in a text of full length.
enum class PatternRead { ok, not_hex, too_long };

// The custom pattern's bytes: pairs of hex digits, separated by one
// character each when the text holds a '-'.
PatternRead read_pattern(std::string_view text, std::array<uint8_t, kPatternBytes>& bytes) {
    // One '-' anywhere sets the step for the whole text. "A1-B2" is read at 0 and 3, "A1B2" at 0
    // and 2.
    const std::size_t step = text.find('-') != std::string_view::npos ? 3 : 2;
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += step) {
        // Tested before the digits are decoded, so a ninth pair counts as too long whatever it
        // holds, and `bytes` is never written past its end.
        if (count == kPatternBytes) return PatternRead::too_long;
        const int high = hex_digit(text[at]);
        // A single digit left at the end has no partner and makes the text not hex, as in "A1B".
        const int low = at + 1 < text.size() ? hex_digit(text[at + 1]) : -1;
        if (high < 0 || low < 0) return PatternRead::not_hex;
        // "5A" becomes 5 * 16 + 10 = 90.
        bytes[count++] = static_cast<uint8_t>(high * 16 + low);
    }
    // Empty text never enters the loop and counts as not hex.
    return count == 0 ? PatternRead::not_hex : PatternRead::ok;
}

// Matched before any hex is read, so "55" or "FF" selects the named pattern and leaves
// CustomizedDataPattern alone, even though both are also valid hex bytes.
constexpr std::array<const char*, 11> kNamedPatterns{"random", "RPAT", "CRPAT", "CJTPAT", "CSPAT", "00",
                                                     "55",     "5A",   "A5",    "AA",     "FF"};

bool is_data_pattern_option(const char* option, bool echo) {
    if (echo) return any_word(option, {"-P", "--PayloadPattern"});
    return any_word(option, {"DP", "-P", "DataPattern", "--PayloadPattern"});
}

// Both parsers: `echo` selects the ELS echo names and texts.
int parse_diagnostics_pair(const char* option, const char* value, char* message, bool echo) {
    // No text is written here, since the message itself may be the null pointer.
    if (option == nullptr || value == nullptr || message == nullptr) {
        bParseErr = 1;
        return -1;
    }
    if (const std::optional<int> address = address_option(option, value, message); address) return *address;
    // The row serves twice: a negative one means an unknown option, and a valid one tells
    // value_accepted which parameter's limits to apply.
    const int row = echo ? ValidateDiagnosticsElsEchoPingParamName(option) : ValidateDiagnosticsParamName(option);
    if (row < 0) return fail(message, kInvalidSetting, echo ? kInvalidOption : "Invalid diagnostics option (flag)!");
    const char* refused_value = echo ? kInvalidInput : "Invalid diagnostics option (value)!";
    // A pattern is text, so it has to branch off before value_accepted, which takes decimal
    // numbers only.
    if (is_data_pattern_option(option, echo)) {
        char scratch[kMessageSize] = {};
        // The pattern's own status, 3 or 4, and its text are replaced by the setting status and
        // text of the calling parser.
        if (ParseDataPattern(value, scratch) != 0) return fail(message, kInvalidSetting, refused_value);
        return 0;
    }
    // Echo uses kind 6 whatever flags are set; the other tests depend on their flag having been
    // set before the pairs are parsed.
    if (!value_accepted(static_cast<uint32_t>(row), value, echo ? 6 : test_kind()))
        return fail(message, kInvalidSetting, refused_value);
    return 0;
}

// The decimal number at the start of the text (0 without leading digits),
// held at the largest 32-bit value.
int32_t leading_number(const char* text) {
    // The sum is 64 bits wide and checked after each digit, so it cannot overflow. "3000000000"
    // gives 2147483647.
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)) != 0; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

constexpr int kBeaconCommandRow = 0;
constexpr int kBeaconRefused = MORIX_BEACON_INVALID_OPTION_VALUE;
constexpr uint8_t kLargestScn = 15;
// A feature in this row given as 1 is validated as 2.
constexpr int kNewOnlyRow = 4;
constexpr int kNewOnlyValue = 2;

// Takes the pointer by reference and clears it, so calling it again does nothing.
void free_settings(void*& record) {
    if (record != nullptr) CoreFree(record);
    record = nullptr;
}

}  // namespace

extern "C" {

// Holds 0 until CheckBBCRCmdInputs accepts a value, then 1 to 15.
uint8_t g_BBCRSCN = 0;
void* g_BBCRUserParams = nullptr;
void* g_LCBUserOptions = nullptr;

int ParseDiagnosticsParameters(const char* option, const char* valueText, char* message) {
    return parse_diagnostics_pair(option, valueText, message, false);
}

int ParseDiagnosticsElsEchoPingParameters(const char* option, const char* valueText, char* message) {
    return parse_diagnostics_pair(option, valueText, message, true);
}

// Tries the names first, then hex bytes. The bytes are gathered in a local array and copied only
// when the whole text is good, so a refused pattern changes neither CustomizedDataPattern nor
// bCustomPattern.
int ParseDataPattern(const char* patternText, char* message) {
    if (patternText == nullptr || message == nullptr) return -1;
    const std::string_view text(patternText);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseDataPattern: Pattern len = %d", static_cast<int>(text.size()));
    for (const char* named : kNamedPatterns) {
        if (same_word(patternText, named)) {
            bCustomPattern = 0;
            return 0;
        }
    }
    std::array<uint8_t, kPatternBytes> bytes{};
    const PatternRead read = read_pattern(text, bytes);
    if (read == PatternRead::ok) {
        // All eight bytes are copied, so a shorter pattern is filled with zeros: "A1B2" gives A1,
        // B2 and six zero bytes.
        std::memcpy(CustomizedDataPattern, bytes.data(), bytes.size());
        bCustomPattern = 1;
        return 0;
    }
    bParseErr = 1;
    // More than eight bytes are beyond the pattern: refused, never cut.
    if (read == PatternRead::not_hex && (text.size() == kPatternText || text.size() == kSeparatedPatternText)) {
        std::snprintf(message, kMessageSize, "%s", "Unrecognized data pattern!");
        return 3;
    }
    // Reached by wrong digits in a text that is neither 16 nor 23 characters long, and by texts
    // that are too long: "XYZ" and eighteen hex digits both return 4.
    std::snprintf(message, kMessageSize, "Invalid hexadecimal number (%s)!", patternText);
    return 4;
}

int AddDiagnosticsElsEchoPingDestination(const char* nameText, const char* portIdText, uint32_t size,
                                         uint32_t interval, uint32_t count) {
    char* message = morix::cli::g_statusMsg;
    if (morix::cli::empty_text(nameText) || morix::cli::empty_text(portIdText))
        return fail(message, kBadWwn, kInvalidWwpn);
    if (WWNatoi(nameText, targetWWNodeName) != 0) return fail(message, kBadWwn, "Invalid World Wide Node Name!");
    if (PortIDatoi(portIdText, targetPortID) != 0) return fail(message, kBadPortId, "Invalid Port ID!");
    // The list takes the interval before the size, the reverse of this function's own parameters,
    // and only the low eight bits of the interval are passed.
    return static_cast<int>(
        AddDiagnosticsElsEchoPingDestList(targetWWNodeName, targetPortID, interval & 0xFF, size, count));
}

int ParseTargetBeaconParameters(const char* wwpnText, const char* modeText, int count, int index, char* message,
                                int messageSize) {
    // The size must be positive before `say` converts it to an unsigned type, where a negative one
    // would become huge.
    if (message == nullptr || messageSize <= 0) {
        bParseErr = 1;
        return kEmptyWwn;
    }
    const auto say = [&](int status) {
        std::snprintf(message, static_cast<std::size_t>(messageSize), "%s", kInvalidWwpn);
        bParseErr = 1;
        return status;
    };
    if (morix::cli::empty_text(wwpnText)) return say(kEmptyWwn);
    // The last index belongs to the state word and is turned away without a message or a parse
    // error. With a count of 4, indexes 0 to 2 are targets.
    if (index < 0 || index >= count - 1) return kEmptyWwn;
    if (WWNatoi(wwpnText, targetWWPortName) != 0) return say(kBadWwn);
    // A target named twice is accepted but not added a second time.
    if (FindTargetInBeaconList(nullptr, targetWWPortName) != nullptr) return 0;
    return static_cast<int>(AddTargetToBeaconTargetList(nullptr, targetWWPortName, modeText,
                                                        static_cast<uint16_t>(index), 0));
}

int ParseSwPortBeaconParameters(const char* option, const char* valueText, char* message) {
    if (option == nullptr || valueText == nullptr || message == nullptr) {
        bParseErr = 1;
        return -1;
    }
    const int row = ValidateSwPortBeaconParamName(option);
    if (row < 0) return fail(message, kBeaconRefused, kInvalidOption);
    int32_t value = 0;
    // Only the command row takes words: "on" or "1" becomes 1, "off" or "2" becomes 2. The other
    // rows read a decimal number.
    if (row == kBeaconCommandRow) {
        if (any_word(valueText, {"on", "1"}))
            value = 1;
        else if (any_word(valueText, {"off", "2"}))
            value = 2;
        else
            fail(message, 0, kInvalidInput);
    } else {
        value = leading_number(valueText);
    }
    char scratch[kMessageSize] = {};
    if (ValidateSwPortBeaconParamVal(row, value, scratch, 0) != 0) return fail(message, kBeaconRefused, kInvalidInput);
    return 0;
}

int CheckBBCRCmdInputs(const char* option, const char* valueText) {
    if (option == nullptr || valueText == nullptr) return -1;
    const int value = CheckNumber(valueText);
    // Checked before the cast to one byte. The lower bound also catches a negative answer from
    // CheckNumber; 0 and 16 are both refused.
    if (value < 1 || value > kLargestScn) return -1;
    g_BBCRSCN = static_cast<uint8_t>(value);
    return 0;
}

uint8_t GetBBCRSCNSetting(void) { return g_BBCRSCN; }

void FreeBBCRUserSettingsData(void) { free_settings(g_BBCRUserParams); }
void FreeLCBUserSettingsData(void) { free_settings(g_LCBUserOptions); }

// The value text is rewritten in place, so it must be writable memory: "Enable" becomes "1" and
// "Disable" becomes "0", each shorter than the word it replaces.
int ParseFeatureParameter(const char* name, char* valueText) {
    if (morix::cli::empty_text(name) || morix::cli::empty_text(valueText)) {
        bParseErr = 1;
        return -1;
    }
    const int row = ValidateFeatureName(name);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseFeatureParameter: paramIndex=%d value=%s", row, valueText);
    const auto refuse = [&] {
        return morix::cli::refuse(-1, "Invalid command option (%s=%s)!", name, valueText);
    };
    if (row < 0) return refuse();
    if (same_word(valueText, "Enable"))
        std::strcpy(valueText, "1");
    else if (same_word(valueText, "Disable"))
        std::strcpy(valueText, "0");
    int value = CheckNumber(valueText);
    if (value < 0) return refuse();
    // Done before validation, so for this row "Enable" goes from "1" to 1 and is checked as 2.
    if (row == kNewOnlyRow && value == 1) value = kNewOnlyValue;
    const int result = ValidateFeatureValue(row, value);
    // The validator's status is returned unchanged; the mark makes the run end as a parse error.
    if (result != 0) bParseErr = 1;
    return result;
}

}  // extern "C"
