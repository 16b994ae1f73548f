// The persistent device list: the targets the failover driver keeps bound
// for one adapter port, rebuilt by each binding command.
#include "morix/persistentdevice.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

extern "C" {

PersistentDevice* g_GetDevicePersisListWWNList = nullptr;

void FreePersistentDeviceList(void) {
    morix::free_chain(g_GetDevicePersisListWWNList, &PersistentDevice::Next, [](const PersistentDevice& node) {
        const uint8_t* n = node.NodeName;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Deallocating Persistent id %d - %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       node.TargetId, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    });
}

}  // extern "C"
