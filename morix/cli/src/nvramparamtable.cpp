// The HBA parameter table of the "-n" command: its rows, the value each row
// accepts with the text of its refusal, and the routines that check and
// store a name and value pair.
#include "morix/nvramparamtable.h"

#include "paramrows.h"

#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

// Row order and texts are fixed: the NVRAM update and the parameter lookups
// find rows by long name or alias, and the value checks by row index. The
// name check searches the same texts (it ignores case).
extern "C" {
// Each row holds a two-letter alias, the long name and the value asked for, which is
// USER_NVRAM_NOT_SET until one is stored. Position ties this table to kRules and the on/off row
// numbers: DataRate is row 0, HardLoopID 5, EnableBIOS 20. A row inserted in the middle needs its
// rule at the same place in kRules, and the on/off row numbers after it must be shifted.
UserNVRamEntry User_NVRam_Entry[USER_NVRAM_ENTRY_COUNT] = {
    {"DR", "DataRate", USER_NVRAM_NOT_SET},
    {"CO", "ConnectionOption", USER_NVRAM_NOT_SET},
    {"EF", "EnableFCTape", USER_NVRAM_NOT_SET},
    {"ML", "MaximumLunsPerTarget", USER_NVRAM_NOT_SET},
    {"HL", "EnableHardLoopID", USER_NVRAM_NOT_SET},
    {"HD", "HardLoopID", USER_NVRAM_NOT_SET},
    {"FR", "FrameSize", USER_NVRAM_NOT_SET},
    {"FL", "EnableLipFullLogin", USER_NVRAM_NOT_SET},
    {"LP", "EnableLipReset", USER_NVRAM_NOT_SET},
    {"TR", "EnableTargetReset", USER_NVRAM_NOT_SET},
    {"EL", "EnableExtendedLogging", USER_NVRAM_NOT_SET},
    {"RD", "ResetDelay", USER_NVRAM_NOT_SET},
    {"LR", "LoginRetryCount", USER_NVRAM_NOT_SET},
    {"LT", "LinkDownTimeout", USER_NVRAM_NOT_SET},
    {"LD", "LinkDownError", USER_NVRAM_NOT_SET},
    {"PD", "PortDownRetryCount", USER_NVRAM_NOT_SET},
    {"ET", "ExecutionThrottle", USER_NVRAM_NOT_SET},
    {"FE", "FastErrorReporting", USER_NVRAM_NOT_SET},
    {"OM", "OperationMode", USER_NVRAM_NOT_SET},
    {"ID", "InterruptDelayTimer", USER_NVRAM_NOT_SET},
    {"EB", "EnableBIOS", USER_NVRAM_NOT_SET},
    {"EO", "EnableReceiveOutOfOrderFrame", USER_NVRAM_NOT_SET},
    {"DS", "DescendingLoopIDSearch", USER_NVRAM_NOT_SET},
    {"EE", "EnableLR", USER_NVRAM_NOT_SET},
    {"ES", "EnableSelectableBoot", USER_NVRAM_NOT_SET},
    {"FN", "EnableFabricAssignWWN", USER_NVRAM_NOT_SET},
    {"FB", "EnableFabricAssignBootLun", USER_NVRAM_NOT_SET},
    {"DP", "EnableDPort", USER_NVRAM_NOT_SET},
    {"ED", "EnableDistanceSupport", USER_NVRAM_NOT_SET},
    {"MS", "EnableMinSpeed", USER_NVRAM_NOT_SET},
    {"PF", "PreferFCP", USER_NVRAM_NOT_SET},
    {"EC", "EnableKPLM", USER_NVRAM_NOT_SET},
    {"SL", "EnableSelectiveLogin", USER_NVRAM_NOT_SET},
    {"LL", "EnableSelectiveLUN", USER_NVRAM_NOT_SET},
    {"WL", "ForceWorldLogin", USER_NVRAM_NOT_SET},
    {"NE", "NVMeEnable", USER_NVRAM_NOT_SET},
    {"PS", "PortDisable", USER_NVRAM_NOT_SET},
    {"FP", "FabricPriority", USER_NVRAM_NOT_SET},
    {"VL", "VirtualLane", USER_NVRAM_NOT_SET},
};
}

namespace {

using morix::cli::kBinary;
using morix::cli::kNoValue;
using morix::cli::ParamRule;
using morix::cli::up_to;

// The text of the two rows refused by name, and also handed to check_value beside the rules.
constexpr const char* kInvalidNameOrValue = "Invalid HBA parameter name/value!";
// The %s takes the spelled-out name from RefusedName::shown, not the word the user typed.
constexpr const char* kUnsupported = "Unsupported HBA parameter '%s' (Driver/OS limitation)!";
// Shared by the rows EE and ED.
constexpr const char* kLrSupport = "Invalid input, LR support enable option must be 0 or 1!";
constexpr const char* kNvme = "Invalid input, FC NVMe enable option must be 0 or 1!";

// Only exact members pass: 32 and 64 do, 48 does not.
constexpr uint32_t kLunsPerTarget[] = {0, 8, 16, 32, 64, 128, 256};
constexpr uint32_t kFrameSizes[] = {512, 1024, 2048, 2112};
// Not a range: 1 to 4 are refused although they lie between two accepted values.
constexpr uint32_t kOperationModes[] = {0, 5, 6};

// The value each row accepts and its refusal, in the table's row order.
constexpr std::array<ParamRule, USER_NVRAM_ENTRY_COUNT> kRules{{
    {up_to(7), "Invalid input, data rate value must be from 0 to 7!"},
    {up_to(3), "Invalid input, connection option must be from 0 to 2 (From 0 to 3 for 1Gb HBA)!"},
    {kBinary, "Invalid input, FC tape support enable option must be 0 or 1!"},
    {morix::cli::one_of(kLunsPerTarget), "Maximum LUNs Per Target value must be 0,8,16,32,64,128 or 256!"},
    {kBinary, "Invalid input, hardLoop ID enable option must be 0 or 1!"},
    {up_to(125), "Invalid input, hard lop ID value must be from 0 to 125!"},
    {morix::cli::one_of(kFrameSizes), "Invalid input, FC frame size value must be 512, 1024,2048 or 2112!"},
    {kBinary, "Invalid input, lip full login enable option must be 0 or 1!"},
    {kBinary, "Invalid input, lip reset enable option must be 0 or 1!"},
    {kBinary, "Invalid input, target reset enable option must be 0 or 1!"},
    {kBinary, "Invalid input, extended error logging enable option must be 0 or 1!"},
    {up_to(255), "Invalid input, loop reset delay value must be from 0 to 255!"},
    {up_to(255), "Invalid input, login retry count value must be from 0 to 255!"},
    {up_to(240), "Invalid input, link down time out value must be from 0 to 240!"},
    {kNoValue, kInvalidNameOrValue},  // LinkDownError: refused by its name
    {up_to(255), "Invalid input, port down retry value must be from 0 to 255!"},
    // 0 passes as the check always let it, though the text says 1.
    {up_to(65535), "Invalid input, execution throttle value must be from 1 to 65535!"},
    {kNoValue, kInvalidNameOrValue},  // FastErrorReporting: refused by its name
    {morix::cli::one_of(kOperationModes), "Invalid input, operation mode value must be 0,5 or 6!"},
    {up_to(255), "Invalid input, interrupt delay timer value must be from 0 to 255!"},
    {kBinary, "Invalid input, legacy BIOS support enable option must be 0 or 1!"},
    {kNoValue, nullptr},  // EnableReceiveOutOfOrderFrame: no value, no text
    {kBinary, "Invalid input, descending loop ID search enable option must be 0 or 1!"},
    {kBinary, kLrSupport},
    {kBinary, "Invalid input, legacy BIOS selectable boot enable option must be 0 or 1!"},
    {kBinary, "Invalid input, fabric assign WWN enable option must be 0 or 1!"},
    {kBinary, "Invalid input, fabric assign boot LUN enable option must be 0 or 1!"},
    {kBinary, "Invalid input, diagnostics port enable option must be 0 or 1!"},
    {kBinary, kLrSupport},
    {kBinary, "Invalid input, minimum speed enable option must be 0 or 1!"},
    {kBinary, "Invalid input, FCP prefer enable option must be 0 or 1!"},
    {kBinary, "Invalid input, kplm enable option must be 0 or 1!"},
    {kBinary, "Invalid input, selective login enable option must be 0 or 1!"},
    {kBinary, "Invalid input, selective LUN login enable option must be 0 or 1!"},
    {kBinary, "Invalid input, world login enable option must be 0 or 1!"},
    {kBinary, kNvme},
    {kBinary, kNvme},
    {kBinary, kNvme},
    {kBinary, "Invalid input, virtual lane optionn must be 0 or 1!"},
}};

// Parameters the driver does not take, refused by name before any value.
struct RefusedName {
    const char* name;
    const char* alias;
    // The readable name put into kUnsupported, the same whether the user typed the long name or
    // the alias.
    const char* shown;
};
// Both also have table rows, 14 and 17, which keep the later row numbers in place.
constexpr RefusedName kRefusedNames[] = {
    {"FastErrorReporting", "FE", "Fast Error Reporting"},
    {"LinkDownError", "LD", "Link Down Error"},
};

// Rows of on/off parameters, whose value may also be written "Enable" or
// "Disable": 2, 4, 7 to 10, 14, 17 and 20 on.
constexpr int kFirstOnOffRows[] = {2, 4, 7, 8, 9, 10, 14, 17};
// From this row on every parameter counts as on/off, so a numeric one added at the end of the
// table would have "Enable" turned into 1 before its check.
constexpr int kOnOffRowsFrom = 20;

// Expects a real row index; ParseNVRAMParameter rules out -1 first. Rows 18 (OperationMode) and 19
// (InterruptDelayTimer) take numbers only, row 20 (EnableBIOS) takes the words too.
bool takes_on_off_words(int index) {
    return index >= kOnOffRowsFrom || std::find(std::begin(kFirstOnOffRows), std::end(kFirstOnOffRows), index) !=
                                          std::end(kFirstOnOffRows);
}

// "Enable" and "Disable" become "1" and "0" in the caller's own text.
void replace_on_off_word(char* text) {
    // The copy fits in place because "1" or "0" with its terminator is shorter than the word it
    // replaces. The text must be writable, and text other than the two words is left as it is.
    if (morix::cli::same_word(text, "Enable"))
        std::strcpy(text, "1");
    else if (morix::cli::same_word(text, "Disable"))
        std::strcpy(text, "0");
}

// A view and not a copy, so writes through it change User_NVRam_Entry itself.
std::span<UserNVRamEntry> rows() { return User_NVRam_Entry; }

}  // namespace

extern "C" {

// Clears the values and keeps the names. Run it before storing a new set of pairs, or values from
// an earlier set remain and look as if they were asked for now.
void InitializeParamTable(void) {
    for (UserNVRamEntry& row : rows()) row.Value = USER_NVRAM_NOT_SET;
}

// Stores without checking the value, so callers run ParseNVRAMParameter first or pass fixed
// values, with EnableBIOS already inverted. The loop has no early exit and sets each row the name
// matches; a name no row has changes nothing and logs nothing.
void AddUserNVRAMConfig(const char* name, int32_t value) {
    for (UserNVRamEntry& row : rows()) {
        if (!morix::cli::names_row(row, name)) continue;
        row.Value = value;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserNVRAMConfig: Added %s=%d", name, value);
    }
}

// USER_NVRAM_NOT_SET comes back both for an unknown name and for a row without a value, so a
// caller cannot tell the two apart.
int32_t RetrieveValueFromUserNVRAMConfig(const char* name) {
    const UserNVRamEntry* row = morix::cli::first_named(rows(), name);
    return row == nullptr ? USER_NVRAM_NOT_SET : row->Value;
}

// Returns the row index, or -1 with the status text set. The refused names are tested first
// because their rows exist and the table search would accept them: "LD" would give 14. "EB" and
// "EnableBIOS" both give 20.
int ValidateParamName(const char* name) {
    for (const RefusedName& refused : kRefusedNames) {
        if (morix::cli::same_word(name, refused.name) || morix::cli::same_word(name, refused.alias)) {
            morix::cli::set_status(kUnsupported, refused.shown);
            return -1;
        }
    }
    // Each row's long name, or else its alias: the first row that matches.
    for (int index = 0; index < USER_NVRAM_ENTRY_COUNT; ++index) {
        if (morix::cli::names_row(User_NVRam_Entry[index], name)) return index;
    }
    // A null name is shown as empty text, since %s must not be given a null pointer.
    morix::cli::set_status("Invalid option '%s'!", name != nullptr ? name : "");
    return -1;
}

// The index must come from ValidateParamName, as the rule is found at the same position as the
// row. For HardLoopID, row 5, the value 125 passes and 126 is refused with that rule's text.
int ValidateParamValue(int index, uint32_t value) {
    return morix::cli::check_value(kRules, index, value, kInvalidNameOrValue);
}

// Checks a pair but does not store it; callers add the value with AddUserNVRAMConfig after a 0.
// What it leaves behind is bParseErr on failure, the status text of a refusal, and an on/off word
// rewritten in valueText.
int ParseNVRAMParameter(const char* name, char* valueText) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (morix::cli::empty_text(name) || morix::cli::empty_text(valueText)) {
            bParseErr = 1;
            return -1;
        }
        const int index = ValidateParamName(name);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVRAMParameter: param=%s value=%s paramIndex=%d", name, valueText,
                       index);
        // Starts as a failure, so an unknown name or a value that is not a decimal number ends in
        // -1 without a rule being tried.
        int status = -1;
        if (index >= 0) {
            // Must come before decimal_value, which expects a number: for EnableBIOS "Disable"
            // becomes "0" and passes, while for InterruptDelayTimer it stays a word and is
            // refused.
            if (takes_on_off_words(index)) replace_on_off_word(valueText);
            if (const auto value = morix::cli::decimal_value(valueText)) status = ValidateParamValue(index, *value);
        }
        if (status != 0) bParseErr = 1;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVRAMParameter: status=%d", status);
        return status;
    });
}

}  // extern "C"
