/* The Drusa family's combined flash buffer: every component of the image
 * that belongs to the adapter's card type and chip revision at its image
 * offset, the NIC, FCoE and iSCSI boot code handed to the writers for the
 * family's own PCI functions (0x8040, 0x8044, 0x8042), the reset sequence
 * and mini-dump templates copied as they stand, and the image layout table
 * at the start with a fresh time stamp.
 *
 * Offsets and lengths come from the image file, so every routine takes the
 * size of both buffers and copies only a component that lies wholly within
 * both; a component that does not fails its writer with nothing copied. */
#ifndef MORIX_DRUSACOMBINE_H
#define MORIX_DRUSACOMBINE_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PCI functions whose boot images the boot-code writers fit. */
#define DRUSA_NIC_DEVICE_ID 0x8040u
#define DRUSA_FCOE_DEVICE_ID 0x8044u
#define DRUSA_ISCSI_DEVICE_ID 0x8042u

/* Results of CombineDrusaImage besides 0 (combined, a CRBInit entry of
 * another chip revision left out, or a region code the family does not
 * carry, such as FC boot code or FC firmware: copied nowhere and still
 * counted). */
#define DRUSA_COMBINE_NIC_FAILED 0xEFu            /* 0x2E NIC boot code, 0x70 CRBInit, 0x72 boot loader, 0x73 Varnick */
#define DRUSA_COMBINE_FCOE_BOOT_CODE_FAILED 0xECu /* 0xA2 */
#define DRUSA_COMBINE_ISCSI_BOOT_CODE_FAILED 0xE9u /* 0x4F */
#define DRUSA_COMBINE_FIRMWARE_FAILED 0xEBu        /* 0x97 NIC/CNA firmware, 0xA4 FCoE firmware */
#define DRUSA_COMBINE_RESET_SEQUENCE_FAILED 0xE8u  /* 0xB1 */
#define DRUSA_COMBINE_MINI_DUMP_FAILED 0xE7u       /* 0xA3 */
/* A region entry that does not lie within the image's table, a null buffer
 * or entry, or a layout table that cannot be stamped into the flash buffer.
 * No count of components can equal it as the updater compares. */
#define DRUSA_COMBINE_FAILED 0xFFu

/* Copy the entry's component from the image into the flash buffer at its
 * offset, as it stands: COMPONENT_WRITTEN (1), or COMPONENT_FAILED (0) when
 * a buffer or the entry is null or the component does not lie within both
 * buffers (nothing copied). */
MORIX_EXPORT int UpdateResetSequence(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                     const ILT_Region_t *entry);
MORIX_EXPORT int UpdateMiniDumpTemplates(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                         const ILT_Region_t *entry);

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code. 0, or the region's failure code above. */
MORIX_EXPORT uint8_t CombineDrusaImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry,
                                       const uint8_t *image, uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) that applies to `card_type` and `chip_revision` goes through
 * CombineDrusaImage; then the table is copied to the start of the flash
 * buffer with the current local time in its time-stamp entry. The number of
 * entries combined, or the first failing entry's code (the table then not
 * copied). `count` is not used. */
MORIX_EXPORT uint16_t CombineDrusaImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                          uint32_t image_size, uint16_t count, uint16_t card_type,
                                                          uint16_t chip_revision, SAdapterImageInfo info);

#ifdef __cplusplus
}
#endif

#endif
