/* The binding state of the device database written into the failover layer
 * and its persistent stores, and the persistent entries listed and deleted
 * across the driver modules' stores. */
#ifndef MORIX_PERSISTCONFIG_H
#define MORIX_PERSISTCONFIG_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration apply: 0, or -1 (logged). */

/* Merges the port's current failover lists with its configured targets and
 * writes both to the persistent store. */
MORIX_EXPORT int SaveDeviceConfiguration(SDMDevice *device);
MORIX_EXPORT int SaveLinuxDeviceConfiguration(SDMDevice *device);
/* Writes the targets' binding state into the port's current failover lists
 * and writes them back: to the driver when `persistent` is 0, else to the
 * persistent store. A port without targets: 0, nothing called. */
MORIX_EXPORT int UpdateDeviceConfiguration(SDMDevice *device, uint16_t persistent);
/* Save and update of every core-list port (the first failure ends the walk),
 * then a core rebuild; the last result (-1 for an empty list). */
MORIX_EXPORT int ApplyDeviceConfiguration(void);
/* Swaps one target of the port for another through the FC library and
 * rebuilds the core list on success. */
MORIX_EXPORT int CoreTargetDeviceReplacement(SDMDevice *device, const uint8_t *oldNodeName, const uint8_t *oldPortName,
                                             const uint8_t *oldPortId, const uint8_t *newNodeName,
                                             const uint8_t *newPortName, const uint8_t *newPortId);

/* Persistent entries of every driver module's store: SD statuses (0,
 * 0x20000064 nothing to delete, 0x20000067 library lock not had,
 * 0x20000074 out of memory, 0x20000078 store unusable or old numeric form). */

/* Room of the lists: 32 adapter port names; target node names as many as
 * the callers pass (the list clears the first 32 and fills at most 256). */
#define PERSIST_ADAPTER_ENTRIES 32u
#define PERSIST_TARGET_ENTRIES 256u

MORIX_EXPORT uint32_t ISDFoGetPersistentDeviceEntryList(uint8_t (*portNames)[8]);
MORIX_EXPORT uint32_t ISDFoDeletePersistentDeviceEntry(const uint8_t *portName);
MORIX_EXPORT uint32_t ISDFoGetPersistentTargetEntryList(uint8_t (*nodeNames)[8]);
MORIX_EXPORT uint32_t ISDFoDeletePersistentTargetEntry(const uint8_t *nodeName);
/* Appends the name when it is not among the first *count names and the
 * list has room (PERSIST_TARGET_ENTRIES); 0. */
MORIX_EXPORT uint32_t AddUniqueTargetToPersistentList(const uint8_t *nodeName, uint8_t (*list)[8], uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
