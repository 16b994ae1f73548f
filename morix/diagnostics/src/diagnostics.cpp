// Results and lists of the FC port diagnostics that live for the process.
#include "morix/diagnostics.h"

#include "morix/coreutil.h"
#include "morix/logmessage.h"

extern "C" {

LoopbackTestResult* gDiagLoopbackTestResult = nullptr;
MORIX_ReadWriteBufferTestResult* gDiagRWBufferTestResultList = nullptr;
DisableDiagDeviceEntry* g_SDMDisableDiagDeviceList = nullptr;

void FreeDiagLoopBackList(void) {
    if (gDiagLoopbackTestResult == nullptr) return;
    CoreFree(gDiagLoopbackTestResult);
    gDiagLoopbackTestResult = nullptr;
}

void FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* head) {
    while (head != nullptr) {
        MORIX_ReadWriteBufferTestResult* next = head->Next;
        CoreFree(head);
        head = next;
    }
}

void FreeDiagRWBufferList(void) {
    if (gDiagRWBufferTestResultList == nullptr) return;
    FreeRWBufferTestResultList(gDiagRWBufferTestResultList);
    gDiagRWBufferTestResultList = nullptr;
}

void DeleteAllDeviceFromDisableDiagList(void) {
    while (g_SDMDisableDiagDeviceList != nullptr) {
        DisableDiagDeviceEntry* entry = g_SDMDisableDiagDeviceList;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteAllDeviceFromDisableDiagList: Removing node %d...",
                       static_cast<int>(entry->EntryNumber));
        g_SDMDisableDiagDeviceList = entry->Next;
        CoreFree(entry);
    }
}

}  // extern "C"
