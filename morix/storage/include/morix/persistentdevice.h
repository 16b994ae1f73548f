/* The persistent device list: the targets the failover driver keeps
 * persistently bound for one adapter port. */
#ifndef MORIX_PERSISTENTDEVICE_H
#define MORIX_PERSISTENTDEVICE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

typedef struct _PersistentDevice {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t PortId[3];
    uint16_t TargetId;
    struct _PersistentDevice *Next;
} PersistentDevice;

/* Null when empty; nodes are appended at the tail. */
MORIX_EXPORT extern PersistentDevice *g_GetDevicePersisListWWNList;

/* Appends the port's bound targets (persistent entries with a node and a
 * port name; bind by port ID, mode 0, only those whose port ID a discovered
 * target has) that the list does not hold by port and node name: 0; 8 no
 * device ("Adapter not found!"); 114 persistent data unreadable; 115 no
 * memory for the read; 116 no entries. The list is not emptied first. */
MORIX_EXPORT int GetPersistentDeviceListSpecificHBA(SDMDevice *device, uint32_t mode);
/* Empties the list and fills it from the persistent target entry list of
 * every adapter: node names only, target IDs 0, 1, 2 ... in slot order. */
MORIX_EXPORT void GetPersistentDeviceList(void);
/* Frees every node and empties the list. */
MORIX_EXPORT void FreePersistentDeviceList(void);
/* Writes every node to the message log. */
MORIX_EXPORT void PrintPersistentDeviceList(void);
MORIX_EXPORT uint32_t PersistentDeviceListCount(void);

/* The first node in list order that matches, or null. */
MORIX_EXPORT PersistentDevice *SearchPersistentDeviceInPersistentDeviceList(const uint8_t *nodeName);
MORIX_EXPORT PersistentDevice *SearchPersistentDeviceInPersistentDeviceListByWWPN(const uint8_t *portName,
                                                                                 const uint8_t *nodeName);
MORIX_EXPORT PersistentDevice *SearchPersistentDeviceInPersistentDeviceListByPortId(const uint8_t *portId);
/* `key`: 19 bytes, node name, port name and port ID. */
MORIX_EXPORT PersistentDevice *SearchDeviceInPersistentDeviceList(const uint8_t *key);
/* 1 when the ID may be used for the target of these 16 bytes (node name,
 * port name): no node holds it, or the first holder is that target; 0 when
 * the first holder is another target. */
MORIX_EXPORT int SearchTargetIDInPersistentDeviceList(const uint8_t *names, uint16_t targetId);

/* 1 when the port's persistent data marks a bound target with bit 7 of its
 * control byte, else 0; 8 no device, 114 persistent data unreadable, 115 no
 * memory for the read. */
MORIX_EXPORT int DetectFailOverConfigBySBMSpecificHBA(SDMDevice *device);
/* 1 when a port of the tool device list runs the failover driver ("-fo" in
 * its driver version), else 0; 114 for an empty device list. */
MORIX_EXPORT int DetectFailOverConfigBySBMAllHBAs(void);

/* The port's bindings as a text table (XML mode: the binding report): 0, or
 * 8 no device. */
MORIX_EXPORT int GetTargetPersistentData(SDMDevice *device);
MORIX_EXPORT int retrieveTargetPersistentDataSpecificHBAOld(SDMDevice *device);
/* Removes one target's binding (by its node name) from the persistent
 * store: 0; 8 no device; 117 the target is not bound to the port (the first
 * form only), or nothing was deleted. */
MORIX_EXPORT int removeTargetPersistentDataSpecificTarget3(SDMDevice *device, const uint8_t *nodeName);
MORIX_EXPORT int unbindSpecificTargetPerHBA(SDMDevice *device, const uint8_t *nodeName);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(PersistentDevice, PortId) == 16 && offsetof(PersistentDevice, TargetId) == 20);
#endif

#endif
