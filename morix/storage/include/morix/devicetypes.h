/* Texts that name what kind of device a target or LUN is, from the SCSI
 * peripheral device type. */
#ifndef MORIX_DEVICETYPES_H
#define MORIX_DEVICETYPES_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The target's short type text by its TargetType, followed by one blank,
 * into `buffer` (at most `size` bytes, always terminated when size > 0);
 * nothing for a null buffer or target. */
MORIX_EXPORT void GetDeviceTypeStr(const SDMTarget *target, char *buffer, size_t size);

/* The peripheral device type of an INQUIRY peripheral byte (its low five
 * bits). */
MORIX_EXPORT int getDeviceType(uint8_t peripheral);

/* The descriptive text of a peripheral device type; only the low five bits
 * count, types above 17 are "Unknown". Never null. */
MORIX_EXPORT const char *getLUNTypeString(int type);

#ifdef __cplusplus
}
#endif

#endif
