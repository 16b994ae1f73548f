/* Whether a multi-boot image fits an adapter before the update engine
 * writes it: the image layout table's header checks per family, the fixed
 * lists of flash regions each family updates, the lighter regions-to-update
 * checks, the check that a component fits its flash region, and the 16-byte
 * image status header the newer FC families keep in flash.
 *
 * The image comes from a file: every check takes the image's length after
 * the pointer and reads nothing outside it. None of them changes the image. */
#ifndef MORIX_ILTCHECKS_H
#define MORIX_ILTCHECKS_H

#include "morix/iltentry.h"
#include "morix/imagestatus.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the checks (besides 0 and ILT_STATUS_SIGNATURE_MISMATCH). */
#define ILT_STATUS_NO_CARD_TYPE 451      /* image of 31 bytes or fewer, or adapter not in the card-type lists */
#define ILT_STATUS_CHIP_REVISION 505     /* a listed region holds no entry for the adapter's chip revision */
#define ILT_STATUS_TABLE_VERSION 506     /* table version above ILT_MAX_TABLE_VERSION */
#define ILT_STATUS_REGION_UNREADABLE 507 /* a region or time-stamp entry, or a component, lies outside the image */
#define ILT_REGION_TOO_LARGE (-4)        /* a component is larger than its flash region */

/* The smallest image the header checks look into. */
#define ILT_MIN_IMAGE_SIZE 32u

/* Slot counts of the regions-to-update lists. */
#define ILT_K4X_REGIONS_TO_UPDATE 8u
#define ILT_WENNA_REGIONS_TO_UPDATE 13u
#define ILT_DRUSA_REGIONS_TO_UPDATE 10u
#define ILT_PELKO_REGIONS_TO_UPDATE 14u
#define ILT_VINT_REGIONS_TO_UPDATE 20u

/* The signature of an image status header, bytes 0xDE 0xFA 0xCE 0xFA. */
#define ILT_IMAGE_STATUS_SIGNATURE 0xFACEFADEu
/* Answer of getAuxiliaryComponentBitmapMask for a bit number above 7. */
#define ILT_BITMAP_BIT_INVALID 0xFFu

/* Header checks: 0 when the image fits the adapter of subsystem IDs
 * ssdid/ssvid, else 451, 450, 507, 506 or 505. ValidateILTImageHeader
 * serves the first converged family (chip revision 0: signature, layout and
 * card type only) and K4X. */
MORIX_EXPORT int32_t ValidateILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t *image, uint32_t size,
                                            uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateWennaILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t *image, uint32_t size,
                                                 uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateDrusaILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t *image, uint32_t size,
                                                 uint16_t chip_revision);
MORIX_EXPORT int32_t ValidatePelkoILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t *image, uint32_t size,
                                                 uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateVintILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t *image, uint32_t size,
                                                uint16_t chip_revision);

/* Regions-to-update checks: count (and log) how many of the first
 * sequence_count - 1 codes of the engine's region sequence the image holds.
 * 450 or 506 for a table that is not one; otherwise 0 whatever the count (a
 * null image too). Regions past the image end the count's walk. */
MORIX_EXPORT int32_t ValidateILTImageRegionsToUpdate(const uint8_t *image, uint32_t size, const uint32_t *sequence,
                                                     uint32_t sequence_count, uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateWennaILTImageRegionsToUpdate(const uint8_t *image, uint32_t size, const uint32_t *sequence,
                                                          uint32_t sequence_count, uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateDrusaILTImageRegionsToUpdate(const uint8_t *image, uint32_t size, const uint32_t *sequence,
                                                          uint32_t sequence_count, uint16_t chip_revision);
MORIX_EXPORT int32_t ValidatePelkoILTImageRegionsToUpdate(const uint8_t *image, uint32_t size, const uint32_t *sequence,
                                                          uint32_t sequence_count, uint16_t chip_revision);
MORIX_EXPORT int32_t ValidateVintILTImageRegionsToUpdate(const uint8_t *image, uint32_t size, const uint32_t *sequence,
                                                         uint32_t sequence_count, uint16_t chip_revision);

/* ILT_REGION_TOO_LARGE when the first region of `region_code` holds a
 * component longer than `flash_region_size`, else 0 (no such region, a null
 * image, or a region entry past the image before one is found). */
MORIX_EXPORT int32_t ValidateILTRegionLen(const uint8_t *image, uint32_t size, uint32_t region_code,
                                          uint32_t flash_region_size);

/* Regions-to-update lists: set the `slots` codes of `regions` to 0, then
 * write the family's list into them (as many codes as fit). Only the K4X
 * list depends on the chip revision. */
MORIX_EXPORT void ILT_InitK4XRegionsToUpdate(uint32_t *regions, uint32_t slots, uint16_t chip_revision);
MORIX_EXPORT void ILT_InitWennaRegionsToUpdate(uint32_t *regions, uint32_t slots, uint16_t chip_revision);
MORIX_EXPORT void ILT_InitDrusaRegionsToUpdate(uint32_t *regions, uint32_t slots, uint16_t chip_revision);
MORIX_EXPORT void ILT_InitPelkoSecuredOnlineRegionsToUpdate(uint32_t *regions, uint32_t slots, uint16_t chip_revision);
MORIX_EXPORT void ILT_InitVintOnlineRegionsToUpdate(uint32_t *regions, uint32_t slots, uint16_t chip_revision);

/* Image status header. resetImageStatusHeader takes the address of the
 * header pointer: for image set 1 it sets the mask and the generation
 * number's low byte to 1, for every set it writes the signature and the
 * checksum; nothing for a null pointer. */
MORIX_EXPORT void resetImageStatusHeader(bk_image_status **header, uint32_t image_set);
/* Copies the 16 bytes when both are given. */
MORIX_EXPORT void getImageStatusHeader(bk_image_status *destination, const bk_image_status *source);
/* The components bitmap byte; 0 for a null header. */
MORIX_EXPORT uint8_t getAuxImageStatusBitMap(const bk_image_status *header);
/* Bit `bit` of the components bitmap; ILT_BITMAP_BIT_INVALID above bit 7,
 * 0 for a null header. */
MORIX_EXPORT uint8_t getAuxiliaryComponentBitmapMask(const bk_image_status *header, uint32_t bit);
/* Rewrites the 32-bit checksum at `offset` so that the whole little-endian
 * words below `size` add up to 0; answers 0 when the stored value was
 * already that, else the new value. Writes nothing and answers 0 for a null
 * buffer or an offset without 4 bytes inside. */
MORIX_EXPORT uint32_t validateImageStatusChecksum(uint8_t *buffer, uint32_t size, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
