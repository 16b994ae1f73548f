/* The target list of target beaconing, which the per-target link-speed
 * requests pass through as well. */
#ifndef MORIX_TARGETBEACON_H
#define MORIX_TARGETBEACON_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _BeaconTargetEntry {
    uint16_t Index;
    uint8_t AdapterPortName[8];
    uint8_t AdapterNodeName[8];
    uint8_t AdapterPortId[3];
    uint8_t TargetNodeName[8];
    uint8_t TargetPortName[8];
    uint8_t TargetPortId[3];
    uint32_t Value; /* ValueText read as a hexadecimal number */
    char ValueText[8];
    uint32_t ByPortId;
    struct _BeaconTargetEntry *Next;
} BeaconTargetEntry;

/* Null when empty. */
MORIX_EXPORT extern BeaconTargetEntry *g_BeaconTargetList;

/* Frees every entry and clears the head. */
MORIX_EXPORT void FreeBeaconTargetList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(BeaconTargetEntry, TargetPortName) == 29);
static_assert(offsetof(BeaconTargetEntry, Value) == 40 && offsetof(BeaconTargetEntry, ByPortId) == 52);
#endif

#endif
