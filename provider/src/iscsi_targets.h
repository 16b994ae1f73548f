// The iSCSI target and LUN classes (Brenik_iSCSI_Target,
// Brenik_iSCSI_Target_LUN): one instance per used slot of an iSCSI port's
// target table and one per LUN of such a target. The unified API of this
// system builds no iSCSI entries, so on it the classes have no instances.
#pragma once

#include "cmpiwrap/broker.h"
#include "nic_class_pattern.h"

#include "iscsi/vexacore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace provider::iscsi {

// A target or LUN key read back: the name before the first ";" and the
// unsigned decimal numbers after the first and second ";", all bits set
// where one is missing (or does not fit).
struct TargetKey {
    std::string name;
    bool usable = true;  // a name part of more than 511 characters matches nothing
    std::uint32_t index = 0xFFFFFFFFu;
    std::uint32_t lun = 0xFFFFFFFFu;
};
TargetKey parse_target_key(std::string_view key);

// The session state text of a used slot, in a buffer the next call
// overwrites.
const char* GetDeviceState(const _MORIX_HBATGTENTRY& slot);

}  // namespace provider::iscsi

CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Target)
CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Target_LUN)
