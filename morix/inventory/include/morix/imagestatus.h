/* Image-status records of the dual-image adapters, the 32-bit additive
 * checksum that protects them and the NVRAM image, the active flash regions
 * and the region write and read-back that switching an image set rests on. */
#ifndef MORIX_IMAGESTATUS_H
#define MORIX_IMAGESTATUS_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#include "bksdm/sd_flash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record signatures. */
#define BK_IMAGE_STATUS_SIGNATURE_25 0xFACEFADEu
#define BK_IMAGE_STATUS_SIGNATURE_27 0xFACEFADFu
#define BK_AUX_IMAGE_STATUS_SIGNATURE 0xFACEFAEDu

/* Region ids of the record pairs. */
#define BK_REGION_IMAGE_STATUS_PRIMARY 0x95u
#define BK_REGION_IMAGE_STATUS_SECONDARY 0x96u
#define BK_REGION_AUX_IMAGE_STATUS_PRIMARY 0x125u
#define BK_REGION_AUX_IMAGE_STATUS_SECONDARY 0x126u

/* Every image-status region is transferred as one buffer of this size. */
#define BK_IMAGE_STATUS_REGION_SIZE 0x10000u

/* The record at the start of an image-status region (little-endian). */
#pragma pack(push, 1)
typedef struct bk_image_status {
    uint8_t mask;     /* bit 0: this copy is active */
    uint16_t gen_num; /* the higher generation is the newer copy */
    uint8_t ver_minor;
    uint8_t ver_major;
    uint16_t components_bitmap; /* low byte: one bit per component, 1 = secondary */
    uint8_t tool_id;
    uint32_t checksum; /* the record's four words sum to 0 */
    uint32_t signature;
} bk_image_status;
#pragma pack(pop)

/* What the image-status records say about the active copies (1 primary,
 * 2 secondary). */
typedef struct FlashActiveRegionInfo {
    uint8_t ImageSet;
    uint8_t BoardConfig;
    uint8_t VpdNvram;
    uint8_t NpivConfig01;
    uint8_t NpivConfig23;
    uint16_t GenerationNumber; /* of the active image-status record */
    uint8_t ToolId;            /* of the auxiliary record that decided the components */
    uint8_t NVMeParameters;
} FlashActiveRegionInfo;

/* Accessors; a null record gives 0. */
MORIX_EXPORT uint32_t CoreGetImageStatusMask(const bk_image_status *record);
MORIX_EXPORT uint16_t CoreGetImageStatusGenerationNumber(const bk_image_status *record);
MORIX_EXPORT uint16_t CoreGetImageStatusVersion(const bk_image_status *record);
MORIX_EXPORT uint8_t CoreGetImageStatusComponentsBitMap(const bk_image_status *record);
MORIX_EXPORT uint8_t CoreGetImageStatusToolId(const bk_image_status *record);
MORIX_EXPORT uint32_t CoreGetImageStatusCheckSum(const bk_image_status *record);
MORIX_EXPORT uint32_t CoreGetImageStatusSignature(const bk_image_status *record);
MORIX_EXPORT uint32_t CoreGetAuxImageStatusComponentsBitMap(const bk_image_status *record, uint32_t bit);

/* Zeroes the four bytes at checksumOffset, adds the buffer's little-endian
 * 32-bit words below size and stores the negated sum there; returns it. */
MORIX_EXPORT uint32_t CoreCalculateChecksum32(uint8_t *buffer, uint32_t size, uint32_t checksumOffset);
/* 0 when the little-endian 32-bit words below size add up to 0, else -1. */
MORIX_EXPORT int CoreValidateChecksum32(const uint8_t *buffer, uint32_t size);
/* 1 when the record has this signature and its words add up to 0. */
MORIX_EXPORT int CoreIsImageStatusRegionValid(const bk_image_status *record, uint32_t expectedSignature);

/* Fills the first six bytes of the caller's record; 0 when written. */
MORIX_EXPORT int CoreGetActiveRegions(SDMDevice *device, SD_ACTIVE_REGIONS *activeRegions);
MORIX_EXPORT int CoreGetAdapterFlashActiveRegions(SDMDevice *device, FlashActiveRegionInfo *info);
/* The id of the active copy of regionId. */
MORIX_EXPORT uint32_t CoreGetActiveRegion(SDMDevice *device, uint32_t regionId);
/* regionId mapped to its alternate copy by six active-region bytes. */
MORIX_EXPORT uint32_t CoreGetAlternateRegion(uint32_t regionId, const SD_ACTIVE_REGIONS *activeRegions);

/* Writes size bytes into the region, riding out chip resets; *resetWord
 * becomes 1 once the library reports the region reset disabled. 0 on success. */
MORIX_EXPORT int CoreUpdateOptionRomEx(SDMDevice *device, uint8_t *buffer, uint32_t regionId, uint32_t size,
                                       uint16_t *resetWord);
/* Reads the region back and compares: 0 equal, -21 different, -18 not
 * readable, -17 no memory, -1 no device. */
MORIX_EXPORT int CoreCheckOptionRomData(SDMDevice *device, uint32_t regionId, uint32_t size, const uint8_t *expected,
                                        uint32_t expectedSize);
/* Switch the image set, or one configuration component on chip type 27. */
MORIX_EXPORT int CoreUpdateImageStatus(SDMDevice *device, SD_ACTIVE_REGIONS *activeRegions, int fetch);
MORIX_EXPORT int CoreUpdateAuxImageStatus(SDMDevice *device, SD_ACTIVE_REGIONS *activeRegions, int fetch,
                                          uint32_t componentRequest);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(bk_image_status) == 16);
static_assert(offsetof(bk_image_status, gen_num) == 1 && offsetof(bk_image_status, components_bitmap) == 5);
static_assert(offsetof(bk_image_status, tool_id) == 7 && offsetof(bk_image_status, checksum) == 8);
static_assert(offsetof(bk_image_status, signature) == 12);
#endif

#endif
