#include "morix/fcfparamtable.h"

#include "morix/logmessage.h"

namespace {

constexpr int kSelectionRow = 0;
constexpr int kVlanRow = 1;

bool is_set(const UserFCFParamRow& row) { return row.Value != USER_FCF_PARAM_NOT_SET; }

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
    for (UserFCFParamRow& row : UserFCFParamEntry) row.Value = USER_FCF_PARAM_NOT_SET;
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
