/* Automatic persistent binding: every discovered target of an adapter port
 * that has no binding yet is bound under the lowest free target ID, and the
 * port is saved. The target IDs in use are kept in the used-ID list while a
 * port's pass runs. */
#ifndef MORIX_AUTOBINDING_H
#define MORIX_AUTOBINDING_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* One used target ID; nodes are appended at the tail, each ID at most once. */
typedef struct _UsedTargetIdEntry {
    int32_t TargetId;
    struct _UsedTargetIdEntry *Next;
} UsedTargetIdEntry;

/* Null when empty. */
MORIX_EXPORT extern UsedTargetIdEntry *g_UsedTargetIDList;

/* The highest target ID the allocator hands out. */
#define AUTOBINDING_ID_LIMIT 254

/* Binds and saves the port's unbound targets: 0 or the save's result; 8 no
 * device; 110 duplicate ID; 111 no free ID; 114 persistent data unreadable;
 * 115 no memory; 119 no targets; 126 a port runs the failover driver. */
MORIX_EXPORT int AutoConfigureTargetPersistentBinding(SDMDevice *device);
/* The same for every port of the tool device list that is not an FCoE
 * function: 114 or 126 before any port, else the last port's result. */
MORIX_EXPORT int AutoConfigureTargetPersistentBindingAllHBAs(void);
/* Adds the port's unbound targets to the binding list with new IDs: 0, 8,
 * 110, 111, 115 or 119. */
MORIX_EXPORT int AddDevicesToHBABindingList(SDMDevice *device, uint32_t mode);
/* The lowest ID from 0 up to and including `limit` that the used-ID list
 * does not hold, or -1; nothing is recorded. `previousId` takes no part. */
MORIX_EXPORT int GetAvailableIDFromTargetItemList(int previousId, int limit);
/* The lowest free ID below `limit`, recorded as used, or -1. */
MORIX_EXPORT int GenRandomTargetID(int limit);
/* 1 when the used-ID list does not hold `id`, else 0. */
MORIX_EXPORT int isUniqueTargetID(int id);
/* 0, or 110 when the ID is already used (nothing changes). */
MORIX_EXPORT int AddIDToUsedIDList(int id);
/* Records every binding-list ID; the last one, or 0xFFFF for an empty list. */
MORIX_EXPORT int AddIDFromTargetItemList(void);
/* Records every persistent-device-list ID; the last one, or 0 when empty. */
MORIX_EXPORT int AddIDFromFOPortSumary(void);
/* The last persistent-device-list ID plus 1, or 0 when empty; records nothing. */
MORIX_EXPORT int FindNextAvailableIDFromFOPortSumary(void);
/* Writes the used IDs to the message log. */
MORIX_EXPORT void PrintUsedTargetIDList(void);
/* Frees every node and empties the list. */
MORIX_EXPORT void FreeUsedTargetIDList(void);

#ifdef __cplusplus
}
#endif

#endif
