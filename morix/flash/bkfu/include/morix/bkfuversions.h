/* The flash-update library's version and compatibility queries: the
 * versions an image file carries, the versions an adapter's flash holds now
 * (read through the registered callbacks), and the adapters and chip
 * revisions an image is meant for. The unified adapter API calls them. */
#ifndef MORIX_BKFUVERSIONS_H
#define MORIX_BKFUVERSIONS_H

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BKFU_VERSION_TEXT_SIZE 24u

/* Twenty slots, each a zero-terminated text of at most 23 characters or
 * empty; both version operations clear the whole record first. */
typedef struct SBkfuVersions {
    char MultiBootVersion[BKFU_VERSION_TEXT_SIZE];
    char MultiBootVersionF2[BKFU_VERSION_TEXT_SIZE];
    char FCFirmwareVersion[BKFU_VERSION_TEXT_SIZE];
    char FCoEFirmwareVersion[BKFU_VERSION_TEXT_SIZE];
    char NICFirmwareVersion[BKFU_VERSION_TEXT_SIZE];
    char NicBiosBoot[BKFU_VERSION_TEXT_SIZE];
    char NicFCodeBoot[BKFU_VERSION_TEXT_SIZE];
    char NicEFIBoot[BKFU_VERSION_TEXT_SIZE];
    char FCBiosBoot[BKFU_VERSION_TEXT_SIZE];
    char FCFCodeBoot[BKFU_VERSION_TEXT_SIZE];
    char FCEFIBoot[BKFU_VERSION_TEXT_SIZE];
    char FCoEBiosBoot[BKFU_VERSION_TEXT_SIZE];
    char FCoEFCodeBoot[BKFU_VERSION_TEXT_SIZE];
    char FCoEEFIBoot[BKFU_VERSION_TEXT_SIZE];
    char iSCSIBiosBoot[BKFU_VERSION_TEXT_SIZE];
    char iSCSIFCodeBoot[BKFU_VERSION_TEXT_SIZE];
    char iSCSIEFIBoot[BKFU_VERSION_TEXT_SIZE];
    char CRBInit[BKFU_VERSION_TEXT_SIZE];
    char Varnick[BKFU_VERSION_TEXT_SIZE];
    char BootLoader[BKFU_VERSION_TEXT_SIZE];
} SBkfuVersions;

/* One adapter an image is meant for; 0xFFFF in a subsystem field: any. */
typedef struct SBkfuSupportedAdapter {
    uint32_t DeviceID;
    uint32_t VendorID;
    uint32_t SubsystemDeviceID;
    uint32_t SubsystemVendorID;
} SBkfuSupportedAdapter;

#ifdef __cplusplus
static_assert(sizeof(SBkfuVersions) == 480, "SBkfuVersions is 480 bytes");
static_assert(offsetof(SBkfuVersions, BootLoader) == 19 * 24, "slot 19 is the last");
static_assert(sizeof(SBkfuSupportedAdapter) == 16, "SBkfuSupportedAdapter is 16 bytes");
#endif

/* The most chip revisions the revision text lists, and the text's sizes. */
#define BKFU_MAX_CHIP_REVISIONS 8u
#define BKFU_CHIP_REVISION_TEXT_SIZE 128u
#define BKFU_FC_FIRMWARE_TEXT_SIZE 24u

/* The versions an image carries: from its layout table and component walk
 * (a walk that fails leaves only slots 0 and 1) when it begins with a table
 * signed "ZFIM" or "ZILT" that lies in the image, else from its multi-boot
 * version block. 0; 1 null argument; 25 neither. */
MORIX_EXPORT BkfuStatus bkfuGetFirmwareImageVersion(SBkfuVersions *out, uint32_t imageSize, const uint8_t *image);

/* The versions the adapter's flash holds, region by region: VPD, NIC
 * firmware, Wenna's FCoE and FC firmware texts, boot code by function,
 * Varnick, CRBInit, bootloader. Stops at the first failing step with its
 * status, the slots of earlier steps kept. 27 null record, 2 device not
 * registered or of no family served. `chipType` is not used. */
MORIX_EXPORT BkfuStatus bkfuGetFlashVersions(void *context, uint32_t deviceID, uint32_t chipType, SBkfuVersions *out);

/* The distinct entries of the image's card-type lists (default lists
 * skipped unless alone), in one allocation the caller releases with free().
 * 0; 9 a list the table does not deliver (the others still listed); 25 no
 * valid table; 4 allocation (nothing handed out); 1 null out-argument. */
MORIX_EXPORT BkfuStatus bkfuGetFirmwareImageSupportedAdapters(SBkfuSupportedAdapter **list, uint32_t *count,
                                                              const uint8_t *image, uint32_t imageSize);
/* The same and the chip-revision text (128 bytes, released by the caller,
 * handed out empty when the list fails). */
MORIX_EXPORT BkfuStatus bkfuGetFirmwareImageSupportedAdaptersV2(SBkfuSupportedAdapter **list, uint32_t *count,
                                                                char **text, const uint8_t *image, uint32_t imageSize);
/* The same, recognising bare FC firmware files too ("NA"). */
MORIX_EXPORT BkfuStatus bkfuGetFirmwareImageSupportedAdaptersV3(SBkfuSupportedAdapter **list, uint32_t *count,
                                                                char **text, const uint8_t *image, uint32_t imageSize);

/* Appends `revision` to `list` unless it is there or the list holds 8. */
MORIX_EXPORT void bkfuAddChipIDToList(uint32_t revision, uint16_t *list, uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
