/* The K4X family's combined flash buffer: every component of the multi-boot
 * image that belongs to the adapter's card type, at its image offset,
 * through the writer of its region (boot code fitted to the adapter and
 * checked for the flash layout table locator behind it); then the image
 * layout table at the start with a fresh time stamp.
 *
 * Unlike the dual-image families' walk, this one does not look at an
 * entry's chip revision: both firmware components (0x74 and 0x97) and
 * CRBInit of any revision are combined, and the K4X update decides by the
 * adapter's chip revision which of them it writes.
 *
 * Offsets and lengths come from the image file, so every routine takes the
 * size of both buffers and no byte outside them is read or written. */
#ifndef MORIX_K4XCOMBINE_H
#define MORIX_K4XCOMBINE_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The PCI functions whose boot images the K4X boot-code writers fit. */
#define K4X_FCOE_DEVICE_ID 0x8021u
#define K4X_ISCSI_DEVICE_ID 0x8022u

/* Results of CombineK4XImage besides 0 (combined, or a region code that is
 * no component of the family, among them the VPD region 0x81: copied
 * nowhere and still counted). */
#define K4X_COMBINE_ISCSI_BOOT_CODE_FAILED 233u /* 0x4F */
#define K4X_COMBINE_FIRMWARE_FAILED 235u        /* 0x74, 0x97 */
#define K4X_COMBINE_BOOT_CODE_FAILED 236u       /* 0x07 FCoE boot code, 0x78-0x7F per-function boot code */
#define K4X_COMBINE_COMPONENT_FAILED 239u       /* 0x2E NIC boot code, 0x70-0x73 */
/* A region entry that does not lie within the image, a null buffer or
 * entry, or a layout table that cannot be stamped into the flash buffer.
 * No count of components can equal it as the updater compares. */
#define K4X_COMBINE_FAILED 0xFFu

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code; the FCoE boot-code writers are given
 * K4X_FCOE_DEVICE_ID and the iSCSI ones K4X_ISCSI_DEVICE_ID, whatever the
 * record's own PCI device ID. 0, or the region's failure code above. */
MORIX_EXPORT uint8_t CombineK4XImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry,
                                     const uint8_t *image, uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) whose card type applies to `card_type` goes through
 * CombineK4XImage; then the table is copied to the start of the flash
 * buffer with the current local time in its time-stamp entry. The number
 * of entries combined, or the first failing entry's code (the table then
 * not copied). */
MORIX_EXPORT uint16_t CombineK4XImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                        uint32_t image_size, uint16_t card_type,
                                                        SAdapterImageInfo info);

#ifdef __cplusplus
}
#endif

#endif
