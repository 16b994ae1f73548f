/* x86 BIOS boot images: the code-type-0 images of an option-ROM chain.
 * A standard image names its one chip in the ROM header; a common image
 * (the text "MODL" at 64) serves many chips and is patched for the target
 * adapter with its model text, chip digits, adapter type code, subsystem
 * vendor ID and PCI device ID before it is written.
 *
 * Images come from files and flash, so every routine takes the size of the
 * buffer after the pointer and reads or writes nothing outside it: the
 * image's first 87 bytes (the patch fields and the model text) must lie
 * inside, and for the checksum the image's whole initialization size
 * (byte 2 x 512). An image that leaves the buffer is treated as absent:
 * `ComputeChecksum` 0 with nothing stored, `isCommonBIOSImage` 0,
 * `Validate` 10, the patchers 22 with nothing written.
 *
 * Results are tool statuses: 0 success, 9 chip name unknown to a patcher
 * (the fields it could patch are written), 10 image does not fit the adapter
 * or the hardware type is unknown, 12 checksum wrong, 22 image outside the
 * buffer. */
#ifndef MORIX_BIOS_H
#define MORIX_BIOS_H

#include "morix/morix_types.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of an image that every routine reads: up to the end of the model
 * text field. */
#define BIOS_IMAGE_HEAD_SIZE 87u

/* The boot-code size of the older FC adapters. */
#define BIOS_BOOT_CODE_SIZE 0x20000u

/* 1 when the 8-bit checksum byte (last byte of the initialization size) of
 * the image at `offset` is right, after storing it when `update` is
 * non-zero; 0 otherwise, for an initialization size of 0 and for an image
 * that leaves the buffer (nothing stored then). The byte before the checksum
 * takes no part in the sum. */
MORIX_EXPORT uint32_t ComputeChecksum(uint32_t update, uint8_t *buffer, uint32_t size, uint32_t offset);

/* 1 when the image at `offset` carries "MODL" at 64, else 0. */
MORIX_EXPORT uint32_t isCommonBIOSImage(const uint8_t *buffer, uint32_t size, uint32_t offset);

/* Patch a common image for an FC or FCoE function. `chip` is the chip name
 * "YDQ%04X" (or the 0x2322 chip's OEM name with the suffix S), `model` the
 * model text, of which at most 18 characters are taken, stopping at a zero.
 * The subsystem device ID is accepted and not used. The checksum is left to
 * the caller (`ComputeChecksum` with `update` set). 0, 9 or 22. */
MORIX_EXPORT uint32_t UpdateImage(uint16_t ssdid, uint16_t ssvid, uint8_t *buffer, uint32_t size, const char *model,
                                  const char *chip, uint32_t offset);

/* The same for the iSCSI functions of converged adapters, with their own
 * type-code and device-ID tables. 0, 9 or 22. */
MORIX_EXPORT uint32_t UpdateiSCSIImage(uint16_t ssdid, uint16_t ssvid, uint8_t *buffer, uint32_t size,
                                       const char *model, const char *chip, uint32_t offset);

/* Whether the image at `offset` fits the adapter whose hardware type text
 * `hw_type` is "%04X" of its device ID (one OEM board adds S or s):
 * 0, 10 or 12. */
MORIX_EXPORT uint32_t Validate(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t offset);

/* True when the image at `offset` has a right checksum and `size` is exactly
 * the older adapters' boot-code size. */
MORIX_EXPORT bool isBIOSImage(const uint8_t *buffer, uint32_t size, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
