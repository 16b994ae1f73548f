/* The boot-code update of the oldest FC adapters (one 128 KiB option-ROM
 * image replaced whole), the save of an adapter's flash or BIOS to a file,
 * and the carrying of BIOS defaults into a new image. */
#ifndef MORIX_STDBIOS_H
#define MORIX_STDBIOS_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

MORIX_EXPORT uint32_t DoStdBiosUpdate(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateFlashtoAdapterOtherPorts(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t SaveFlashToFile(SDMDevice *device, const char *fileName);

/* Carries the subsystem vendor id and the BIOS default block of the
 * adapter's current flash (`currentImage`) into `newImage`; both hold
 * `size` bytes. */
MORIX_EXPORT uint32_t PreserveFlashDefaultArea(SDMDevice *device, const uint8_t *currentImage, uint8_t *newImage,
                                               uint32_t size);

/* Writes the buffer to a new file ("wb"): 0, or 1. */
MORIX_EXPORT uint32_t SaveBufferToFile(const uint8_t *buffer, uint32_t length, const char *path);

#ifdef __cplusplus
}
#endif

#endif
