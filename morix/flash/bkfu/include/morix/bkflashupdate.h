/* The flash-update library: its callback table, status codes, version record
 * and log channel. The library reaches an adapter only through the callbacks
 * a binding registers for the adapter's PCI device ID; every operation that
 * takes a device ID looks it up here first. The table, its count and the log
 * callback are process-wide and unlocked, so callers run one library
 * operation at a time. */
#ifndef MORIX_BKFLASHUPDATE_H
#define MORIX_BKFLASHUPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "bksdm/sd_flash.h"
#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- statuses ------------------------------------------------------------ */

typedef uint32_t BkfuStatus;

#define BKFU_SUCCESS 0u
#define BKFU_ERR_FAILED 1u               /* null input, layout callback failure, region write failure */
#define BKFU_ERR_UNSUPPORTED_DEVICE 2u   /* device ID not registered, or a family the operation does not serve */
#define BKFU_ERR_CHIP_REVISION 3u        /* chip revision not supported; broken boot-image chain */
#define BKFU_ERR_NO_MEMORY 4u            /* out of memory; boot type the version walk does not accept */
#define BKFU_ERR_NO_CARD_TYPE 5u         /* image too small for a layout table, or no matching card type */
#define BKFU_ERR_ILT_SIGNATURE 6u        /* layout-table signature wrong */
#define BKFU_ERR_ROM_SIGNATURE 7u        /* boot image without 0x55 0xAA */
#define BKFU_ERR_COMPONENT_COUNT 8u      /* combining gave another number of components */
#define BKFU_ERR_INVALID_IMAGE 9u        /* a component is not valid for the adapter */
#define BKFU_ERR_BIOS_HW_TYPE 10u        /* BIOS image not for the adapter's hardware type */
#define BKFU_ERR_EFI_FCODE_HW_TYPE 11u   /* EFI or FCode image not for the adapter; Varnick (0x73) write */
#define BKFU_ERR_BIOS_CHECKSUM 12u       /* BIOS image checksum wrong */
#define BKFU_ERR_VPD_TAG 13u             /* VPD start or end tag, or checksum keyword, missing */
#define BKFU_ERR_VPD_BLANK 14u           /* VPD region blank */
#define BKFU_ERR_VPD_TOO_SMALL 15u       /* VPD buffer too small for a field; no embedded FFV */
#define BKFU_ERR_VPD_KEYWORD 16u         /* VPD keyword to update not present */
#define BKFU_ERR_NO_VPD_REGION 18u       /* K4X engine: no VPD region 0x81 in the layout */
#define BKFU_ERR_WRITE_BOOTLOADER 19u    /* region 0x72 */
#define BKFU_ERR_WRITE_CRBINIT 20u       /* region 0x70 */
#define BKFU_ERR_WRITE_NIC_BOOT 21u      /* region 0x2E */
#define BKFU_ERR_WRITE_ISCSI_BOOT 22u    /* region 0x4F */
#define BKFU_ERR_WRITE_FCOE_BOOT 23u     /* K4X 0x07, Wenna and Drusa 0xA2 */
#define BKFU_ERR_WRITE_FIRMWARE 24u      /* 0x97, on K4X also 0x74 */
#define BKFU_ERR_NO_ILT 25u              /* no valid layout table (and no multi-boot version block) */
#define BKFU_ERR_NO_FIRMWARE_REGION 26u  /* no firmware region for the chip revision */
#define BKFU_ERR_NULL_OUTPUT 27u         /* a required out-argument is null */
#define BKFU_ERR_REGION_NOT_FOUND 28u    /* region not in the layout / none of the sequence in the image */
#define BKFU_ERR_WRITE_WENNA_FC_BOOT 29u /* region 0x07 */
#define BKFU_ERR_WRITE_WENNA_FC_FW 30u   /* region 0x01 */
#define BKFU_ERR_WRITE_WENNA_FCOE_FW 31u /* region 0xA4 */
#define BKFU_ERR_WRITE_VPD 33u           /* regions 0x81, 0x14, 0x16 */
#define BKFU_ERR_WRITE_MINIDUMP 34u      /* Drusa region 0xA3 */
#define BKFU_ERR_WRITE_RESET 35u         /* Drusa region 0xB1 */
#define BKFU_ERR_VPD_REGION_CODE 36u     /* VPD update given a region other than 0x81, 0x14, 0x16 */
#define BKFU_ERR_NO_REGIONS 37u          /* the flash layout lists no region */
#define BKFU_ERR_RESTORE_NIC_VPD 39u     /* restoring 0x81 after an update */
#define BKFU_ERR_RESTORE_FC_VPD_14 40u   /* restoring 0x14 after a Wenna update */
#define BKFU_ERR_RESTORE_FC_VPD_16 41u   /* restoring 0x16 after a Wenna update */

/* Log levels of the library; level 5 never reaches the callback. */
#define BKFU_LOG_DEBUG 0
#define BKFU_LOG_INFO 1
#define BKFU_LOG_WARNING 2
#define BKFU_LOG_ERROR 3
#define BKFU_LOG_SUPPRESSED 5

/* --- device callbacks ------------------------------------------------------ */

/* The flash layout a layout callback hands over is the FC library's layout
 * record (size, region count, then code and size pairs). The callback
 * allocates it with malloc; the library releases it with free. */
typedef uint32_t (*BkfuReadFlashRegionFn)(void *context, uint32_t region, uint32_t size, uint8_t *buffer);
typedef uint32_t (*BkfuWriteFlashRegionFn)(void *context, uint32_t region, uint32_t size, uint8_t *buffer);
typedef uint32_t (*BkfuGetFlashLayoutTableFn)(void *context, SDM_OPT_ROM_LAYOUT **table, uint32_t *size);
typedef void (*BkfuLogMsgFn)(int32_t level, const char *text);
typedef uint32_t (*BkfuGetRunningFirmwareVersionFn)(void *context, uint32_t *major, uint32_t *minor, uint32_t *sub);

typedef struct SDeviceUpdateFunctions {
    uint32_t DeviceID;
    BkfuReadFlashRegionFn ReadFlashRegion;
    BkfuWriteFlashRegionFn WriteFlashRegion;
    BkfuGetFlashLayoutTableFn GetFlashLayoutTable;
    BkfuLogMsgFn LogMsg;
    BkfuGetRunningFirmwareVersionFn GetRunningFirmwareVersion;
} SDeviceUpdateFunctions;

#define BKFU_MAX_DEVICE_ENTRIES 100

MORIX_EXPORT extern SDeviceUpdateFunctions gDeviceUpdateFunctions[BKFU_MAX_DEVICE_ENTRIES];
MORIX_EXPORT extern int32_t gDeviceUpdateFunctionCount;
/* The current log callback: the LogMsg of the last device looked up. */
MORIX_EXPORT extern BkfuLogMsgFn g_bkfuLogMsg;

/* --- version record -------------------------------------------------------- */

/* A boot-code version: two bytes the library never writes, major, minor. */
typedef struct SBkfuBootVersion {
    uint8_t Reserved[2];
    uint8_t Major;
    uint8_t Minor;
} SBkfuBootVersion;

/* A component version: three bytes never written, major, minor, sub-minor. */
typedef struct SBkfuComponentVersion {
    uint8_t Reserved[3];
    uint8_t Major;
    uint8_t Minor;
    uint8_t SubMinor;
} SBkfuComponentVersion;

/* The library's component-version record, cleared by the caller. */
typedef struct SBkfuImageVersions {
    SBkfuBootVersion NicBiosVersion; /* NIC BIOS or PXE */
    SBkfuBootVersion NicFCodeVersion;
    SBkfuBootVersion NicEfiVersion;
    SBkfuBootVersion IscsiEfiVersion;
    SBkfuBootVersion IscsiFCodeVersion;
    SBkfuBootVersion IscsiBiosVersion;
    SBkfuBootVersion FcBiosVersion;
    SBkfuBootVersion FcFCodeVersion;
    SBkfuBootVersion FcEfiVersion;
    SBkfuBootVersion FcoeBiosVersion;
    SBkfuBootVersion FcoeFCodeVersion;
    SBkfuBootVersion FcoeEfiVersion;
    SBkfuComponentVersion FcRiscFwVersion;
    SBkfuComponentVersion FcoeRiscFwVersion;
    SBkfuComponentVersion MpiFwVersion;
    SBkfuComponentVersion EdcFwVersion;
    SBkfuComponentVersion ImageVersion; /* layout-table header bytes 13 to 15 */
    SBkfuComponentVersion MpiCfgVersion;
    SBkfuComponentVersion BootLoaderVersion;
    SBkfuComponentVersion CrbInitVersion;
    SBkfuComponentVersion VarnickVersion;
    SBkfuComponentVersion NicFwVersion;
} SBkfuImageVersions;

#ifdef __cplusplus
static_assert(sizeof(SBkfuImageVersions) == 108, "SBkfuImageVersions is 108 bytes");
static_assert(offsetof(SBkfuImageVersions, FcRiscFwVersion) + 3 == 51, "FC RISC version at 51");
static_assert(offsetof(SBkfuImageVersions, MpiFwVersion) + 3 == 63, "MPI firmware version at 63");
static_assert(offsetof(SBkfuImageVersions, EdcFwVersion) + 3 == 69, "EDC firmware version at 69");
static_assert(offsetof(SBkfuImageVersions, MpiCfgVersion) + 3 == 81, "MPI configuration version at 81");
#endif

/* --- log ------------------------------------------------------------------- */

/* Formats into 256 bytes (longer lines cut at 255 characters) and hands the
 * line to the current log callback; nothing without one, or at level 5. */
MORIX_EXPORT void bkfuLogMessage(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* --- memory ---------------------------------------------------------------- */

/* Zero-filled allocation, released with free(); null on failure (size 0
 * included, so that no caller mistakes an empty allocation for a buffer). */
MORIX_EXPORT void *bkfuZMalloc(size_t size);

/* --- image checks and region buffers ----------------------------------------- */

/* 1 when the image is over 0xC0001 bytes and holds "ZMBV" at 0xBFFC0, else 0. */
MORIX_EXPORT int32_t bkfuValidateMBV(const uint8_t *image, uint32_t imageSize);
/* 1 when the image holds "YDQ", the two hardware-type characters, "xx", any
 * byte and "Firmware" wholly within its bytes; else 0. */
MORIX_EXPORT int32_t bkfuValidateFCFirmwareImage(const uint8_t *image, uint32_t imageSize, const char *hwType,
                                                 uint32_t hwTypeLength);
/* A zeroed buffer exactly as large as `region` in the device's current flash
 * layout, released by the caller with free(). 27 null out-argument, 2 device
 * not registered, the layout callback's failure (1 for no or a malformed
 * table), 28 region not in the layout, 4 allocation failure (a region of
 * size 0 included); the out-arguments change only on success. */
MORIX_EXPORT BkfuStatus bkfuMakeFlashRegionBuffer(void *context, uint32_t deviceID, uint32_t region, uint32_t *size,
                                                  uint8_t **buffer);
/* Sleeps whole seconds; always 0. */
MORIX_EXPORT uint32_t bkfuOSSSleep(uint32_t seconds);
/* Carries the subsystem vendor ID and the BIOS parameter block of the boot
 * code in `current` into every x86 image of the chain in `updated`, both
 * `regionSize` bytes. 0, or -1 (images before the faulty one stay patched)
 * when an image, a step of the chain or a copied block would leave the
 * region, or an image's length is 0. */
MORIX_EXPORT int32_t bkfuPreserveYDQDefaults(const uint8_t *current, uint8_t *updated, uint32_t regionSize);

/* --- update sequences and option-ROM entry points ------------------------------ */

/* Room a sequence needs, in region codes. */
#define BKFU_MAX_SEQUENCE_LENGTH 13

MORIX_EXPORT void bkfuInitK4XFlashUpdateSequence(uint32_t *sequence, uint32_t *length, uint16_t chipRevision,
                                                 int32_t skipVpd);
MORIX_EXPORT void bkfuInitWennaFlashUpdateSequence(uint32_t *sequence, uint32_t *length, int32_t skipVpd);
MORIX_EXPORT void bkfuInitDrusaFlashUpdateSequence(uint32_t *sequence, uint32_t *length);

/* Writes a NIC-side region (0x2E, 0x7A, 0x7B) through entry `tableIndex`'s
 * write callback and answers its result; 0 without a write for any other
 * region or a null buffer. */
MORIX_EXPORT uint32_t bkfuEthernetUpdateK4XOptionRom(void *context, int32_t tableIndex, uint8_t *buffer,
                                                     uint32_t region, uint32_t size);
/* Writes an FC-side region (0x72, 0x70, the revision's firmware region, 0x73,
 * 0x07, 0x4F, 0x81); 1 without a write for any other region or a null
 * buffer. */
MORIX_EXPORT uint32_t bkfuFCUpdateK4XOptionRom(void *context, int32_t tableIndex, uint16_t chipRevision,
                                               uint8_t *buffer, uint32_t region, uint32_t size);
MORIX_EXPORT uint32_t bkfuFCUpdateWennaOptionRom(void *context, int32_t tableIndex, uint16_t chipRevision,
                                                 uint8_t *buffer, uint32_t region, uint32_t size);
/* Reads every layout pair with code `region` into `buffer`, which must hold
 * the region's full size: 0 (also when the region is absent, the buffer then
 * untouched), 1 layout or read failure, 37 no regions. Callers inside the
 * library use read_option_rom_region, which knows the buffer's size. */
MORIX_EXPORT BkfuStatus bkfuGetHBAOptionROMInfos(void *context, uint32_t tableIndex, uint8_t *buffer, uint32_t region);
/* 0 when at least one region of the family's update sequence (without its
 * VPD regions) has an entry in the image's layout table; 2 no family, 25 a
 * table without entries (or none within the image), 28 none found. */
MORIX_EXPORT BkfuStatus bkfuValidateFlashUpdateSequence(uint32_t deviceID, uint16_t chipRevision, uint32_t imageSize,
                                                        const uint8_t *image);

/* --- texts ------------------------------------------------------------------ */

/* 0 when the texts are equal ignoring letter case; -1 when either is null or
 * at the first differing character, -2 when only `a` is empty, -3 when only
 * `b` is empty, -4 when the lengths differ. */
MORIX_EXPORT int32_t bkfustriscmp(const char *a, const char *b);
/* The last n characters of `text` (all of it when n is larger) in a new
 * allocation released with free(); null for a null or empty text or when the
 * allocation fails. */
MORIX_EXPORT char *bkfuRightTrim(const char *text, uint32_t n);

/* --- device families and functions (1 or 0) ---------------------------------- */

MORIX_EXPORT int32_t bkfuIsDervaanDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsK4XDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsWennaDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsDrusaDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsNICDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsFCOEDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsISCSIDevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsRDMADevice(int32_t deviceID);
MORIX_EXPORT int32_t bkfuIsFCDevice(int32_t deviceID);

/* --- VPD buffers ------------------------------------------------------------- */

/* 1 when all `length` bytes are 0xFF, or all are 0; an empty buffer counts
 * as blank, since nothing was ever written to it; null gives 0. */
MORIX_EXPORT int32_t bkfuIsBlankVpd(const uint8_t *buffer, uint32_t length);
/* 0 when the start tag 0x82 occurs in the buffer, 13 when not (or null). */
MORIX_EXPORT BkfuStatus bkfuVerifyVpdStartTag(const uint8_t *buffer, uint32_t length);
/* 0 when the end tag 0x78 occurs in the buffer, its first index then going to
 * `position` when given; 13 when not (or null). */
MORIX_EXPORT BkfuStatus bkfuVerifyVpdEndTag(const uint8_t *buffer, uint32_t *position, uint32_t length);
/* Rewrites the data of every read-only field with this two-character keyword
 * whose length equals `dataLength`, then the "RV" checksum: 0; 15 when a tag
 * is missing or the structure does not fit the buffer, 16 when no field was
 * rewritten, 13 when there is no "RV" field (fields stay rewritten); 1 for a
 * null keyword or data. */
MORIX_EXPORT BkfuStatus bkfuUpdateVpdField(uint8_t *buffer, uint32_t length, const char *keyword, const uint8_t *data,
                                           uint32_t dataLength);

#ifdef __cplusplus
}
#endif

#endif
