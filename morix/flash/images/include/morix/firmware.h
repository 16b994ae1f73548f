/* The multi-boot version block: 64 bytes, "ZMBV" then the major, minor and
 * sub-minor numbers of a whole multi-boot flash image. It stands at the end
 * of the first 256 KiB of an older adapter's firmware region and near the
 * end of a multi-boot image file. */
#ifndef MORIX_FIRMWARE_H
#define MORIX_FIRMWARE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's version records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;

#define MB_VERSION_BLOCK_SIZE 64u
#define MB_VERSION_BLOCK_IN_FIRMWARE 0x3FFC0u /* offset in the firmware region */
#define MB_VERSION_BLOCK_IN_IMAGE 0xBFFC0u    /* offset in a multi-boot image file */

/* Status of the firmware checks: the buffer is not a firmware image of
 * this kind, or there is no buffer. */
#define FIRMWARE_NOT_FOR_CHIP 27u

/* 1 when the `size` bytes at `buffer` start with "ZMBV", 0 when they do not
 * (or are fewer than four), 27 for a null buffer. */
MORIX_EXPORT uint32_t isCorrectFirmwareMBImage(const uint8_t *buffer, uint32_t size);

/* Stores the block's version in the record's existing multi-boot version:
 * bytes 4-6 of a block of at least 7 bytes (`size`) that starts with "ZMBV",
 * else 0.00.00. A null block or record leaves the record as it was.
 * Returns 0. */
MORIX_EXPORT uint32_t getMBImageVersionInFirmware(const uint8_t *block, uint32_t size,
                                                  SCnaFlashImageVersions *versions);

#ifdef __cplusplus
}
#endif

#endif
