/* The iSCSI side of a converged port's configuration: the port's iSCSI
 * boot mode, kept in the iSCSI parameters region. */
#ifndef MORIX_ISCSICONFIGS_H
#define MORIX_ISCSICONFIGS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The iSCSI parameters region; it also holds four 1024-byte port blocks
 * with the per-port boot settings. */
#define ISCSI_PARAMETERS_REGION 0x65u
#define ISCSI_PORT_BLOCK_SIZE 1024u
#define ISCSI_FLAGS_OFFSET 944u
/* Result of a port that is not a converged function above chip type 15. */
#define ISCSI_UNSUPPORTED_HBA 121u
/* Result of a region too short to hold the port's flags word. */
#define ISCSI_REGION_TOO_SHORT 36u

/* Stores the port's iSCSI boot mode (0 no boot from SAN, 1-4 boot modes,
 * 0xFF for a port index outside 1-4) in `mode` and returns 0. On failure
 * `mode` is left as it was: 8 no device, 121 not a converged function above
 * chip type 15, 36 a region too short for the port's word, 115 out of
 * memory, else the region layer's status. */
MORIX_EXPORT uint32_t GetiSCSIBootConfigInfo(SDMDevice *device, uint8_t *mode);

#ifdef __cplusplus
}
#endif

#endif
