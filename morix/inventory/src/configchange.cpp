#include "morix/configchange.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/nvramparamtable.h"
#include "morix/utils.h"

#include "field_text.h"
#include "user_param_fields.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using morix::inventory::field_text;

// When a request is compared with its field at all.
enum class ComparedWhen : uint8_t {
    always,
    not_4gb,           // CoreGetYDQ4GbType gives 0
    chip_above_0,
    chip_above_11,
    on_4_or_8gb,       // Get4GbAnd8GbYDQType gives more than 0
};

struct ComparedRequest {
    const char* name;
    ComparedWhen when;
};

// The requests that can change the record; the others (selectable boot,
// link-down error, fast error reporting) are never compared.
constexpr std::array kComparedRequests{
    ComparedRequest{"DataRate", ComparedWhen::always},
    ComparedRequest{"ConnectionOption", ComparedWhen::always},
    ComparedRequest{"EnableFCTape", ComparedWhen::always},
    ComparedRequest{"MaximumLunsPerTarget", ComparedWhen::always},
    ComparedRequest{"EnableHardLoopID", ComparedWhen::always},
    ComparedRequest{"HardLoopID", ComparedWhen::always},
    ComparedRequest{"FrameSize", ComparedWhen::always},
    ComparedRequest{"EnableLipReset", ComparedWhen::always},
    ComparedRequest{"EnableLipFullLogin", ComparedWhen::always},
    ComparedRequest{"EnableTargetReset", ComparedWhen::always},
    ComparedRequest{"EnableExtendedLogging", ComparedWhen::not_4gb},
    ComparedRequest{"ResetDelay", ComparedWhen::always},
    ComparedRequest{"LoginRetryCount", ComparedWhen::always},
    ComparedRequest{"LinkDownTimeout", ComparedWhen::always},
    ComparedRequest{"PortDownRetryCount", ComparedWhen::always},
    ComparedRequest{"ExecutionThrottle", ComparedWhen::always},
    ComparedRequest{"OperationMode", ComparedWhen::always},
    ComparedRequest{"InterruptDelayTimer", ComparedWhen::chip_above_0},
    ComparedRequest{"EnableBIOS", ComparedWhen::always},
    ComparedRequest{"EnableReceiveOutOfOrderFrame", ComparedWhen::chip_above_11},
    ComparedRequest{"DescendingLoopIDSearch", ComparedWhen::always},
    ComparedRequest{"EnableLR", ComparedWhen::always},
    ComparedRequest{"EnableFabricAssignWWN", ComparedWhen::chip_above_11},
    ComparedRequest{"EnableFabricAssignBootLun", ComparedWhen::on_4_or_8gb},
    ComparedRequest{"EnableDPort", ComparedWhen::always},
    ComparedRequest{"EnableDistanceSupport", ComparedWhen::always},
    ComparedRequest{"EnableMinSpeed", ComparedWhen::always},
    ComparedRequest{"PreferFCP", ComparedWhen::always},
    ComparedRequest{"EnableKPLM", ComparedWhen::always},
    ComparedRequest{"VirtualLane", ComparedWhen::always},
    ComparedRequest{"EnableSelectiveLogin", ComparedWhen::always},
    ComparedRequest{"EnableSelectiveLUN", ComparedWhen::always},
    ComparedRequest{"ForceWorldLogin", ComparedWhen::always},
    ComparedRequest{"NVMeEnable", ComparedWhen::always},
    ComparedRequest{"PortDisable", ComparedWhen::always},
    ComparedRequest{"FabricPriority", ComparedWhen::always},
};

bool is_compared(ComparedWhen when, const SDMDevice& device) {
    switch (when) {
    case ComparedWhen::always: return true;
    case ComparedWhen::not_4gb: return CoreGetYDQ4GbType(&device) == 0;
    case ComparedWhen::chip_above_0: return CoreGetYDQType(&device) > 0;
    case ComparedWhen::chip_above_11: return CoreGetYDQType(&device) > 11;
    case ComparedWhen::on_4_or_8gb: return Get4GbAnd8GbYDQType(&device) > 0;
    }
    return false;
}

bool differs(const HBAParamsInfo& record, const std::string& name, int32_t value) {
    const auto* field = morix::inventory::find_user_param_field(name.c_str());
    return field != nullptr && morix::inventory::user_param_differs(record, *field, value);
}

bool request_differs(const SDMDevice& device, const HBAParamsInfo& record, const UserNVRamEntry& row) {
    if (row.Value == USER_NVRAM_NOT_SET) return false;
    const std::string name(field_text(row.Name));
    const auto compared = std::find_if(kComparedRequests.begin(), kComparedRequests.end(),
                                       [&](const ComparedRequest& r) { return striscmp(name.c_str(), r.name) == 0; });
    if (compared == kComparedRequests.end() || !is_compared(compared->when, device)) return false;
    return differs(record, name, row.Value);
}

// The low-cost family keeps only the BIOS switch and, on its first
// generation, extended logging.
bool low_cost_request_differs(const HBAParamsInfo& record, const UserNVRamEntry& row, uint32_t generation) {
    if (row.Value == USER_NVRAM_NOT_SET) return false;
    const std::string name(field_text(row.Name));
    const bool compared = striscmp(name.c_str(), "EnableBIOS") == 0 ||
                          (generation == 1 && striscmp(name.c_str(), "EnableExtendedLogging") == 0);
    return compared && differs(record, name, row.Value);
}

}  // namespace

extern "C" {

uint32_t IsConfigChanged(SDMDevice* device, const HBAParamsInfo* record) {
    if (device == nullptr || record == nullptr) return 0;
    const uint32_t low_cost = isSandmereAdapter(device);
    for (const UserNVRamEntry& row : User_NVRam_Entry) {
        if (low_cost == 1 || low_cost == 2) {
            if (low_cost_request_differs(*record, row, low_cost)) return 1;
            continue;
        }
        const std::string name(field_text(row.Name));
        const std::string alias(field_text(row.Alias));
        TUVOMenuLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesMenu: NVRAM %s Alias %s Value %d\n", name.c_str(),
                           alias.c_str(), row.Value);
        if (request_differs(*device, *record, row)) return 1;
    }
    return 0;
}

}  // extern "C"
