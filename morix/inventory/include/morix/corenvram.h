/* Checks that an image is a genuine NVRAM image of a port, and the write
 * that makes a new image take effect. */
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
#define CORE_NVRAM_ACTIVE 51      /* written and reloaded by the adapter */
#define CORE_NVRAM_WRITTEN 50     /* written; takes effect at the next reset */
#define CORE_NO_DEVICE (-53)

/* 1 when device and image are given and the image starts with the
 * signature; else 0. */
MORIX_EXPORT int CoreIsValidNvramSignature(const SDMDevice *device, const uint8_t *image, uint32_t size);
/* 1 when the signature test passes and the image's words add up to 0. */
MORIX_EXPORT int CoreIsValidNvram(const SDMDevice *device, const uint8_t *image, uint32_t size);
/* Writes the image to the port's NVRAM (the library stores the checksum in
 * the caller's image) and, when activate is nonzero, reloads it: 51, 50,
 * -1, -53, or the failure of the active-region query on chip type 27. */
MORIX_EXPORT int CoreUpdateNVRam(SDMDevice *device, uint8_t *image, uint32_t size, int activate);

#ifdef __cplusplus
}
#endif

#endif
