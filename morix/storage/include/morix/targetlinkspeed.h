/* Reading the per-target link speed (iiDMA) the FC driver keeps for each
 * remote port. A speed code is the Gbps figure written in decimal digits
 * and read as hexadecimal (0x16 for 16 Gbps). */
#ifndef MORIX_TARGETLINKSPEED_H
#define MORIX_TARGETLINKSPEED_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/morix_status.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* Sets the target's speed code: 0; 8 without device or target; 233 when
 * the code is above the ceiling of the adapter's chip type (or a refused
 * 0x10), the FC library not called; 231 when the FC library refuses it. */
MORIX_EXPORT int SetFCTargetIIDMA(const SDMDevice *device, const SDMTarget *target, uint32_t speed);

/* The commands: the requested codes are the values of the beacon target
 * list's entries (by target port name). Each reports one message (console,
 * or the XML status) and gives 0, 8, 121, 231, 232, 233, 234 or 286. */
/* Every target of the port that has an entry of its own. */
MORIX_EXPORT int SetFCTargetLinkSpeedSelectedTargets(SDMDevice *device);
/* Every target of the port: its own entry's code, else that of an entry
 * with an all-zero port name, else 4. */
MORIX_EXPORT int SetFCTargetLinkSpeedAllTargets(SDMDevice *device);
/* SetFCTargetLinkSpeedAllTargets on every port of the tool device list. */
MORIX_EXPORT int SetFCTargetLinkSpeedAllTargetsAllHBAs(void);

#ifdef __cplusplus
}
#endif

#endif
