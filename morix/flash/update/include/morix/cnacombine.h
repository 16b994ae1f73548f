/* The first converged family's (chip type 15) combined flash buffer: every
 * component of the image whose card type applies to the adapter, at its
 * image offset; the FCoE boot code fitted to the adapter as PCI function
 * 0x8001; a flash layout table locator required behind both boot codes
 * when their chain ends; then the image layout table at the start with a
 * fresh time stamp. The family's entries carry no chip-revision rule: an
 * entry of any chip revision is combined when its card type applies.
 *
 * Offsets and lengths come from the image file, so every routine takes the
 * size of both buffers and copies only a component that lies wholly within
 * both; one that does not is refused with nothing copied. */
#ifndef MORIX_CNACOMBINE_H
#define MORIX_CNACOMBINE_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The PCI function whose boot images the FCoE boot code is fitted for. */
#define CNA_FCOE_DEVICE_ID 0x8001u

/* Results of CombineImage besides 0 (combined, or a region code that is no
 * component of the family: copied nowhere and still counted). */
#define CNA_COMBINE_NIC_BOOT_CODE_FAILED 0xEFu  /* 0x2E */
#define CNA_COMBINE_FCOE_BOOT_CODE_FAILED 0xECu /* 0x07 */
/* A plain component (0x41, 0x45, 0x40, 0x01) that does not lie within both
 * buffers, a region entry that does not lie within the image, a null buffer
 * or entry, or a layout table that cannot be stamped into the flash buffer. */
#define CNA_COMBINE_FAILED 0xFFu

/* The component writers: 1 (COMPONENT_WRITTEN) when the component is in
 * place, 0 when it lies outside a buffer (nothing copied) or its check
 * fails (the copied bytes stay). Null buffers or entry: 0.
 * UpdateFirmware and UpdateMPIConfigParams copy only. UpdateNICBootCode
 * copies, then requires a valid flash layout table locator behind the
 * copied chain when the chain's last image is found within the component.
 * UpdateFCoEBootCode copies, fits every boot image of the copied chain for
 * `device_id` and the record's subsystem IDs and model text
 * (UpdateAllPciHeaders), then checks the locator as the NIC writer does. */
MORIX_EXPORT int UpdateFirmware(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                const ILT_Region_t *entry);
MORIX_EXPORT int UpdateMPIConfigParams(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                       const ILT_Region_t *entry);
MORIX_EXPORT int UpdateNICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                   const ILT_Region_t *entry);
MORIX_EXPORT int UpdateFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                    const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info);

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code (the FCoE boot code fitted for
 * CNA_FCOE_DEVICE_ID, whatever PCI device ID the record holds). 0, or the
 * region's failure code above. */
MORIX_EXPORT uint8_t CombineImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                                  uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) whose card type applies to `card_type` goes through CombineImage;
 * then the table is copied to the start of the flash buffer with the
 * current local time in its time-stamp entry. The number of entries
 * combined, or the first failing entry's code (the table then not copied).
 * `count` is not used: the caller compares the result with it. */
MORIX_EXPORT uint16_t CombineImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                     uint32_t image_size, uint16_t count, uint16_t card_type,
                                                     SAdapterImageInfo info);

#ifdef __cplusplus
}
#endif

#endif
