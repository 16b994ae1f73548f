// The primary FCF VLAN table of "-cna --fcf --set" and of the unified API's
// VLAN setting: its rows, the checks of a name and value pair, and the
// option record the VLAN update fills from the table and the NVRAM image.
#include "morix/fcfparamtable.h"

#include "paramrows.h"

#include "morix/logmessage.h"
#include "morix_boundary.h"

#include <span>

namespace {

constexpr int kSelectionRow = 0;
constexpr int kVlanRow = 1;
// The rows the name check knows: the third has no name.
constexpr int kNamedRows = 2;
constexpr int32_t kLargestVlanId = 0xFFFF;

bool is_set(const UserFCFParamRow& row) { return row.Value != USER_FCF_PARAM_NOT_SET; }

std::span<UserFCFParamRow> rows() { return UserFCFParamEntry; }

int validate_value(int index, uint32_t value) { return ValidateFCFVLANParamValue(index, static_cast<int32_t>(value)); }
void store(const char* name, int32_t value) { AddUserFcFParamConfig(name, value); }

// The value check's line names the name check, as it always has.
constexpr morix::cli::PairParser kParser{"ParseFCFVLANParameterInputs", "pParamName", "ValidateFCFVLANParamName",
                                         "ValidateFCFVLANParamName",    ValidateFCFVLANParamName, validate_value,
                                         store};

}  // namespace

// Row order and texts are fixed: the update finds the rows by long name.
// The third row has no name and so never matches.
extern "C" {
UserFCFParamRow UserFCFParamEntry[USER_FCF_PARAM_ENTRY_COUNT] = {
    {"SE", "SelectionEnable", USER_FCF_PARAM_NOT_SET},
    {"VI", "VlanId", USER_FCF_PARAM_NOT_SET},
    {"", "", USER_FCF_PARAM_NOT_SET},
};

void InitUserFcFParamConfig(void) {
    for (UserFCFParamRow& row : rows()) row.Value = USER_FCF_PARAM_NOT_SET;
}

void AddUserFcFParamConfig(const char* name, int32_t value) {
    for (UserFCFParamRow& row : rows()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserFcFParamConfig: name=%s alias=%s val=%x", row.Name, row.Alias,
                       static_cast<unsigned>(value));
        if (!morix::cli::names_row(row, name)) continue;
        row.Value = value;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserFcFParamConfig: Added %s=%d", name, value);
        return;
    }
}

int32_t RetrieveValueFromUserFcFParamConfig(const char* name) {
    const UserFCFParamRow* row = morix::cli::first_named(rows(), name);
    return row == nullptr ? USER_FCF_PARAM_NOT_SET : row->Value;
}

int ValidateFCFVLANParamName(const char* name) {
    const char* shown = name != nullptr ? name : "";
    for (int index = 0; index < kNamedRows; ++index) {
        const UserFCFParamRow& row = UserFCFParamEntry[index];
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFCFVLANParamSettings: pParamName=%s paramName=%s", shown, row.Name);
        if (morix::cli::names_row(row, name)) return index;
    }
    morix::cli::set_status("Invalid option '%s'!", shown);
    return -1;
}

int ValidateFCFVLANParamValue(int index, int32_t value) {
    if (index == kSelectionRow) {
        if (value == 0 || value == 1) return 0;
        morix::cli::set_status("Discovery enable value must be 0-1!");
        return -1;
    }
    if (index == kVlanRow) {
        // The ID is kept in 16 bits: a larger number would name another.
        if (value >= 0 && value <= kLargestVlanId) return 0;
        morix::cli::set_status("Invalid VLAN id value!");
        return -1;
    }
    morix::cli::set_status("Incorrect settings !");
    return -1;
}

int ParseFCFVLANParameterInputs(const char* name, const char* valueText) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return morix::cli::parse_pair(kParser, name, valueText); });
}

int32_t PopulateUserPrimFCFVLANIdConfig(const uint8_t* nvramImage, PrimFCFVLANIdOption* option) {
    if (nvramImage == nullptr || option == nullptr) return -1;
    int32_t result = -1;
    for (int i = 0; i < USER_FCF_PARAM_ENTRY_COUNT; ++i) {
        const UserFCFParamRow& row = UserFCFParamEntry[i];
        if (i == kSelectionRow) {
            option->SelectionEnable = nvramImage[FCF_NVRAM_PRIMARY_FLAGS] & 0x01u;
            if (is_set(row)) {
                option->SelectionEnable = static_cast<uint32_t>(row.Value);
                result = 0;
            }
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PopulateUserPrimFCFVLANIdConfig: Selection Enable = %d",
                           static_cast<int>(option->SelectionEnable));
        } else if (i == kVlanRow) {
            option->PrimaryFCFVLANID = static_cast<uint16_t>(nvramImage[FCF_NVRAM_PRIMARY_VLAN_ID] |
                                                             (nvramImage[FCF_NVRAM_PRIMARY_VLAN_ID + 1] << 8));
            if (is_set(row)) {
                option->PrimaryFCFVLANID = static_cast<uint16_t>(row.Value & 0xFFFF);
                result = 0;
            }
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PopulateUserPrimFCFVLANIdConfig: VLAN Id = %d",
                           static_cast<int>(option->PrimaryFCFVLANID));
        }
    }
    return result;
}
}
