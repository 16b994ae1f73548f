// Target lookups over an adapter port's target list.
#include "morix/targetlookup.h"

#include "morix/targetmatch.h"

extern "C" {

SDMTarget* FindTargetInTargetListByPortID(SDMDevice* device, const uint8_t* portId) {
    if (device == nullptr || portId == nullptr) return nullptr;
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (morix::inventory::same_port_id(target->DiscTargetProperty.PortID, portId)) return target;
    return nullptr;
}

}  // extern "C"
