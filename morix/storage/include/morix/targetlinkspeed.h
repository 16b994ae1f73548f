/* Reading the per-target link speed (iiDMA) the FC driver keeps for each
 * remote port. A speed code is the Gbps figure written in decimal digits
 * and read as hexadecimal (0x16 for 16 Gbps). */
#ifndef MORIX_TARGETLINKSPEED_H
#define MORIX_TARGETLINKSPEED_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of GetFCTargetLinkSpeed besides 0. */
#define TARGET_LINK_SPEED_READ_FAILED 230
#define TARGET_LINK_SPEED_NO_TARGET 232
#define TARGET_LINK_SPEED_UNSUPPORTED 235

/* Chip types up to this one keep no per-target link speed. */
#define TARGET_LINK_SPEED_LAST_CHIP_WITHOUT 9

/* One read through the FC library: its status, or 0x20000066 without a
 * call when the device or target is missing. */
MORIX_EXPORT uint32_t GetFCTargetIIDMA(const SDMDevice *device, const SDMTarget *target, uint32_t *speed);

/* The target's speed code: 0; 230 when the driver cannot tell it (after up
 * to ten tries 5 seconds apart while it answers busy), 232 without target,
 * 235 for chip types up to 9, each with the speed set to 0; 230 without
 * device, the speed untouched. */
MORIX_EXPORT int GetFCTargetLinkSpeed(const SDMDevice *device, const SDMTarget *target, uint32_t *speed);

#ifdef __cplusplus
}
#endif

#endif
