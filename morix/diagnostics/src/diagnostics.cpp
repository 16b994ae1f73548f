// Results and lists of the FC port diagnostics that live for the process.
#include "morix/diagnostics.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

extern "C" {

// Keeps the diagnostics' results and the disable list behind three global pointers and releases
// them on request. The loopback result is one block; the other two are chains linked through Next.
LoopbackTestResult* gDiagLoopbackTestResult = nullptr;
MORIX_ReadWriteBufferTestResult* gDiagRWBufferTestResultList = nullptr;
DisableDiagDeviceEntry* g_SDMDisableDiagDeviceList = nullptr;

void FreeDiagLoopBackList(void) {
    if (gDiagLoopbackTestResult == nullptr) return;
    CoreFree(gDiagLoopbackTestResult);
    gDiagLoopbackTestResult = nullptr;
}

// `head` is a copy, so the caller's own pointer still holds the freed address afterwards;
// FreeDiagRWBufferList clears the global for that reason.
void FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* head) {
    morix::free_chain(head, &MORIX_ReadWriteBufferTestResult::Next);
}

void FreeDiagRWBufferList(void) {
    if (gDiagRWBufferTestResultList == nullptr) return;
    FreeRWBufferTestResultList(gDiagRWBufferTestResultList);
    gDiagRWBufferTestResultList = nullptr;
}

void DeleteAllDeviceFromDisableDiagList(void) {
    morix::free_chain(g_SDMDisableDiagDeviceList, &DisableDiagDeviceEntry::Next,
                      [](const DisableDiagDeviceEntry& entry) {
                          // Reads the entry's number, so it has to run while that entry is still
                          // allocated.
                          TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteAllDeviceFromDisableDiagList: Removing node %d...",
                                         static_cast<int>(entry.EntryNumber));
                      });
}

}  // extern "C"
