/* The persistent device list: the targets the failover driver keeps
 * persistently bound for one adapter port. */
#ifndef MORIX_PERSISTENTDEVICE_H
#define MORIX_PERSISTENTDEVICE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _PersistentDevice {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortId[3];
    uint16_t TargetId;
    struct _PersistentDevice *Next;
} PersistentDevice;

/* Null when empty; nodes are appended at the tail. */
MORIX_EXPORT extern PersistentDevice *g_GetDevicePersisListWWNList;

/* Frees every node and empties the list. */
MORIX_EXPORT void FreePersistentDeviceList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(PersistentDevice, PortId) == 16 && offsetof(PersistentDevice, TargetId) == 20);
#endif

#endif
