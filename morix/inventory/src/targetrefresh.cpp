// Target records refreshed from the driver's discovered-target table by
// identity, never by list position.
#include "targetrefresh.h"

#include "targetmatch.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <cstdint>

namespace morix::inventory {

// Positions in the result are not driver indexes: if index 1 fails, entry 2 lands in slot 1. The
// count comes from the device record and is not queried here.
std::vector<DISCTARGETPROPERTY> read_discovered_targets(const SDMDevice& device) {
    std::vector<DISCTARGETPROPERTY> table;
    const std::uint32_t count = device.DevicePortProperty.DiscTargetCount;
    for (std::uint32_t index = 0; index < count; ++index) {
        DISCTARGETPROPERTY entry{};
        if (SDGetDiscTargetProperty(device.DeviceHandle, 0, index, 0, &entry) == SD_ERR_NONE) table.push_back(entry);
    }
    return table;
}

bool same_target_identity(const DISCTARGETPROPERTY& a, const DISCTARGETPROPERTY& b) {
    return same_wwn(a.NodeWWN, b.NodeWWN) && same_wwn(a.PortWWN, b.PortWWN) && same_port_id(a.PortID, b.PortID);
}

// The first matching entry wins and replaces the whole property. Its identity fields equal the old
// ones, so a later refresh can still find the record.
bool refresh_from_table(DISCTARGETPROPERTY& property, std::span<const DISCTARGETPROPERTY> table) {
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const DISCTARGETPROPERTY& e) { return same_target_identity(e, property); });
    if (entry == table.end()) return false;
    property = *entry;
    return true;
}

bool refresh_from_table(SDMTarget& target, std::span<const DISCTARGETPROPERTY> table) {
    return refresh_from_table(target.DiscTargetProperty, table);
}

// Only a reference is kept, so the device must outlive the cursor.
DiscoveredTargetCursor::DiscoveredTargetCursor(const SDMDevice& device) : device_(device) {}

bool DiscoveredTargetCursor::refresh(SDMTarget& target) {
    if (refresh_from_table(target, read_)) return true;
    const std::uint32_t count = device_.DevicePortProperty.DiscTargetCount;
    while (next_index_ < count) {
        DISCTARGETPROPERTY entry{};
        // Advances before the query, so an index that fails is passed over for good and not
        // retried by a later call.
        const std::uint32_t index = next_index_++;
        if (SDGetDiscTargetProperty(device_.DeviceHandle, 0, index, 0, &entry) != SD_ERR_NONE) continue;
        // Kept even when it is not the wanted entry. If the first target matches entry 2, entries
        // 0 to 2 are held, and a target matching entry 0 then needs no driver call.
        read_.push_back(entry);
        if (same_target_identity(entry, target.DiscTargetProperty)) {
            target.DiscTargetProperty = entry;
            return true;
        }
    }
    return false;
}

// All targets are matched against the same snapshot; those without an entry are left unchanged.
void refresh_targets_by_identity(SDMDevice& device) {
    const std::vector<DISCTARGETPROPERTY> table = read_discovered_targets(device);
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next)
        refresh_from_table(*target, table);
}

}  // namespace morix::inventory
