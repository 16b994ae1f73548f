// The failover driver's target-binding switches: the query result chain and
// the commit change chain, both process-wide and freed with the device list.
#include "morix/driverparameters.h"

#include "coreutil_internal.h"

extern "C" {

GetFeatureResultList* g_ptrGetFeatureList = nullptr;
SetFeatureResultList* g_ptrSetFeatureList = nullptr;

void FreeGetFeatureResultList(void) { morix::free_chain(g_ptrGetFeatureList, &GetFeatureResultList::Next); }

void FreeSetFeatureResultList(void) { morix::free_chain(g_ptrSetFeatureList, &SetFeatureResultList::Next); }

}  // extern "C"
