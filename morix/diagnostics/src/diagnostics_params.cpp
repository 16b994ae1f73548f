// The FC diagnostics' parameter tables: resets, name lookup, value rules,
// the count/increment comparison, the getters, the conversion into a test
// parameters record and the random patterns.
#include "morix/diagparams.h"

#include "diagnostics_params.h"
#include "diagnostics_patterns.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"

#include <brenik/timeseam.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

// The rows as loaded, in one place: the globals start with them and a reset
// goes back to them (the standard table's reset then sets DataSize,
// TestCount and LoopbackType by its mode).
// clang-format off
#define MORIX_DIAG_STANDARD_ROWS                                                             \
    {"DP", "DataPattern", "Random"}, {"DS", "DataSize", "8"}, {"TC", "TestCount", "10000"},  \
    {"TI", "TestIncrement", "1"}, {"OE", "OnError", "0"}, {"LT", "LoopbackType", "2"}
// Each row reads alias, name, value. The row order must match kEchoNames and the kRow constants,
// because names, rules and table rows are paired by index alone.
#define MORIX_DIAG_ECHO_ROWS                                                                 \
    {"-P", "--PayloadPattern", "RPAT"}, {"-L", "--PayloadSize", "8"}, {"-C", "--Count", "1"}, \
    {"-I", "--Interval", "1"}, {"-E", "--Error", "0"}, {"-T", "--Type", "6"}
// clang-format on

namespace {

// A name the lookup accepts and its alias.
struct DiagRow {
    // Name comes before alias here, the reverse of the initializers of the parameter rows.
    const char* name;
    const char* alias;
};

// Positions in both parameter tables, and also the row numbers test_rule switches on. Moving a
// table row means changing these with it.
constexpr int kRowPattern = 0;
constexpr int kRowSize = 1;
constexpr int kRowCount = 2;
constexpr int kRowIncrement = 3;
constexpr int kRowOnError = 4;
constexpr int kRowLoopbackType = 5;
// One past the last of the six named rows: test_rule accepts any value for it, and it must not be
// used as a table index.
constexpr int kRowAny = 6;

constexpr uint32_t kEchoMode = 6;
// Stands in for the chip when no device is given; takes_65536 is false for it, so a size of 65536
// becomes 65535.
constexpr CoreYdqType kChipWithoutDevice = 12;
// Equal to the largest entry of kExtendedLoopbackSizes, so every size the rules can accept passes
// the cap in converted_size unchanged.
constexpr int32_t kMaxDataSize = 2097512;
constexpr int32_t kMaxSmallDataSize = 128;

// Both keys are read with a default of 0, so the extended sizes and loopback type 5 stay refused
// until the preference is set.
constexpr const char* kExtendedKey = "node.hba.diagnostics.extended.enable";
constexpr const char* kMaxIoKey = "node.hba.diagnostics.maxio.enable";

// Constant copies kept apart from the writable globals, so a reset finds the loaded values
// whatever the user has stored since.
constexpr std::array<UserDiagParamRow, DIAG_PARAM_ROWS> kStandardAtLoad{{MORIX_DIAG_STANDARD_ROWS}};
constexpr std::array<UserDiagParamRow, DIAG_PARAM_ROWS> kEchoDefaults{{MORIX_DIAG_ECHO_ROWS}};

// The names the lookup accepts, name before alias. The echo lookup's last
// row is "--Echo" where the table says "--Type": a store accepts both, so a
// value given under either name lands in the row.
constexpr std::array<DiagRow, 3> kPingNames{{{"TestCount", "TC"}, {"TestIncrement", "TI"}, {"OnError", "OE"}}};
constexpr std::array<DiagRow, DIAG_PARAM_ROWS> kEchoNames{{{"--PayloadPattern", "-P"},
                                                           {"--PayloadSize", "-L"},
                                                           {"--Count", "-C"},
                                                           {"--Interval", "-I"},
                                                           {"--Error", "-E"},
                                                           {"--Echo", "-T"}}};
// The index find_row returns from this list is used directly as a row of UserDiagnosticsParam, so
// both must keep the same order.
constexpr std::array<DiagRow, DIAG_PARAM_ROWS> kStandardNames{{{"DataPattern", "DP"},
                                                               {"DataSize", "DS"},
                                                               {"TestCount", "TC"},
                                                               {"TestIncrement", "TI"},
                                                               {"OnError", "OE"},
                                                               {"LoopbackType", "LT"}}};
// Rows of the ping list sit this far down the standard table.
constexpr int kPingRowOffset = kRowCount;

// A null on either side never matches, so callers may pass an absent name.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && striscmp(a, b) == 0; }

int find_row(std::span<const DiagRow> names, const char* name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (same(name, names[i].name) || same(name, names[i].alias)) return static_cast<int>(i);
    }
    return -1;
}

// Any one of these flags narrows the accepted names to kPingNames, which also shifts the row
// numbers the lookup returns.
bool ping_mode() { return bFCPingTest != 0 || bCTPingTest != 0 || bCTFTRTest != 0; }

std::span<UserDiagParamRow> active_table() {
    return bEchoPingTest != 0 ? std::span<UserDiagParamRow>(UserDiagnosticsElsEchoParam)
                              : std::span<UserDiagParamRow>(UserDiagnosticsParam);
}

void set_value(UserDiagParamRow& row, std::string_view text) {
    // Clearing the whole field first removes the tail of a longer old value and keeps the last
    // byte as terminator. Text that does not fit is cut without notice.
    std::memset(row.Value, 0, sizeof row.Value);
    text.copy(row.Value, std::min(text.size(), sizeof row.Value - 1));
}

// The row of the standard table a name stands for: the lookup's row, moved
// down past DataPattern and DataSize while a ping command is parsed.
int standard_row(const char* name) {
    // In ping mode "TestCount" is found at 0 and becomes row 2 of the standard table. A failed
    // lookup stays at -1; adding the offset to it would turn it into row 1.
    const int row = ValidateDiagnosticsParamName(name);
    return row >= 0 && ping_mode() ? row + kPingRowOffset : row;
}

int32_t decimal(const char* text) {
    // Text that does not start with a number gives 0, so "Random" reads as 0. Values outside 32
    // bits are clamped rather than wrapped: "3000000000" becomes 2147483647.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

int32_t standard_value(int row) { return decimal(UserDiagnosticsParam[row].Value); }

// --- Value rules ------------------------------------------------------------

struct Verdict {
    // Zero means accepted. The message is null for an accepted value, and also when
    // names_loopback_type is set, because that text is built with the value in it.
    uint32_t status;
    const char* message;
    bool names_loopback_type = false;  // the message quotes the refused loopback type
};

constexpr Verdict kValid{0, nullptr};
constexpr const char* kInvalidOption = "Invalid diagnostics option (value)!";
constexpr const char* kOnErrorMessage = "Error value must be 0 (Ignore), 1 (Stop) or 2 (Loop)!";
constexpr const char* kPingIncrementMessage = "Test increment value must be from 1 to 10000!";

// The first argument is the condition for accepting: true gives kValid, false a refusal carrying
// the message.
Verdict refuse(bool ok, const char* message) { return ok ? kValid : Verdict{MORIX_TOOL_INVALID_SETTING, message}; }

bool within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

const char* ping_count_message() {
    return bMenu != 0 ? "Test count value must be from 1 to 10000!" : "Test count value must be from 0 to 10000!";
}

// The row counts within kPingNames, not within the standard table: 0 is the count, 1 the
// increment, 2 the error action.
Verdict ping_rule(uint32_t row, int32_t value) {
    switch (row) {
    case 0: return refuse(within(value, 0, 10000), ping_count_message());
    case 1: return refuse(within(value, 0, 10000), kPingIncrementMessage);
    case 2: return refuse(within(value, 0, 2), kOnErrorMessage);
    default: return {MORIX_TOOL_INVALID_HBA_PARAMETER, kInvalidOption};
    }
}

// 65535 and 65536 are both accepted here because the chip is not known yet; converted_size later
// picks the one the chip takes.
constexpr std::array<int32_t, 15> kLoopbackSizes{8,    16,   32,   64,    128,   256,   512,  1024,
                                                 2048, 4096, 8192, 16384, 32768, 65535, 65536};
// 524287 and 2097512 are the sizes the extended key allows, not the powers
// of two next to them.
constexpr std::array<int32_t, 5> kExtendedLoopbackSizes{131072, 262144, 524287, 1048576, 2097512};
constexpr std::array<int32_t, 5> kSmallSizes{8, 16, 32, 64, 128};

bool listed(std::span<const int32_t> sizes, int32_t value) {
    return std::find(sizes.begin(), sizes.end(), value) != sizes.end();
}

// A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is 512
// and is refused. The range check keeps out zero, which would pass the bit test.
bool echo_size(int32_t value) { return within(value, 8, 2048) && (value & (value - 1)) == 0; }

// The extended sizes count only for the loopback kind; the echo and the remaining kinds ignore the
// flag.
Verdict size_rule(uint32_t kind, int32_t value, bool extended) {
    if (kind == DIAG_KIND_LOOPBACK) {
        const bool ok = listed(kLoopbackSizes, value) || (extended && listed(kExtendedLoopbackSizes, value));
        return refuse(ok,
                      "Data Size value must be 8,16,32,64,128,256,512,1024,2048,4096,8192,16384,32768 or "
                      "65535 bytes!");
    }
    if (kind == DIAG_KIND_ELS_ECHO)
        return refuse(echo_size(value), "Data Size value must be 256,512,1024 or 2048 bytes!");
    return refuse(listed(kSmallSizes, value), "Data Size value must be 8,16,32,64 or 128 bytes!");
}

// Zero is accepted for every kind, since a count of 0 turns into a continuous run when the table
// is converted.
Verdict count_rule(uint32_t kind, int32_t value) {
    if (kind == DIAG_KIND_LOOPBACK) {
        return refuse(within(value, 0, 65535),
                      bMenu != 0 ? "Test count value must be from 1 to 65535!" : "Test Count value must be 0-65535!");
    }
    // The echo count's messages name 10000, so the rule does too.
    if (kind == DIAG_KIND_ELS_ECHO) {
        return refuse(within(value, 0, 10000), bMenu != 0 ? "Test count value must be from 1 to 10000!"
                                                          : "Count value must be from 0 to 10000!");
    }
    return refuse(within(value, 0, 10000), ping_count_message());
}

Verdict increment_rule(uint32_t kind, int32_t value) {
    if (kind == DIAG_KIND_LOOPBACK) return refuse(within(value, 0, 65535), "Test Increment value must be 1-65535!");
    if (kind == DIAG_KIND_ELS_ECHO) return refuse(within(value, 0, 60), "Wait Interval value must be from 1 to 60!");
    return refuse(within(value, 0, 10000), kPingIncrementMessage);
}

// The preference is read only for type 5. A refusal carries no text of its own, so
// ValidateDiagnosticsParamValue must check names_loopback_type before it uses the message.
Verdict loopback_type_rule(int32_t value) {
    const bool ok = within(value, 0, 4) || (value == 5 && TUVOPreferenceGetKeyValue(kMaxIoKey, 0) != 0);
    return ok ? kValid : Verdict{MORIX_TOOL_INVALID_SETTING, nullptr, true};
}

Verdict test_rule(uint32_t row, int32_t value, uint32_t kind) {
    const bool extended = TUVOPreferenceGetKeyValue(kExtendedKey, 0) != 0;
    switch (row) {
    case kRowPattern:
        // The value is a character code, not the pattern byte: 65, the letter A, passes and 10
        // does not. The range check must come first because isxdigit is defined only for unsigned
        // char values and EOF.
        return refuse(within(value, 0, 255) && std::isxdigit(value) != 0, "Data Pattern value must be in hex!");
    case kRowSize: return size_rule(kind, value, extended);
    case kRowCount: return count_rule(kind, value);
    case kRowIncrement: return increment_rule(kind, value);
    case kRowOnError: return refuse(within(value, 0, 2), kOnErrorMessage);
    case kRowLoopbackType: return loopback_type_rule(value);
    case kRowAny: return kValid;
    default: return {MORIX_TOOL_INVALID_HBA_PARAMETER, kInvalidOption};
    }
}

// For these kinds ValidateDiagnosticsParamValue reads the row number as a position in kPingNames;
// for all others it is a standard row.
bool is_ping_kind(uint32_t kind) {
    return kind == DIAG_KIND_FC_PING || kind == DIAG_KIND_CT_PING || kind == DIAG_KIND_CT_FTR;
}

// --- Conversion ---------------------------------------------------------------

using morix::diag::PatternKind;

struct PatternName {
    const char* text;
    PatternKind kind;
};
// "Random" is the standard table's default and "RPAT" the echo table's; both give the same kind.
constexpr std::array<PatternName, 5> kPatternNames{{{"Random", PatternKind::Random},
                                                    {"RPAT", PatternKind::Random},
                                                    {"CRPAT", PatternKind::Crpat},
                                                    {"CJTPAT", PatternKind::Cjtpat},
                                                    {"CSPAT", PatternKind::Cspat}}};

// The byte the value's leading hexadecimal digits (at most two) give.
uint8_t leading_hex_byte(const char* text) {
    // Reads digit by digit and stops at the first other character: "A5" gives 10 * 16 + 5 = 165,
    // "7" gives 7, and text without a leading digit gives 0.
    unsigned value = 0;
    for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        const char digit[2] = {text[i], '\0'};
        value = value * 16 + static_cast<unsigned>(std::strtoul(digit, nullptr, 16));
    }
    return static_cast<uint8_t>(value);
}

void log_pattern(const char* label, const uint8_t* bytes) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", label, bytes[0], bytes[1],
                   bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
}

void convert_pattern(DiagTestParams& record, const char* text) {
    // Names have to be tried before the hexadecimal reading: "CRPAT" starts with a valid digit and
    // would otherwise become the single byte 0x0C.
    for (const PatternName& name : kPatternNames) {
        if (!same(text, name.text)) continue;
        record.PatternKind = static_cast<uint32_t>(name.kind);
        // The record's pattern bytes are left as they are; the flag asks the loopback pass to draw
        // them.
        if (name.kind == PatternKind::Random) g_bGenerateRandom = 1;
        return;
    }
    // The custom flag outranks the table's text, so a value such as "A5" is ignored while it is
    // set. A pattern name still wins over the flag.
    if (bCustomPattern != 0) {
        record.PatternKind = static_cast<uint32_t>(PatternKind::Custom);
        std::memcpy(record.DataPattern, CustomizedDataPattern, sizeof record.DataPattern);
        log_pattern("Customized Data Pattern", record.DataPattern);
        return;
    }
    record.PatternKind = static_cast<uint32_t>(PatternKind::OneByte);
    // The single byte is repeated over the whole pattern: "A5" fills every position with 0xA5.
    std::memset(record.DataPattern, leading_hex_byte(text), sizeof record.DataPattern);
    log_pattern("Data Pattern", record.DataPattern);
}

// The K4X and Drusa converged chips take 65536-byte frames, the others at
// most 65535.
bool takes_65536(CoreYdqType chip) { return chip == 17 || chip == 26; }

int32_t converted_size(uint32_t kind, CoreYdqType chip) {
    // The cap comes before the kind is looked at. Read/write buffer and FC ping tests are then
    // limited to 128, so the 512 a mode 0 reset stores becomes 128 for them.
    int32_t size = std::min(standard_value(kRowSize), kMaxDataSize);
    if (kind == DIAG_KIND_RW_BUFFER || kind == DIAG_KIND_FC_PING) return std::min(size, kMaxSmallDataSize);
    // The two sizes are swapped to suit the chip: 65536 on chip 12 becomes 65535, and 65535 on
    // chip 17 becomes 65536. Other sizes pass through.
    if (size == 65536 && !takes_65536(chip)) {
        size = 65535;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopyUserDiagnosticsDataToDiagTable: Adjusted data size (FCoE) = %d", size);
    } else if (size == 65535 && takes_65536(chip)) {
        size = 65536;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopyUserDiagnosticsDataToDiagTable: Adjusted data size (K4X)= %d", size);
    }
    return size;
}

// Adding the process id gives two processes that start in the same second different seeds.
void seed_random() {
    const auto seconds = static_cast<uint32_t>(brenik::timeseam::now());
    std::srand(seconds + static_cast<uint32_t>(getpid()));
}

}  // namespace

namespace morix::diag {

// Gives an index valid for both kEchoNames and the echo table, or -1. "--Echo", "-T" and "--Type"
// all lead to row 5.
int echo_row(const char* name) {
    const int row = find_row(kEchoNames, name);
    if (row >= 0) return row;
    // The table calls its last row "--Type" where the switch is "--Echo".
    for (std::size_t i = 0; i < kEchoDefaults.size(); ++i)
        if (same(name, kEchoDefaults[i].Name)) return static_cast<int>(i);
    return -1;
}

void convert_pattern_text(DiagTestParams& record, const char* text) { convert_pattern(record, text); }

int32_t row_value(const UserDiagParamRow& row) { return decimal(row.Value); }

void store_row_value(UserDiagParamRow& row, std::string_view text) { set_value(row, text); }

}  // namespace morix::diag

extern "C" {

// Holds the user's settings as text. Parsing stores into it, the getters read single rows, and
// CopyUserDiagnosticsDataToDiagTable turns it into the numeric record a test runs with.
UserDiagParamRow UserDiagnosticsParam[DIAG_PARAM_ROWS] = {MORIX_DIAG_STANDARD_ROWS};
UserDiagParamRow UserDiagnosticsElsEchoParam[DIAG_PARAM_ROWS] = {MORIX_DIAG_ECHO_ROWS};
int32_t bEchoPingTest = 0;
int32_t bFCPingTest = 0;
int32_t bCTPingTest = 0;
int32_t bCTFTRTest = 0;
int32_t bCustomPattern = 0;
// Shared with the loopback run: convert_pattern sets it for a random pattern, and with the
// loop-on-error action run_pass clears it after a failure so that the same pattern is repeated.
int32_t g_bGenerateRandom = 0;

void InitializeUserDiagnosticsTable(uint32_t mode) {
    // Mode 6 sets the echo flag, and no other mode clears it here. While it stays set, a reset
    // with any mode restores the echo table and leaves the standard one alone.
    if (mode == kEchoMode) bEchoPingTest = 1;
    if (bEchoPingTest != 0) {
        std::copy(kEchoDefaults.begin(), kEchoDefaults.end(), UserDiagnosticsElsEchoParam);
        return;
    }
    std::copy(kStandardAtLoad.begin(), kStandardAtLoad.end(), UserDiagnosticsParam);
    // From here the loaded values are overridden: mode 0 gets a size of 512, the others 8, and the
    // count drops from 10000 to 10.
    set_value(UserDiagnosticsParam[kRowSize], mode == 0 ? "512" : "8");
    set_value(UserDiagnosticsParam[kRowCount], "10");
    // The digit is used only for modes up to 5, where it is a single character: mode 3 stores "3",
    // while mode 7 falls back to "2".
    const char digit[2] = {static_cast<char>('0' + mode), '\0'};
    set_value(UserDiagnosticsParam[kRowLoopbackType], mode <= 5 ? digit : "2");
}

// Stores the text without checking it, so values have to go through ValidateDiagnosticsParamValue
// separately. A name that matches no row changes nothing.
void AddUserDiagnosticsData(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    const std::span<const DiagRow> names =
        bEchoPingTest != 0 ? std::span<const DiagRow>(kEchoNames) : std::span<const DiagRow>(kStandardNames);
    const std::span<UserDiagParamRow> table = active_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        UserDiagParamRow& row = table[i];
        // names[i] belongs to table[i] by position; the extra comparison is what lets "--Echo"
        // reach the row the table calls "--Type".
        if (same(name, row.Alias) || same(name, row.Name) || same(name, names[i].name)) set_value(row, value);
    }
}

// The result is an index into whichever list is active, so in ping mode it is not a standard table
// row; standard_row does that conversion. The ping flags take precedence over the echo flag.
int32_t ValidateDiagnosticsParamName(const char* name) {
    if (name == nullptr) return -1;
    const std::span<const DiagRow> names = ping_mode()          ? std::span<const DiagRow>(kPingNames)
                                           : bEchoPingTest != 0 ? std::span<const DiagRow>(kEchoNames)
                                                                : std::span<const DiagRow>(kStandardNames);
    return find_row(names, name);
}

uint32_t ValidateDiagnosticsParamValue(uint32_t row, int32_t value, char* message, uint32_t kind) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateDiagnosticsParamValue: pAlias=%d, pValue=%d, dMode=%d\n",
                   static_cast<int>(row), value, static_cast<int>(kind));
    // Without a buffer the value is refused before any rule is looked at, even if it would be
    // valid.
    if (message == nullptr) return MORIX_TOOL_INVALID_SETTING;
    const Verdict verdict = is_ping_kind(kind) ? ping_rule(row, value) : test_rule(row, value, kind);
    // The buffer is always the caller's full message buffer, whatever text
    // it held before.
    if (verdict.status == 0) return 0;
    if (verdict.names_loopback_type) {
        std::snprintf(message, DIAG_PARAM_MESSAGE_SIZE, "Invalid diagnostics loopback type (%d)!", value);
    } else {
        std::snprintf(message, DIAG_PARAM_MESSAGE_SIZE, "%s", verdict.message);
    }
    return verdict.status;
}

// Returns 0 when the pair fits, 2 when the increment exceeds the count, 1 when the increment is 0
// or the first name is not the count, and -1 when the second name is not the increment. With a
// count of 10, an increment of 3 gives 0 and 20 gives 2.
int32_t CompareUserDiagParamValue(const char* countName, const char* incrementName) {
    // An unknown name falls back to row 0 to keep the index valid; its alias is DP, so the check
    // below rejects it.
    const int count_row = std::max(standard_row(countName), 0);
    if (!same(UserDiagnosticsParam[count_row].Alias, "TC")) return 1;
    const int32_t count = standard_value(count_row);
    // A count of 0 runs continuously, so there is no total for the increment to exceed.
    if (count == 0) return 0;
    const int increment_row = std::max(standard_row(incrementName), 0);
    if (!same(UserDiagnosticsParam[increment_row].Alias, "TI")) return -1;
    const int32_t increment = standard_value(increment_row);
    if (increment == 0) return 1;
    return increment <= count ? 0 : 2;
}

int32_t GetUserDiagParamValue(const char* name) {
    const int row = standard_row(name);
    if (row < 0) return -1;
    const UserDiagParamRow& entry = UserDiagnosticsParam[row];
    // In echo mode the lookup accepts echo names, but the value comes from the standard table.
    // Comparing with the row itself rejects them: "-C" finds row 2, whose alias is TC, and returns
    // -1.
    if (!same(name, entry.Alias) && !same(name, entry.Name)) return -1;
    return decimal(entry.Value);
}

int32_t GetUserDiagParamValueStr(const char* name, char* out) {
    const int row = standard_row(name);
    if (row < 0 || out == nullptr) return -1;
    const UserDiagParamRow& entry = UserDiagnosticsParam[row];
    // Only the alias is accepted here, so "DS" works and "DataSize" returns -1, unlike in the
    // numeric getter.
    if (!same(name, entry.Alias)) return -1;
    // The length is at most the field size minus one, so with the terminator the caller's buffer
    // must hold as many bytes as a row's Value field.
    const std::size_t length = strnlen(entry.Value, sizeof entry.Value - 1);
    std::memcpy(out, entry.Value, length);
    out[length] = '\0';
    return static_cast<int32_t>(length);
}

// Converts the standard table only, whatever the echo flag says. It leaves the connection mode
// alone; the loopback run sets that afterwards with settle_connection, which may also change the
// loopback type.
void CopyUserDiagnosticsDataToDiagTable(const SDMDevice* device, DiagTestParams* record, uint32_t kind) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Updating Diagnostics Parameter ***");
    if (record == nullptr) return;
    const CoreYdqType chip = device != nullptr ? CoreGetYDQType(device) : kChipWithoutDevice;
    if (device != nullptr) record->AdapterInstance = device->DeviceNumber;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopyUserDiagnosticsDataToDiagTable: TC==%d", standard_value(kRowCount));

    convert_pattern(*record, UserDiagnosticsParam[kRowPattern].Value);
    record->DataSize = converted_size(kind, chip);
    record->TestCount = static_cast<uint32_t>(standard_value(kRowCount));
    record->IterationsPerPass = static_cast<uint32_t>(standard_value(kRowIncrement));
    record->OnErrorAction = static_cast<uint32_t>(standard_value(kRowOnError));

    record->LoopbackType = static_cast<uint32_t>(standard_value(kRowLoopbackType));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopyUserDiagnosticsDataToDiagTable: LT=%d\n",
                   static_cast<int>(record->LoopbackType));
    // Type 5, the maximum-I/O loopback, switches the data integrity check on; for other types the
    // field keeps what the caller had in it.
    if (record->LoopbackType == 5) {
        record->DataIntegrityCheck = 1;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Data Integrity Check=%d", record->DataIntegrityCheck);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopyUserDiagnosticsDataToDiagTable: Loopback type=%d",
                   static_cast<int>(record->LoopbackType));
    // Continuous is only ever set here, never cleared, so the record should come in zeroed, as
    // run_console allocates it. A reused record would stay continuous after a count of 0.
    if (record->TestCount == 0) record->Continuous = 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "End Updating Diagnostics Parameters ***");
}

// Each of the eight words holds one pattern byte, 0 to 255, in its low bits.
void GenerateRandomPattern(uint32_t words[8]) {
    if (words == nullptr) return;
    seed_random();
    for (int i = 0; i < 8; ++i) words[i] = static_cast<uint32_t>(std::rand() % 256);
}

uint32_t GenerateIndex(void) {
    seed_random();
    // Drawn below 65356, kept only when at most 8, as the tool always has.
    for (;;) {
        // Draws are repeated until one falls in 0 to 8, nine values out of 65356, so a call takes
        // around 7262 draws on average.
        const auto value = static_cast<uint32_t>(std::rand() % 65356);
        if (value <= 8) return value;
    }
}

}  // extern "C"
