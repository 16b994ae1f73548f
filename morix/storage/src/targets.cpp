// Discovered targets of the tool device list's ports.
#include "morix/targets.h"

#include "morix/sdmdevice.h"

extern "C" {

void CoreInitializeTargets(void) {
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
        for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
            for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next)
                lun->LunNewData = lun->LunData;
}

}  // extern "C"
