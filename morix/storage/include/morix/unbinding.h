/* Removing persistent target bindings: one target of an adapter port, every
 * binding of one port or of every port, and all persistent binding data of
 * every port. */
#ifndef MORIX_UNBINDING_H
#define MORIX_UNBINDING_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;
typedef struct _SDMTarget SDMTarget;

/* Unbinds the port's first discovered target with this node name (8 bytes)
 * and saves the other bindings: 116 no such target, 117 not bound, else
 * UnbindTargetByNodeName's result; 8 without a device. */
MORIX_EXPORT int UnbindSingleTarget(SDMDevice *device, const uint8_t *nodeName);
/* Saves the port's current binding list: 0, 8, or 117 when the save fails.
 * The target takes no part. */
MORIX_EXPORT int UnbindTargetByNodeName(SDMDevice *device, SDMTarget *target);
/* Deletes the port's persistent entries when it has any: 0, 8, 114, 116,
 * 117; under the feature command (bSetFeatures) the LUN rewrite's outcome
 * (-1 or an SD status). The flag takes no part. */
MORIX_EXPORT int UnbindAllTargetsSpecificHBA(SDMDevice *device, uint32_t flag);
/* The same when the port's name is among the persistent device entries:
 * 0, 8, 115, 116, 117, or the LUN rewrite's outcome. */
MORIX_EXPORT int UnbindAllTargetsSingleHBA(SDMDevice *device, uint32_t flag);
/* UnbindAllTargetsSpecificHBA on every port of the tool device list that is
 * not an FCoE function: the last port's result, 8 when none ran. */
MORIX_EXPORT int UnbindAllTargetsAllHBAs(uint32_t flag);
/* Deletes the port's persistent entries: 8 (no message), 114 unreadable, or
 * the delete's SD status. */
MORIX_EXPORT int removeAllTargetPersistentDataSpecificHBA(SDMDevice *device);
/* removeAllTargetPersistentDataSpecificHBA on every port of the tool device
 * list: 0, 8 for an empty list (no message), 117 when a port failed. */
MORIX_EXPORT int DeleteAllTargetPersistentBindingAllHBAs(void);

#ifdef __cplusplus
}
#endif

#endif
