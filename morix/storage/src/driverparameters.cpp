// The failover driver's target-binding switches: the query result chain and
// the commit change chain, both process-wide and freed with the device list.
#include "morix/driverparameters.h"

#include "morix/coreutil.h"

extern "C" {

GetFeatureResultList* g_ptrGetFeatureList = nullptr;
SetFeatureResultList* g_ptrSetFeatureList = nullptr;

void FreeGetFeatureResultList(void) {
    while (g_ptrGetFeatureList != nullptr) {
        GetFeatureResultList* next = g_ptrGetFeatureList->Next;
        CoreFree(g_ptrGetFeatureList);
        g_ptrGetFeatureList = next;
    }
}

void FreeSetFeatureResultList(void) {
    while (g_ptrSetFeatureList != nullptr) {
        SetFeatureResultList* next = g_ptrSetFeatureList->Next;
        CoreFree(g_ptrSetFeatureList);
        g_ptrSetFeatureList = next;
    }
}

}  // extern "C"
