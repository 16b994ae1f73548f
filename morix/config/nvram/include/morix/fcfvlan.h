/* The primary FCF VLAN settings of an FCoE port, kept in its NVRAM image:
 * the VLAN ID on which the port looks for its primary Fibre Channel
 * Forwarder and whether that VLAN ID is to be used (selection enable). */
#ifndef MORIX_FCFVLAN_H
#define MORIX_FCFVLAN_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MORIX_FCF_UNSUPPORTED_PORT 61
#define MORIX_FCF_INVALID_VALUE 85 /* a VLAN ID above 4095 or a selection value other than 0 or 1 */
#define MORIX_FCF_QUERY_FAILED 2011
#define MORIX_FCF_NOT_APPLIED 2012 /* nothing to change, or the commit failed */
/* The largest VLAN ID (802.1Q). */
#define MORIX_FCF_LARGEST_VLAN_ID 4095

/* Both settings: 0, 8 (no device or the NVRAM read failed), 61 or 115. */
MORIX_EXPORT uint32_t getFCFPrimVLANConfig(SDMDevice *device, uint32_t *vlanId, uint8_t *selectionEnable);
/* 1 when the selection enable is on (converged adapters of the Wenna family
 * only); 0 otherwise and on every failure. */
MORIX_EXPORT uint32_t isVLANIDSelectableEnabled(SDMDevice *device);
/* Sets (1) or clears (0) the selection enable (the flag's low byte counts)
 * and commits: 0, 8, 81, 82, 85 (another value; nothing written) or 115. */
MORIX_EXPORT uint32_t setVLANIDSelectableEnable(SDMDevice *device, uint32_t flag);
/* Stores the VLAN ID and commits: 0, 8, 81, 82, 85 (above 4095; nothing
 * written) or 115. */
MORIX_EXPORT uint32_t setFCoEVLANID(SDMDevice *device, uint32_t vlanId);
/* Applies the command line's pending FCF settings, with messages, and
 * resets the table once the NVRAM was read: 0, 7, 8, 81, 85, 115 or 2012. */
MORIX_EXPORT uint32_t SetFCFPrimaryVLanIdSettings(SDMDevice *device);
/* Shows both settings: 0, 8, 286 or 2011. */
MORIX_EXPORT uint32_t DisplayFCFPrimaryVLanIdSettings(SDMDevice *device, int withHeader, int withFooter);

#ifdef __cplusplus
}
#endif

#endif
