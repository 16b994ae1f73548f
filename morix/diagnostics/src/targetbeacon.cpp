// The target list of target beaconing and of the per-target link-speed
// requests.
#include "morix/targetbeacon.h"

#include "morix/coreutil.h"
#include "morix/logmessage.h"

extern "C" {

BeaconTargetEntry* g_BeaconTargetList = nullptr;

void FreeBeaconTargetList(void) {
    while (g_BeaconTargetList != nullptr) {
        BeaconTargetEntry* entry = g_BeaconTargetList;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeBeaconTargetList: Freeing entry %d...", entry->Index);
        g_BeaconTargetList = entry->Next;
        CoreFree(entry);
    }
}

}  // extern "C"
