/* Open Firmware FCode images of an adapter's boot code: the PCI form (code
 * type 1 of the expansion-ROM chain) and the older SBus form, recognised by
 * its first byte 0xF1 and two chip digits far into the buffer. One common
 * FCode build serves many chip types and is patched for the adapter by its
 * data structure's device ID. Checks and patcher read within the size of the
 * buffer that holds the image. Results as in efi.h. */
#ifndef MORIX_FCODE_H
#define MORIX_FCODE_H

#include "morix/efi.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The SBus form keeps the chip's first two digits here, from the buffer's
 * start; its buffer must reach past them. */
#define SBUS_FCODE_CHIP_DIGITS 0x18038u
#define SBUS_FCODE_MIN_SIZE (SBUS_FCODE_CHIP_DIGITS + 2u)
#define SBUS_FCODE_FIRST_BYTE 0xF1u

/* 1 when the first four characters of `hw_type` name a chip type served by
 * the common FCode image, else 0. The buffer is not read. */
MORIX_EXPORT uint32_t isCommonFCodeImage(const uint8_t *buffer, const char *hw_type);

/* The FCode image against the adapter of hardware-type text `hw_type`: 0
 * when it fits, 11 when it does not, 23 when it lacks its signature or what
 * the check reads lies outside the `size` bytes. A non-zero `sbus` selects
 * the SBus form, checked on the whole buffer (the offset is not used); a
 * buffer shorter than SBUS_FCODE_MIN_SIZE gives 23 for it. */
MORIX_EXPORT uint32_t validateFCode(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t sbus,
                                    uint32_t offset);

/* Writes the device ID the chip name spells into the data structure of the
 * FCode image at `offset`, except where the image already carries the ID
 * plus 0x0400 that those chips also take: 0, 9 for a chip name outside the
 * table, 22 when the header or device ID lies outside the buffer (nothing
 * written then). The subsystem IDs are not used. */
MORIX_EXPORT uint32_t updateImageFCode(uint32_t subsystem_device_id, uint32_t subsystem_vendor_id, uint8_t *buffer,
                                       uint32_t size, const char *chip_name, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
