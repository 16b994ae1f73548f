/* Option-ROM (boot-code) and multiboot image files: the file reader, the
 * two image walks that check and patch every common image for an adapter,
 * a listing of a file's images and a buffer dump. */
#ifndef MORIX_OPTIONROMIMAGES_H
#define MORIX_OPTIONROMIMAGES_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the whole file into `buffer` when it is not larger than *maxSize
 * (not changed): 0, 1 cannot open, 2 read error, 6 too large. The buffer
 * holds at least 64 KiB and at least *maxSize bytes. */
MORIX_EXPORT uint32_t validateOptionROMFile(const char *path, uint8_t *buffer, int32_t *maxSize);

/* The file-based walk over an image already read into `buffer` (`file` is
 * read again for the image headers); `fcodeVariant` 0 for PCI FCode, other
 * for SBUS FCode. */
MORIX_EXPORT uint32_t validateUpdateOptionROM(FILE *file, uint16_t subSystemId, uint16_t subVendorId, uint8_t *buffer,
                                              uint32_t size, const char *model, uint16_t deviceId, int fcodeVariant);

/* The in-memory walk with the size rules of the request's region. */
MORIX_EXPORT uint32_t validateUpdateMultibootOptionROM(uint16_t subSystemId, uint16_t subVendorId, uint8_t *buffer,
                                                       uint32_t size, const char *model, uint16_t deviceId,
                                                       int fcodeVariant);

/* Lists the images of a file in the core log: 0, or 1 when it cannot be
 * opened. */
MORIX_EXPORT uint32_t scanOptionROMFile(int unused, const char *path);

/* Writes the buffer to a file and reads the file back into it: 0, 170 when
 * the file cannot be created, 1 when it cannot be reopened. */
MORIX_EXPORT uint32_t dumpFlashBufferToFile(int unused, uint8_t *buffer, uint32_t length, const char *path);

#ifdef __cplusplus
}
#endif

#endif
