// The FCoE engine parameter table of "-fcoe --setparam": its rows, the value
// each accepts with its refusal text, the preference switches three of them
// need, and the routines that check and store a name and value pair.
#include "morix/orvelparamtable.h"

#include "paramrows.h"

#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/orvelparams.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix_boundary.h"

#include <array>
#include <span>
#include <string>

// Row order and texts are fixed: the parameter update visits the rows by
// position and names them in its messages. The name check searches the
// same texts.
extern "C" {
// clang-format off
UserOrvelParamEntry User_OrvelParam_Entry[USER_ORVEL_PARAM_ENTRY_COUNT] = {
    {"PS", "PortSelection", USER_ORVEL_PARAM_NOT_SET},
    {"AT", "PortType", USER_ORVEL_PARAM_NOT_SET},
    {"PT", "PauseType", USER_ORVEL_PARAM_NOT_SET},
    {"CS", "COS", USER_ORVEL_PARAM_NOT_SET},
    {"RC", "RetryCount", USER_ORVEL_PARAM_NOT_SET},
    {"UT", "FwUpdateTimeOut", USER_ORVEL_PARAM_NOT_SET},
    {"MT", "OrvelTimeOut", USER_ORVEL_PARAM_NOT_SET},
    {"PM", "PriorityPauseMask", USER_ORVEL_PARAM_NOT_SET},
    {"FC", "FCoEConfig", USER_ORVEL_PARAM_NOT_SET},
    {"FN", "FCoEConfigMin", USER_ORVEL_PARAM_NOT_SET},
    {"FX", "FCoEConfigMax", USER_ORVEL_PARAM_NOT_SET},
    {"FE", "FCoEConfigEnable", USER_ORVEL_PARAM_NOT_SET},
    {"FM", "FCMap", USER_ORVEL_PARAM_NOT_SET},
};
// clang-format on

uint8_t g_OrvelFCMap[ORVEL_USER_FC_MAP_SIZE] = {};
}

namespace {

using morix::cli::from_to;
using morix::cli::kBinary;
using morix::cli::kNoValue;
using morix::cli::ParamRule;
using morix::cli::up_to;

// Shared by three rows, so this refusal does not tell FCoEConfig, FCoEConfigMin and FCoEConfigMax
// apart.
constexpr const char* kConfigValue = "FCoE Config value must be 0 or 1!";

// Position ties a rule to its parameter: ValidateOrvelParamName returns an index into
// User_OrvelParam_Entry, and ValidateOrvelParamValue uses the same index here. COS is row 3, so
// its rule must stay fourth: 7 passes, 8 is refused. The compiler does not catch a missing entry;
// the rows after it would shift, and the last would become an empty rule that accepts only 0 and
// has no text.
constexpr std::array<ParamRule, USER_ORVEL_PARAM_ENTRY_COUNT> kRules{{
    {kBinary, "Port Selection must be 0 or 1!"},
    {kBinary, "Port type value must be 0 (Access) or 1 (Trunk)!"},
    {from_to(1, 2), "Pause Type value must be 1 (Standard Pause) or 2 (Priority Flow Control)!"},
    {up_to(7), "FCoE COS value must be 0-7!"},
    {up_to(255), "Retry Count value must be 0-255!"},
    {up_to(65535), "Firmware Update Timeout value must be 0-65535!"},
    {up_to(65535), "FCoE Timeout value must be 0-65535!"},
    {up_to(255), "Priority Pause Make value must be 0-255!"},
    {kBinary, kConfigValue},
    {kBinary, kConfigValue},
    {kBinary, kConfigValue},
    {kBinary, "FCoE Config Enable value must be 0 or 1!"},
    {kNoValue, nullptr},  // FCMap: a port ID text, read by the parser
}};

// Rows that only a preference switch opens.
struct GatedRow {
    // Position in User_OrvelParam_Entry.
    int index;
    // Preference key; a value of 0 closes the row.
    const char* key;
};
// A row that is not listed here needs no switch.
constexpr GatedRow kGatedRows[] = {
    {ORVEL_ROW_RETRY_COUNT, "node.orvel.params.retrycount.enable"},
    {ORVEL_ROW_FW_UPDATE_TIMEOUT, "node.orvel.params.updatefwtimeout.enable"},
    {ORVEL_ROW_ORVEL_TIMEOUT, "node.orvel.params.timeout.enable"},
    {ORVEL_ROW_FCOE_CONFIG, "node.orvel.params.timeout.enable"},
};

// The preference is read at the time of the check and only for the row asked about, so a changed
// switch counts from the next name check.
bool row_open(int index) {
    for (const GatedRow& gated : kGatedRows)
        if (gated.index == index && TUVOPreferenceGetKeyValue(gated.key, 0) == 0) return false;
    return true;
}

// The table as a span: first_named deduces its row type from a std::span parameter, which a plain
// array argument would not allow.
std::span<UserOrvelParamEntry> rows() { return User_OrvelParam_Entry; }

// The priority list of PriorityPauseMask, stored as its mask byte.
int store_pause_mask(const char* name, const std::string& text) {
    // The parse comes first, because getBitMask takes no text and is read for the result of this
    // call. ValidateOrvelParamValue is not asked on this path.
    if (GetOrvelPauseBitMask(text.c_str()) != 0) return -1;
    const auto mask = static_cast<int32_t>(getBitMask());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: Priority Pause Mask=%d (%x)", mask,
                   static_cast<unsigned>(mask));
    // The name goes on as typed, alias or long name; AddUserOrvelParamConfig matches both.
    AddUserOrvelParamConfig(name, mask);
    return 0;
}

// The FC-MAP, a port ID text: its row is marked and its bytes kept.
int store_fc_map(const char* name, const std::string& text) {
    // Parsed into a local buffer first, so a refused text leaves g_OrvelFCMap as it was.
    uint8_t map[ORVEL_USER_FC_MAP_SIZE] = {};
    if (PortIDatoi(text.c_str(), map) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: Invalid FC map (%s)", text.c_str());
        bParseErr = 1;
        return -1;
    }
    // The 1 is only a mark that a map was given; the map itself has to be read from g_OrvelFCMap.
    AddUserOrvelParamConfig(name, 1);
    std::copy(std::begin(map), std::end(map), g_OrvelFCMap);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: FC Map=%02x:%02x:%02x", g_OrvelFCMap[0],
                   g_OrvelFCMap[1], g_OrvelFCMap[2]);
    return 0;
}

// Takes the index from ValidateOrvelParamName and stores only after both checks pass. "COS" with
// "8" reads as 8, fails the 0-7 rule, sets bParseErr and leaves the row unchanged. The cast to
// int32_t loses nothing, as decimal_value gives no number beyond 2,147,483,647.
int store_number(const char* name, int index, const std::string& text) {
    const auto value = morix::cli::decimal_value(text.c_str());
    if (!value || ValidateOrvelParamValue(index, *value) != 0) {
        bParseErr = 1;
        return -1;
    }
    AddUserOrvelParamConfig(name, static_cast<int32_t>(*value));
    return 0;
}

}  // namespace

extern "C" {

// Resets the rows only; g_OrvelFCMap keeps its bytes, so the FCMap row's Value tells whether a map
// was given since.
void InitializeOrvelParamTable(void) {
    for (UserOrvelParamEntry& row : rows()) row.Value = USER_ORVEL_PARAM_NOT_SET;
}

// Stores without a range check, which is the caller's part. The walk does not stop at a match, and
// a name that fits no row changes nothing and reports nothing.
void AddUserOrvelParamConfig(const char* name, int32_t value) {
    for (UserOrvelParamEntry& row : rows()) {
        if (!morix::cli::names_row(row, name)) continue;
        row.Value = value;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserOrvelParamConfig: Added %s=%d (%x)", name, value,
                       static_cast<unsigned>(value));
    }
}

// An unknown name and a row that was never set give the same answer, USER_ORVEL_PARAM_NOT_SET.
int32_t GetUserInputForOrvelParams(const char* name) {
    const UserOrvelParamEntry* row = morix::cli::first_named(rows(), name);
    if (row == nullptr) return USER_ORVEL_PARAM_NOT_SET;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetUserInputForOrvelParams: matched and found val=%d", row->Value);
    return row->Value;
}

int ValidateOrvelParamName(const char* name) {
    // A null name must not reach the "%s" of the log line and the refusal text.
    const char* shown = name != nullptr ? name : "";
    for (int index = 0; index < USER_ORVEL_PARAM_ENTRY_COUNT; ++index) {
        const UserOrvelParamEntry& row = User_OrvelParam_Entry[index];
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateOrvelParamName: inParamName=%s OrvelparamName=%s", shown,
                       row.Name);
        if (!morix::cli::names_row(row, name)) continue;
        // A closed row ends the search and is refused exactly like an unknown name: "RC" with its
        // switch at 0 gives "Invalid option 'RC'!".
        if (row_open(index)) return index;
        break;
    }
    morix::cli::set_status("Invalid option '%s'!", shown);
    return -1;
}

// The last rule, for FCMap, refuses each number and has no text, so g_statusMsg then keeps what it
// held.
int ValidateOrvelParamValue(int index, uint32_t value) {
    return morix::cli::check_value(kRules, index, value, "Incorrect settings !");
}

int ParseOrvelParameterInputs(const char* name, const char* valueText) {
    // The std::string copies can throw, and an exception must not leave through this C interface,
    // hence the boundary wrapper.
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (morix::cli::empty_text(name) || morix::cli::empty_text(valueText)) {
            bParseErr = 1;
            return -1;
        }
        const int index = ValidateOrvelParamName(name);
        if (index < 0) {
            bParseErr = 1;
            return -1;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: paramValue=%s", valueText);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: paramIndex=%d", index);
        // The checks may rewrite the text; the caller's stays as typed.
        const std::string copy(valueText);
        int result = -1;
        // The mask and the map are not plain decimal numbers, so they branch off before
        // store_number, where kNoValue would refuse any FCMap value.
        if (index == ORVEL_ROW_PRIORITY_PAUSE_MASK)
            result = store_pause_mask(name, copy);
        else if (index == ORVEL_ROW_FC_MAP)
            result = store_fc_map(name, copy);
        else
            result = store_number(name, index, copy);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseOrvelParameterInputs: returns %d", result);
        return result;
    });
}

}  // extern "C"
