/* Finding a discovered target in an adapter port's target list. */
#ifndef MORIX_TARGETLOOKUP_H
#define MORIX_TARGETLOOKUP_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first target of the port's list whose PortID equals `portId` (3
 * bytes), as the record holds it (no refresh); null when none, or for a
 * null port or ID. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListByPortID(SDMDevice *device, const uint8_t *portId);

#ifdef __cplusplus
}
#endif

#endif
