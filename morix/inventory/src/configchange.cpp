/*
 * Tells whether the user's requested NVRAM settings differ from the parameters held in an
 * adapter's record. IsConfigChanged walks User_NVRam_Entry in table order and answers 1 at the
 * first differing row, or 0 when the walk ends without one. The isSandmereAdapter result sends a
 * row either to a short name list or to the field table, where the chip type can rule a field out.
 */
#include "morix/configchange.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/nvramparamtable.h"
#include "utils_internal.h"

#include "field_text.h"
#include "user_param_fields.h"
#include "morix_boundary.h"

#include <string>

namespace {

using morix::inventory::field_text;
using morix::inventory::UserParamCompared;

// The chip limits are strict: under chip_above_11 a type of 11 is skipped and 12 is compared. A
// value outside the enumeration falls past the switch and counts as not compared.
bool is_compared(UserParamCompared when, const SDMDevice& device) {
    switch (when) {
    case UserParamCompared::always: return true;
    case UserParamCompared::never: return false;
    case UserParamCompared::not_4gb: return CoreGetYDQ4GbType(&device) == 0;
    case UserParamCompared::chip_above_0: return CoreGetYDQType(&device) > 0;
    case UserParamCompared::chip_above_11: return CoreGetYDQType(&device) > 11;
    case UserParamCompared::on_4_or_8gb: return Get4GbAnd8GbYDQType(&device) > 0;
    }
    return false;
}

// A name without an entry in the field table counts as unchanged.
bool differs(const HBAParamsInfo& record, const std::string& name, int32_t value) {
    const auto* field = morix::inventory::find_user_param_field(name.c_str());
    return field != nullptr && morix::inventory::user_param_differs(record, *field, value);
}

// Requests that write no field (link-down error, fast error reporting) and
// the selectable-boot switch are never compared.
bool request_differs(const SDMDevice& device, const HBAParamsInfo& record, const UserNVRamEntry& row) {
    // An unset row leaves before the lookup, so a setting the user did not touch cannot count as a
    // change.
    if (row.Value == USER_NVRAM_NOT_SET) return false;
    const std::string name(field_text(row.Name));
    const auto* field = morix::inventory::find_user_param_field(name.c_str());
    return field != nullptr && is_compared(field->compared, device) &&
           morix::inventory::user_param_differs(record, *field, row.Value);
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

// A null device or record gives 0, the same answer as an unchanged configuration.
uint32_t IsConfigChanged(SDMDevice* device, const HBAParamsInfo* record) {
    if (device == nullptr || record == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        const uint32_t low_cost = isSandmereAdapter(device);
        for (const UserNVRamEntry& row : User_NVRam_Entry) {
            // The family value doubles as the generation passed on: 1 also compares extended
            // logging, 2 the BIOS switch alone. The continue below keeps these rows out of the
            // general comparison and its log line.
            if (low_cost == 1 || low_cost == 2) {
                if (low_cost_request_differs(*record, row, low_cost)) return 1;
                continue;
            }
            const std::string name(field_text(row.Name));
            const std::string alias(field_text(row.Alias));
            // Logged before the comparison, so the row that ends the walk is in the log too.
            TUVOMenuLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesMenu: NVRAM %s Alias %s Value %d\n", name.c_str(),
                               alias.c_str(), row.Value);
            if (request_differs(*device, *record, row)) return 1;
        }
        return 0;
    });
}

}  // extern "C"
