/* What an adapter's flash holds, read back: whole regions by code, the
 * multi-boot image version, the versions of every flash component and the
 * Flash Memo Block that the last flash update left. */
#ifndef MORIX_FLASHVERSIONS_H
#define MORIX_FLASHVERSIONS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the readers (besides 0, 8 no adapter and 115 no memory). */
#define FLASH_STATUS_NOT_SUPPORTED 7u      /* the adapter's family keeps no memo block */
#define FLASH_STATUS_MEMO_INVALID 35u      /* signature, length or checksum wrong */
#define FLASH_STATUS_REGION_UNREADABLE 37u /* empty layout, failed read, empty or oversized region */
#define FLASH_STATUS_LAYOUT_UNREADABLE 38u
#define FLASH_STATUS_BAD_TEXT_BUFFER 135u
#define FLASH_STATUS_VIRTUAL_PORT ((uint32_t)MORIX_TOOL_VIRTUAL_PORT)
#define FLASH_STATUS_OFFSET_READ_REFUSED 36u

#define FLASH_MEMO_BLOCK_SIZE 48
#define FLASH_IMAGE_VERSIONS_SIZE 126
#define FLASH_COMPONENTS_VERSION_SIZE 252

#pragma pack(push, 1)

/* The Flash Memo Block as it stands at the start of its region; numbers
 * little-endian (length and table version are read in either byte order). */
typedef struct _SFlashMemoBlock {
    char Signature[4];          /* "FMBS" */
    uint32_t Length;            /* in 32-bit words, 12 when written here */
    uint32_t TableVersion;      /* 3; 4 once an activation level is recorded */
    uint32_t Checksum;          /* the first Length words add up to 0 */
    uint8_t FamilyFwVersion[4]; /* major, minor, subminor, build */
    uint8_t MbiVersion[3];      /* major, minor, subminor */
    uint8_t Reserved;
    char bld_time[8]; /* YYYYMMDD, no terminator */
    char ToolId[4];   /* no terminator */
    uint16_t UpdateYear;
    uint8_t UpdateMonth;
    uint8_t UpdateDay;
    uint8_t UpdateHour;
    uint8_t UpdateMinute;
    uint8_t UpdateSecond;
    uint8_t actcomplevel; /* 0 or 0xFF: none recorded */
    uint8_t ToolVersion[4];
} SFlashMemoBlock;

/* One existing/new pair of a two-part (major, minor) version. */
typedef struct _SFlashVersionPair2 {
    uint8_t Existing[2];
    uint8_t New[2];
} SFlashVersionPair2;

/* One existing/new pair of a three-part (major, minor, subminor) version. */
typedef struct _SFlashVersionPair3 {
    uint8_t Existing[3];
    uint8_t New[3];
} SFlashVersionPair3;

/* The existing and new versions of a converged or newer adapter and of an
 * image file. Whoever creates one clears it first. */
typedef struct _SCnaFlashImageVersions {
    SFlashVersionPair2 NicBiosVersion; /* NIC BIOS or PXE */
    SFlashVersionPair2 NicFCodeVersion;
    SFlashVersionPair2 NicEfiVersion;
    SFlashVersionPair2 IscsiEfiVersion;
    SFlashVersionPair2 IscsiFCodeVersion;
    SFlashVersionPair2 IscsiBiosVersion;
    SFlashVersionPair2 FcBiosVersion;  /* existing side: VPD "V4" */
    SFlashVersionPair2 FcFCodeVersion; /* existing side: VPD "V5" */
    SFlashVersionPair2 FcEfiVersion;   /* existing side: VPD "V1" */
    SFlashVersionPair2 FcoeBiosVersion;
    SFlashVersionPair2 FcoeFCodeVersion;
    SFlashVersionPair2 FcoeEfiVersion;
    SFlashVersionPair3 RiscFwVersion; /* existing side: VPD "V3" */
    SFlashVersionPair3 MpiFwVersion;
    SFlashVersionPair3 EdcFwVersion; /* EDC (converged) or DUV firmware */
    SFlashVersionPair3 MpiCfgVersion;
    SFlashVersionPair3 MbiVersion;        /* multi-boot image */
    SFlashVersionPair3 BootLoaderVersion; /* boot loader (converged) or DUV soft ROM */
    SFlashVersionPair3 CrbInitVersion;
    SFlashVersionPair3 VarnickVersion;
    SFlashVersionPair3 NicFwVersion;
    uint8_t BuildMonth;
    uint8_t BuildDay;
    uint16_t BuildYear;
    uint8_t ExistingFfvVersion[4]; /* major, minor, build, subminor */
    uint8_t NewFfvVersion[4];      /* major, minor, build, subminor */
    uint8_t ActCompLevel;
    uint16_t IltVersion;
    uint8_t Reserved[9];
} SCnaFlashImageVersions;

/* The component versions of an adapter's flash or of a flash image; the
 * caller clears it before it is filled. Parts: [0] major, [1] minor,
 * [2] subminor, [3] build where a component has four. */
typedef struct _SFlashComponentsVersion {
    uint8_t MbiVersion[3];
    uint8_t FamilyFwVersion[4]; /* major, minor, subminor, build */
    uint8_t BuildMonth;
    uint8_t BuildDay;
    uint16_t BuildYear;
    uint8_t DuvFwVersion[4];      /* region 0xD1 */
    uint8_t DuvSoftRomVersion[4]; /* region 0xD2 */
    uint8_t DuvBrdCfgVersion[4];  /* region 0xCF */
    uint8_t FwPreloadVersion[4];  /* region 0x13 */
    uint8_t FcBrdCfgVersion[4];   /* region 0xBA */
    uint8_t MpiFwVersion[4];      /* region 0xD3; three parts, one reserved */
    uint8_t MpiSoftRomVersion[4]; /* region 0x101; three parts, one reserved */
    uint8_t PcieSerdesVersion[4]; /* region 0x102 */
    uint8_t FcSoftRomVersion[4];  /* image side only */
    uint8_t RiscFwVersion[3];     /* region 0x01 */
    uint8_t BiosVersion[3];       /* boot code region 0x07 */
    uint8_t FCodeVersion[3];
    uint8_t UefiVersion[3];
    uint8_t ExpBiosVersion[3]; /* boot-code expansion, image side only */
    uint8_t ExpFCodeVersion[3];
    uint8_t ExpUefiVersion[3];
    uint8_t SignatureVersion[3]; /* signature region, image side only */
    uint8_t CrbInitVersion[3];   /* region 0x70 */
    uint8_t VarnickVersion[3];   /* region 0x73 */
    uint8_t ActCompLevel;
    uint16_t IltVersion;
    uint8_t Reserved[172];
} SFlashComponentsVersion;

#pragma pack(pop)

/* Characters of the model text in SAdapterImageInfo, terminator included. */
#define ADAPTER_IMAGE_INFO_MODEL_SIZE 32

/* The adapter an update or image analysis works for: filled once (cleared
 * first) by the family updater or the image analysis and handed whole to
 * the image checks, the combiners and the component writers. Only the
 * library reads it, so its layout is the compiler's. */
typedef struct _SAdapterImageInfo {
    uint32_t SSVID;         /* subsystem vendor ID */
    uint32_t SSDID;         /* subsystem device ID */
    uint32_t Instance;      /* adapter instance number */
    uint32_t RequestRegion; /* region code of the update request, 0xFF for all */
    uint16_t PciDeviceId;   /* of the port */
    uint16_t ChipRevision;
    char Model[ADAPTER_IMAGE_INFO_MODEL_SIZE]; /* NUL-terminated */
    uint16_t CardType;                         /* stored after the image's card-type lookup */
} SAdapterImageInfo;

/* Reads the whole region `region` into `buffer`, which must hold the
 * region's size as the layout gives it. 0 also when the layout has no such
 * region (buffer untouched); 8 no device; 115 no memory for the layout, or
 * a null buffer for a region to read; 38 layout unreadable; 37 empty layout or the read failed after the
 * retries (up to 30, one second apart, while the chip resets). */
MORIX_EXPORT uint32_t getHBAOptionROMInfos(const SDMDevice *device, uint8_t *buffer, uint32_t region);

/* The same with the buffer's capacity: a region larger than `capacity`
 * is not read and gives 37. */
MORIX_EXPORT uint32_t getHBAOptionROMInfosEx(const SDMDevice *device, uint8_t *buffer, uint32_t capacity,
                                             uint32_t region);

/* Existing multi-boot version (bytes 72-74 of the record) from the version
 * block at 0x3FFC0 of firmware region 0x01 on chip types 10-12; other chip
 * types: 0, record untouched. 8 no adapter/record, 286 virtual port, 36 the
 * region size is unknown. A region too short to hold the block gives 0.0.0. */
MORIX_EXPORT uint32_t getMBImageVersionInFirmwareFromAdapter(SDMDevice *device, SCnaFlashImageVersions *versions);

/* That version as "%d.%02d.%02d" ("0.00.00" outside chip types 10-12).
 * 135 for a null text or a size below 1; 8 for a null adapter, nothing
 * written (a missing adapter is not reported as a version read); else the
 * status of getMBImageVersionInFirmwareFromAdapter. */
MORIX_EXPORT uint32_t RetrieveFirmwareMBImageVersionFromAdapter(SDMDevice *device, char *text, int size);

/* The adapter's multi-boot version text by chip type: below 13 the firmware
 * region's "%d.%02d.%02d"; 13-24 the decimal digits of VPD "RM", "VV" or
 * "V9"; 25 and up the memo block's "%02d%02d%02d". Cut to size - 1. */
MORIX_EXPORT uint32_t RetrieveMBIVersionFromAdapter(SDMDevice *device, char *text, int size);

/* Fills the adapter side of `versions` (fields of unreadable components are
 * left as they were). 8 for a null adapter or record, else the status of
 * the last region step performed. */
MORIX_EXPORT uint32_t GetAdapterFlashComponentsVersion(SDMDevice *device, SFlashComponentsVersion *versions);

/* Prints the record's lines for the adapter's chip type; 0, or 8 for a
 * null adapter or record. */
MORIX_EXPORT uint32_t PrintAdapterFlashComponentsVersion(SDMDevice *device, const SFlashComponentsVersion *versions);

/* 1 when `buffer` (of `size` bytes) starts with a valid memo block: the
 * signature, a length whose words lie inside the buffer, and a zero word
 * sum over them. 0 otherwise (also for a null buffer). */
MORIX_EXPORT int isCorrectFlashMemoBlockSignature(const uint8_t *buffer, uint32_t size);

/* Copies the adapter's valid memo block to `block`. 0; 8 no adapter; 7 chip
 * type below 24; 35 no valid block; 37 the region is empty or cannot be
 * read; 115 null `block`; 36-38 from the region size query. */
MORIX_EXPORT uint32_t GetAdapterFlashMemoBlock(SDMDevice *device, SFlashMemoBlock *block);

/* Results of the version comparisons: the adapter's version is higher,
 * lower (also: a component kind not handled, a chip type of 24 or below, a
 * null adapter or record) or equal; or a version text holds no number. */
#define FLASH_VERSION_HIGHER 1
#define FLASH_VERSION_LOWER (-1)
#define FLASH_VERSION_EQUAL 0
#define FLASH_VERSION_NO_NUMBER (-2)

/* Status of checkAdapterBios: the boot code starts with another image. */
#define FLASH_STATUS_NOT_BIOS 63u

/* Compares two version texts of up to four numbers separated by "-", ":"
 * or "."; text1 is the adapter's. Missing numbers of text1 count as 0 and
 * only as many numbers as text2 has are compared (numbers past the fourth
 * are not). -2 for a null text or a text2 without any number. Both texts
 * are changed: their separators become terminators. */
MORIX_EXPORT int VersionCompare(char *text1, char *text2);

/* The adapter's version of component kind `kind` (1 boot code, 9 DUV soft
 * ROM, 10 DUV firmware, 11 MPI firmware, 12 FC RISC firmware) against the
 * new version of the image record. */
MORIX_EXPORT int ComparePelkoFlashComponentsVersion(SDMDevice *device, const SFlashComponentsVersion *adapter,
                                                    const SCnaFlashImageVersions *image, uint32_t kind);

/* The same field of both records for component kind `kind` (1-12, 14, 15;
 * see the record's fields). */
MORIX_EXPORT int CompareFlashComponentsVersion(SDMDevice *device, const SFlashComponentsVersion *adapter,
                                               const SFlashComponentsVersion *image, uint32_t kind);

/* 0 when the adapter's active boot-code region starts with an x86 BIOS
 * image or with no PCI expansion-ROM image at all; 63 when it starts with
 * another image; 8 null adapter; 115 no memory; else the status of the
 * region's size query or read. */
MORIX_EXPORT uint32_t checkAdapterBios(SDMDevice *device);

#ifdef __cplusplus
}

#include <cstddef>
#include <span>

static_assert(sizeof(SFlashMemoBlock) == FLASH_MEMO_BLOCK_SIZE);
static_assert(offsetof(SFlashMemoBlock, FamilyFwVersion) == 16 && offsetof(SFlashMemoBlock, MbiVersion) == 20 &&
              offsetof(SFlashMemoBlock, bld_time) == 24 && offsetof(SFlashMemoBlock, ToolId) == 32 &&
              offsetof(SFlashMemoBlock, UpdateYear) == 36 && offsetof(SFlashMemoBlock, actcomplevel) == 43 &&
              offsetof(SFlashMemoBlock, ToolVersion) == 44);
static_assert(sizeof(SCnaFlashImageVersions) == FLASH_IMAGE_VERSIONS_SIZE);
static_assert(offsetof(SCnaFlashImageVersions, MbiVersion) == 72);
static_assert(sizeof(SFlashComponentsVersion) == FLASH_COMPONENTS_VERSION_SIZE);

#endif

#endif
