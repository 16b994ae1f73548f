/* The persistent (udev) names the FC driver keeps for a LUN. */
#ifndef MORIX_LUNNAMES_H
#define MORIX_LUNNAMES_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver's text of every persistent name of the LUN. */
#define UDEV_LUN_NAME_BUFFER_SIZE 253u

/* Reads the LUN's names from the driver into `buffer` (at least
 * UDEV_LUN_NAME_BUFFER_SIZE bytes): 0, also when the driver keeps no name
 * (0x20000078); 8 without device; else the driver's status. */
MORIX_EXPORT int GetUdevLunName(const SDMDevice *device, uint16_t targetId, uint16_t lunId, char *buffer);

/* 1 unless the LUN's peripheral device type is 12 (storage array
 * controller); 0 for a null LUN. */
MORIX_EXPORT int IsSupportedUDevLunType(const SDMLun *lun);

#ifdef __cplusplus
}
#endif

#endif
