/* The Wenna family's combined flash buffer (converged adapters of chip type
 * 21 and 16 Gb FC adapters of chip type 24): every component of the image
 * that belongs to the adapter's card type and chip revision at its image
 * offset, the boot code fitted to the adapter for the PCI function it boots
 * (NIC 0x8030, FCoE 0x8031, iSCSI 0x8032, FC 0x2031), and the image layout
 * table at the start with a fresh time stamp.
 *
 * Offsets and lengths come from the image file, so every routine takes the
 * size of both buffers and copies only a component that lies wholly within
 * both; one that does not fails its region with nothing copied. */
#ifndef MORIX_WENNACOMBINE_H
#define MORIX_WENNACOMBINE_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The PCI functions whose boot code the combining fits. */
#define WENNA_NIC_DEVICE_ID 0x8030u
#define WENNA_FCOE_DEVICE_ID 0x8031u
#define WENNA_ISCSI_DEVICE_ID 0x8032u
#define WENNA_FC_DEVICE_ID 0x2031u

/* Results of CombineWennaImage besides 0 (combined; a CRBInit entry of
 * another chip revision than the record's, left out; or a region code that
 * is no component of the family, copied nowhere; all three count). */
#define WENNA_COMBINE_NIC_FAILED 0xEFu      /* 0x2E NIC boot code, 0x70 CRBInit, 0x72 boot loader, 0x73 Varnick */
#define WENNA_COMBINE_FCOE_FAILED 0xECu     /* 0xA2 FCoE boot code, 0x07 FC boot code */
#define WENNA_COMBINE_ISCSI_FAILED 0xE9u    /* 0x4F iSCSI boot code */
#define WENNA_COMBINE_FIRMWARE_FAILED 0xEBu /* 0x97 NIC/CNA, 0x01 FC, 0xA4 FCoE firmware */
/* A null buffer or entry, a region entry that does not lie within the
 * image, or a layout table that cannot be stamped into the flash buffer. */
#define WENNA_COMBINE_FAILED 0xFFu

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code. 0, or the region's failure code above. */
MORIX_EXPORT uint8_t CombineWennaImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry,
                                       const uint8_t *image, uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) that applies to `card_type` and `chip_revision` goes through
 * CombineWennaImage; then the table is copied to the start of the flash
 * buffer with the current local time in its time-stamp entry. The number of
 * entries combined, or the first failing entry's code (the table then not
 * copied). `count` is not used. */
MORIX_EXPORT uint16_t CombineWennaImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                          uint32_t image_size, uint16_t count, uint16_t card_type,
                                                          uint16_t chip_revision, SAdapterImageInfo info);

#ifdef __cplusplus
}
#endif

#endif
