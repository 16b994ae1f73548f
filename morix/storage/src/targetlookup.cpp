// Target lookups over an adapter port's target list.
#include "morix/targetlookup.h"

#include "morix_boundary.h"
#include "targetmatch.h"
#include "targetrefresh.h"

#include <cstdint>
#include <vector>

extern "C" {

SDMTarget* FindTargetInTargetListByPortID(SDMDevice* device, const uint8_t* portId) {
    if (device == nullptr || portId == nullptr) return nullptr;
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (morix::inventory::same_port_id(target->DiscTargetProperty.PortID, portId)) return target;
    return nullptr;
}

SDMTarget* FindTargetInTargetListByWWPN(SDMDevice* device, const uint8_t* wwpn) {
    if (device == nullptr || wwpn == nullptr || device->DeviceTargetList.Count == 0) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SDMTarget>>([&]() -> SDMTarget* {
        // The driver's table does not line up with the list by position (discovery
        // leaves entries out), so each record takes only its own entry.
        const std::vector<DISCTARGETPROPERTY> table = morix::inventory::read_discovered_targets(*device);
        uint32_t position = 0;
        for (SDMTarget* target = device->DeviceTargetList.Head;
             target != nullptr && position < device->DeviceTargetList.Count; target = target->Next, ++position) {
            morix::inventory::refresh_from_table(*target, table);
            if (morix::inventory::same_wwn(target->DiscTargetProperty.PortWWN, wwpn)) return target;
        }
        return nullptr;
    });
}

uint32_t GetDiscTargetCount(const SDMDevice* device) { return device != nullptr ? device->DeviceTargetList.Count : 0; }

}  // extern "C"
