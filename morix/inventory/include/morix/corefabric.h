/* Fabric names of a port asked of the fabric over CT with the FC library's
 * pass-through: the principal switch, the switch and switch port the port
 * is cabled to, a switch's domain id, and whether a name belongs to the
 * fabric itself. CoreUpdateFabricWWN stores the two fabric names in each
 * record of the core list. */
#ifndef MORIX_COREFABRIC_H
#define MORIX_COREFABRIC_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Response buffers of the requests. The element list's holds 255 entries. */
#define CORE_GIEL_RESPONSE_SIZE 3088u
#define CORE_GIEL_MAX_ENTRIES 255u
#define CORE_GDID_RESPONSE_SIZE 20u
#define CORE_PORT_NAME_RESPONSE_SIZE 80u

/* What CoreGetDestinationAddressType answers. */
#define CORE_DESTINATION_UNKNOWN 0
#define CORE_DESTINATION_TARGET_DEVICE 2
#define CORE_DESTINATION_FABRIC_CONTROLLER 3

/* The name getters write 8 bytes to `name`; `size` is not used. A fabric
 * reject is no failure: the result is the library's 0 and `name` stays as
 * it was. */

/* The element of the lowest domain id (the lowest name among equals), zeros
 * for an empty element list. -1 without a device or when the older-form
 * retry fails; else the library's status of the element-list request. */
MORIX_EXPORT int CoreGetPrincipalFabricWWN(SDMDevice *device, uint8_t *name, uint32_t size);
/* The element whose domain id is the first byte of the port's own id (the
 * last such in name order), zeros when none; written only when the list
 * has entries. Results as CoreGetPrincipalFabricWWN. */
MORIX_EXPORT int CoreGetAttachedSwitchFabricWWN(SDMDevice *device, uint8_t *name, uint32_t size);
/* The fabric port name (resp. the port name) of the port's own id. -1
 * without a device or when the library fails; else 0. */
MORIX_EXPORT int CoreGetAdjacentFabricWWN(SDMDevice *device, uint8_t *name, uint32_t size);
MORIX_EXPORT int CoreGetAdjacentAdapterPortName(SDMDevice *device, uint8_t *name, uint32_t size);
/* The domain id of an element, written on an accept: the library's status,
 * -1 when the library does not support the request, -17 out of memory. */
MORIX_EXPORT int CoreGetSwitchDomainID(SDMDevice *device, const uint8_t *elementName, uint8_t *domainId);
/* Refreshes PrincipalFabricWWN and AdjacentFabricWWN of every record of the
 * core list; the result of the last query (0 for an empty list). */
MORIX_EXPORT int CoreUpdateFabricWWN(void);
/* CORE_DESTINATION_FABRIC_CONTROLLER when `wwn` names an element of the
 * accepted element list, else CORE_DESTINATION_TARGET_DEVICE;
 * CORE_DESTINATION_UNKNOWN without a device or when the retry fails. */
MORIX_EXPORT uint16_t CoreGetDestinationAddressType(SDMDevice *device, const uint8_t *wwn);
/* Orders two element entries by their 8-byte names (as 16 lower-case hex
 * digits, so byte by byte as unsigned values); a qsort comparator. */
MORIX_EXPORT int CoreCompareIEPortName(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif
