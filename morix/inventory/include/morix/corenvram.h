/* Checks that an image is a genuine NVRAM image of a port, the write that
 * makes a new image take effect, and what a replacement image takes over
 * from the port's present one. */
#ifndef MORIX_CORENVRAM_H
#define MORIX_CORENVRAM_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first little-endian word of every NVRAM image ("YDQ "). */
#define CORE_NVRAM_SIGNATURE 0x20514459u

/* Results of CoreUpdateNVRam. */
#define CORE_NVRAM_ACTIVE 51  /* written and reloaded by the adapter */
#define CORE_NVRAM_WRITTEN 50 /* written; takes effect at the next reset */

/* 1 when device and image are given and the image starts with the
 * signature; else 0. */
MORIX_EXPORT int CoreIsValidNvramSignature(const SDMDevice *device, const uint8_t *image, uint32_t size);
/* 1 when the signature test passes and the image's words add up to 0. */
MORIX_EXPORT int CoreIsValidNvram(const SDMDevice *device, const uint8_t *image, uint32_t size);
/* Writes the image to the port's NVRAM (the library stores the checksum in
 * the caller's image) and, when activate is nonzero, reloads it: 51, 50,
 * -1, -53, or the failure of the active-region query on chip type 27. */
MORIX_EXPORT int CoreUpdateNVRam(SDMDevice *device, uint8_t *image, uint32_t size, int activate);

/* Carries into a 512-byte replacement image the port's identity (port
 * names, node-name option and, when that option is set, node names, from
 * DeviceInitialNVRAM) and, when identityOnly is 0, its boot settings (from
 * DeviceCurrentNVRAM), variable by variable; then the raw areas its chip
 * family keeps. 0; -1 without a device or image. */
MORIX_EXPORT int PreserveNvramData(const SDMDevice *device, uint8_t *newImage, int identityOnly);
/* Raw copies between 512-byte NVRAM images, from the current image into the
 * new one: the firmware areas (fourGbType 2, the OEM variant, adds bytes
 * 476-479), the alternate-WWN area with its two flag bytes, the two MAC
 * addresses of a converged port. 0; -1 for a null image. */
MORIX_EXPORT int PreserveFirmwareNVRAMData(uint32_t fourGbType, uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT int PreserveAltWWNNVRAMData(uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT int PreserveMACAddressNVRAMData(uint8_t *newImage, const uint8_t *currentImage);
/* Copies the two unused 256 KiB areas of a whole-flash image (0x40000 to
 * 0x7FFFF, 0xC0000 to 0xFFFFF) from the current image into the new one,
 * each only as far as it lies inside both lengths. 0; -1 for a null image. */
MORIX_EXPORT int PreserveOptionROMUnusedData(uint8_t *newImage, uint32_t newLength, const uint8_t *currentImage,
                                             uint32_t currentLength);

#ifdef __cplusplus
}
#endif

#endif
