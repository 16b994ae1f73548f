/* Virtual ports (NPIV) of a physical FC port: the port-name test that every
 * virtual-port slot is read through, and the lookup of a virtual port by its
 * id through the FC library. */
#ifndef MORIX_NPIVCLI_H
#define MORIX_NPIVCLI_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_port.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Virtual-port indexes a physical port can carry. */
#define MORIX_MAX_VPORTS 126

/* 0 for an unset port name (eight '0' characters, eight 0x00 or eight 0xFF
 * bytes) and for null, else 1. */
MORIX_EXPORT int IsWwpnValid(const uint8_t *wwpn);

/* Queries the virtual-port indexes 0 to 125 of the core-list port with this
 * instance number and returns a new copy of the record whose id is
 * `vPortId`; null when the instance is not listed, no index answers that id
 * or memory runs out. The caller releases the copy with CoreFree. */
MORIX_EXPORT VPORT_INFO *FindVPortByVPortID(uint32_t instance, uint32_t vPortId);

#ifdef __cplusplus
}
#endif

#endif
