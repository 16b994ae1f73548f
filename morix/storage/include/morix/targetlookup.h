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
/* The first target of the port's list whose PortWWN equals `wwpn` (8
 * bytes). Each record walked up to the match is first refreshed from the
 * driver's discovered-target entry with its own node name, port name and
 * port ID; a record the driver no longer lists keeps what it holds. Null
 * for a null port or name, or a port with no targets. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListByWWPN(SDMDevice *device, const uint8_t *wwpn);
/* The number of targets discovered on the port; 0 for a null port. */
MORIX_EXPORT uint32_t GetDiscTargetCount(const SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
