// The target list of target beaconing and of the per-target link-speed
// requests.
#include "morix/targetbeacon.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

extern "C" {

BeaconTargetEntry* g_BeaconTargetList = nullptr;

void FreeBeaconTargetList(void) {
    morix::free_chain(g_BeaconTargetList, &BeaconTargetEntry::Next, [](const BeaconTargetEntry& entry) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeBeaconTargetList: Freeing entry %d...", entry.Index);
    });
}

}  // extern "C"
