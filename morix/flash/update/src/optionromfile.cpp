// The flash update request record and its release.
#include "morix/optionromfile.h"

#include "morix/coreutil.h"
#include "morix/logmessage.h"

extern "C" {

// Allocated zero-filled (CoreZMalloc) by the first recorded request.
SOptionROMRequest *g_ptrOptionROMRequest = nullptr;

void freeUserOptionROMReq(void) {
    if (g_ptrOptionROMRequest != nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "freeUserOptionROMReq: Freeing allocated memory...");
        CoreFree(g_ptrOptionROMRequest);
    }
    g_ptrOptionROMRequest = nullptr;
}

}  // extern "C"
