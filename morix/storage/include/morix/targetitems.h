/* The binding list: the persistent target bindings of the one adapter port
 * a command works on, loaded from the failover driver's persistent data. */
#ifndef MORIX_TARGETITEMS_H
#define MORIX_TARGETITEMS_H

#include "morix/morix_status.h"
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

/* Results besides 0: 8 no adapter, 110 duplicate target ID, 111 invalid
 * target ID, 114 persistent data unreadable, 115 no memory, 116 no
 * persistent binding data, 117 entry not found (MORIX_BINDING_*). */

/* The binding list and the command-line list of binding requests; null
 * when empty, nodes appended at the tail. */
MORIX_EXPORT extern TargetItem *g_headtargetitemlist;
MORIX_EXPORT extern TargetItem *g_cmdtargetitemlist;

/* Command-line list: adds a request. A request for the same target (node
 * name, port name and port ID) takes the ID unless `keepId`; 110 when an
 * earlier node of another target holds the ID; 0 or 115. */
MORIX_EXPORT int AddTargetItemToList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                     uint16_t targetId, int keepId);

/* Frees every node and empties the list. */
MORIX_EXPORT void FreeTargetItemList(void);
MORIX_EXPORT uint16_t GetTotalTargetInTargetItemList(void);
/* Writes every node to the message log. */
MORIX_EXPORT void PrintTargetItemList(void);
/* The first node with this node and port name (binding mode nonzero: bind
 * by port name) or with this port ID (mode 0); the target ID takes no part. */
MORIX_EXPORT TargetItem *SearchTargetInTargetItemList(const uint8_t *nodeName, const uint8_t *portName,
                                                      const uint8_t *portId, uint16_t targetId, uint32_t mode);
/* Appends the port's persistent bindings (entries with a node and a port
 * name) to the list: 0; 8 no device ("Adapter not found!" to the console or
 * as an XML status document); 114 persistent data unreadable; 115 no memory
 * for the read; 116 no entries (also when the layer answers that it has no
 * data, 0x20000076 or 0x20000078). Bind by port ID (mode 0) keeps only
 * entries whose port ID a discovered target carries; bind by port name
 * keeps every entry, with the port ID of the discovered target of its names
 * when there is one. */
MORIX_EXPORT int GetTargetItemBindingListfromHBA(SDMDevice *device, uint32_t mode);

/* The position (0 at the head) of the first node matching by the binding
 * key, or -1. */
MORIX_EXPORT int FindLocationInTargetItemList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                              uint16_t targetId, uint32_t mode);
/* Binds the target under the ID: a bound target takes it and its holder
 * takes the target's previous ID (a swap); an unbound target is appended
 * unless another target (different in node name, port name and port ID)
 * holds the ID (110). 0, 110 or 115. */
MORIX_EXPORT int AddNewEntryToTargetItemList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                             uint16_t targetId, uint32_t mode);
/* By port name: the first node with `currentId` takes `newId`; by port ID:
 * only the position of the first node with the port ID. Its position, or
 * -1. */
MORIX_EXPORT int UpdateTargetEntryInTargetItemList(const uint8_t *nodeName, const uint8_t *portName,
                                                   const uint8_t *portId, uint16_t currentId, uint16_t newId,
                                                   uint32_t mode);
/* Unlinks and frees the first node of the target (node name, port name and
 * port ID): 0, or 117 when there is none. */
MORIX_EXPORT int DeleteEntryInTargetItemList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                             uint16_t targetId);
/* Appends a node without any check: 0 or 115. `flag` takes no part. */
MORIX_EXPORT int AddConfiguredTargetItemToList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                               uint16_t targetId, int flag);
/* 1 when no node carries the ID, or its first carrier has the target's node
 * name or else its port name; otherwise 0. */
MORIX_EXPORT int isUniqueID(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                            uint16_t targetId);
/* The binding list's IDs in node order: 111 at the first ID above 254, 110
 * at the first ID a later node repeats, else 0; 8 without device. */
MORIX_EXPORT int checkForInvalidAndDuplicateID(SDMDevice *device);
/* The first node with the node name and port name of these 16 bytes. */
MORIX_EXPORT TargetItem *SearchPersistentDeviceInTargetItemList(const uint8_t *names);

/* Reconciliation of the older save path. 1 when the target is bound with
 * the ID, else 0. */
MORIX_EXPORT int SearchTargetItemList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                      uint16_t targetId, uint32_t mode);
/* Gives the target's persistent-device node the ID (its holder the node's
 * previous ID, recorded as a command-line request): 1 when IDs moved. */
MORIX_EXPORT int FindTargetInTargetItemList(const uint8_t *nodeName, const uint8_t *portName, const uint8_t *portId,
                                            uint16_t targetId, uint32_t mode);
/* 1 when the first node carrying the ID is another target in all three
 * keys, else 0; no node changes. */
MORIX_EXPORT int FindAndUpdateTargetInTargetItemList(const uint8_t *nodeName, const uint8_t *portName,
                                                     const uint8_t *portId, uint16_t targetId);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(TargetItem, PortId) == 16 && offsetof(TargetItem, TargetId) == 20);
#endif

#endif
