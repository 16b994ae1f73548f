/* EFI driver images of an adapter's boot code (code type 3 of the PCI
 * expansion-ROM chain). One common EFI build serves many chip types; before
 * it is written it is patched for the adapter, and the only field patched is
 * the device ID of its PCI data structure. The check and the patcher read
 * the image within the size of the buffer that holds it: what would lie
 * outside it counts as missing. */
#ifndef MORIX_EFI_H
#define MORIX_EFI_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the EFI and FCode checks and patchers (besides 0). */
#define BOOT_IMAGE_UNKNOWN_CHIP 9u   /* the chip name is not in the patcher's table */
#define BOOT_IMAGE_WRONG_ADAPTER 11u /* the image does not fit the adapter */
#define BOOT_IMAGE_CUT_SHORT 22u     /* patchers: header or device ID outside the buffer */
#define BOOT_IMAGE_NO_SIGNATURE 23u  /* checks: no 0x55 0xAA, or header or device ID outside the buffer */

/* 1 when the first four characters of the hardware-type text `hw_type`
 * (the adapter's PCI device ID as "%04X") name a chip type served by the
 * common EFI image, else 0. The buffer is not read. */
MORIX_EXPORT uint32_t isCommonEFIImage(const uint8_t *buffer, const char *hw_type);

/* The EFI image at `offset` within the `size` bytes of `buffer` against the
 * adapter of hardware-type text `hw_type`: 0 when it fits, 11 when it does
 * not, 23 when it lacks 0x55 0xAA or its header or device ID lies outside
 * the buffer. */
MORIX_EXPORT uint32_t ValidateEFI(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t offset);

/* Writes the device ID that the chip name ("YDQ%04X") spells into the data
 * structure of the EFI image at `offset`: 0, 9 for a chip name outside the
 * table, 22 when the header or device ID lies outside the buffer (nothing
 * written then). The subsystem IDs are accepted and not used; the image's
 * signatures are the caller's to check. */
MORIX_EXPORT uint32_t UpdateImageEFI(uint32_t subsystem_device_id, uint32_t subsystem_vendor_id, uint8_t *buffer,
                                     uint32_t size, const char *chip_name, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
