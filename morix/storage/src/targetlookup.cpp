// Target lookups over an adapter port's target list.
#include "morix/targetlookup.h"

#include <cstdint>
#include <cstring>

extern "C" {

SDMTarget* FindTargetInTargetListByPortID(SDMDevice* device, const uint8_t* portId) {
    if (device == nullptr || portId == nullptr) return nullptr;
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
        const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        if (std::memcmp(property.PortID, portId, sizeof property.PortID) == 0) return target;
    }
    return nullptr;
}

}  // extern "C"
