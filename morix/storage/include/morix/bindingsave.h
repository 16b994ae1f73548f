/* Saving an adapter port's binding list to the failover driver's persistent
 * data, showing the port's bindings, and filling the binding list from the
 * command line or the adapter's boot settings before a save. */
#ifndef MORIX_BINDINGSAVE_H
#define MORIX_BINDINGSAVE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;
typedef struct _SDMTarget SDMTarget;
typedef struct _HBAParamsInfo HBAParamsInfo;

/* Marks every discovered target of the port bound (with its binding-list ID)
 * or unbound, checks the IDs, merges the failover LUN data into the LUN
 * records and has the device inventory write the port's persistent data:
 * the inventory's 0 or -1; 8 no device; 110 duplicate ID; 111 invalid ID;
 * 114 LUN data unreadable; 115 no memory. Logs only. */
MORIX_EXPORT int saveTargetPersistentData(SDMDevice *device);
/* saveTargetPersistentData with the outcome on the console or as an XML
 * status document; 8 without a device. */
MORIX_EXPORT int saveTargetData(SDMDevice *device);
/* The older save: the persistent device list merged into the command-line
 * list first (110 and 115 from the merge), then as saveTargetData. */
MORIX_EXPORT int saveTargetDataOld(SDMDevice *device);
/* Merges the persistent device list into the command-line list: 8 without a
 * device, else the last add's result, or the binding-mode query's status
 * when nothing was added. */
MORIX_EXPORT int updateTargetPersistentBindingList(SDMDevice *device);
/* Merges the port's persistent target data into the command-line list: 8,
 * 110 or 115 from an add, else 0. */
MORIX_EXPORT int updateTargetPersistentList(SDMDevice *device);
/* The text display of one port's bindings: 0, or 8 without a device. */
MORIX_EXPORT int retrieveTargetPersistentDataSpecificHBA(SDMDevice *device);
/* One port's bindings (XML report or text display), or, with a null device,
 * every port's. */
MORIX_EXPORT int DisplayTargetPersistBinding(SDMDevice *device);
/* Moves the command-line requests into the binding list: 0, 8, 110, 111,
 * 115, or 116 when no request names a discovered target (the requests are
 * then kept). Saving is the caller's step. */
MORIX_EXPORT int updateBindingEntriesFromCmdLine(SDMDevice *device, uint32_t mode);
/* Binds the boot target of the record (selectable boot on, primary boot port
 * name) under the record's BootTargetId and saves: 8, 116 when the port has
 * no binding yet, or the last step's result. */
MORIX_EXPORT int UpdateBindingEntryWithBootSettings(SDMDevice *device, const HBAParamsInfo *record);
/* The target's persistent ID (its discovered TargetID when no entry names
 * it): 0, 8, 114, or 119 without a target. */
MORIX_EXPORT int GetTargetIdFromFOPortSummaryPerAdapter(SDMDevice *device, SDMTarget *target, uint16_t *targetId);
/* Does nothing; 0. */
MORIX_EXPORT int runDynamicUpdate(SDMDevice *device, uint32_t flag);

#ifdef __cplusplus
}
#endif

#endif
