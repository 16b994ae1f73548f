/* The binding list: the persistent target bindings of the one adapter port
 * a command works on, loaded from the failover driver's persistent data. */
#ifndef MORIX_TARGETITEMS_H
#define MORIX_TARGETITEMS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

typedef struct _TargetItem {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortId[3];
    uint16_t TargetId; /* the OS target ID; valid IDs are 0 to 254 */
    struct _TargetItem *Next;
} TargetItem;

/* Statuses of the load besides 0 and 8 (no adapter). */
#define TARGETITEM_PERSIST_UNREADABLE 114
#define TARGETITEM_NO_PERSIST_DATA 116

/* Null when empty; nodes are appended at the tail. */
MORIX_EXPORT extern TargetItem *g_headtargetitemlist;

/* Frees every node and empties the list. */
MORIX_EXPORT void FreeTargetItemList(void);
MORIX_EXPORT uint16_t GetTotalTargetInTargetItemList(void);
/* The first node with this node and port name (binding mode nonzero: bind
 * by port name) or with this port ID (mode 0); the target ID takes no part. */
MORIX_EXPORT TargetItem *SearchTargetInTargetItemList(const uint8_t *nodeName, const uint8_t *portName,
                                                      const uint8_t *portId, uint16_t targetId, uint32_t mode);
/* Appends the port's persistent bindings (entries with a node and a port
 * name) to the list: 0; 8 no device ("Adapter not found!" to the console or
 * as an XML status document); 114 persistent data unreadable; 115 no memory
 * for the read; 116 no entries (also when the layer answers that it has no
 * data, 0x20000076 or 0x20000078). Bind by port ID (mode 0) keeps only entries whose port ID a
 * discovered target carries; bind by port name keeps every entry, with the
 * port ID of the discovered target of its names when there is one. */
MORIX_EXPORT int GetTargetItemBindingListfromHBA(SDMDevice *device, uint32_t mode);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(TargetItem, PortId) == 16 && offsetof(TargetItem, TargetId) == 20);
#endif

#endif
