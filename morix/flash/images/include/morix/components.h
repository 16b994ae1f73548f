/* Checks of the components of a multi-boot image that are not option-ROM
 * chains of their own: the first converged family's boot code (a chain and
 * the flash layout locator after it), RISC firmware with its 120-byte
 * header, EDC PHY and management-processor firmware with their 36-byte
 * headers, bootloader, CRBinit and Varnick components with their 32-byte
 * trailers, K4X/NIC firmware and the management-processor configuration
 * parameters. A component is checked before it is written: its signature,
 * its sum, and its version against the version its layout-table entry
 * states. The checks record the component's version on the new side of
 * the caller's record: the header forms as soon as the header is read, the
 * trailer and NIC forms when they pass.
 *
 * Images come from files, so every routine takes the length of the buffer
 * it reads right after the pointer. A component whose offset + length lies
 * past the image, or whose header, trailer or summed words do not lie
 * wholly inside it, is invalid (0); nothing outside the buffers is read.
 * Checks answer 1 (valid) or 0 unless stated; nothing in the image is
 * changed. */
#ifndef MORIX_COMPONENTS_H
#define MORIX_COMPONENTS_H

#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's version records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;
typedef struct _SFlashComponentsVersion SFlashComponentsVersion;

#define RISC_FIRMWARE_HEADER_SIZE 120u
#define FIRMWARE_HEADER36_SIZE 36u
#define COMPONENT_TRAILER_SIZE 32u
#define MPI_CFG_PARAMS_HEADER_SIZE 32u

/* Chip-support word of the first converged family's RISC firmware. */
#define RISC_CHIP_SUPPORT_CONVERGED 8u
#define EDC_FIRMWARE_COOKIE 0x5555BBBBu
#define EDC_FIRMWARE_SUPPORTED 0x20000008u
#define MPI_FIRMWARE_SUPPORTED 0x10000008u

#define CRBINIT_SIGNATURE 0x40400000u
#define VARNICK_SIGNATURE 0x40400001u
#define BOOTLOADER_SIGNATURE 0x40400002u
#define NIC_FIRMWARE_SIGNATURE 0x40400003u
/* Component sizes the fixed-size trailer checks assume. */
#define BOOTLOADER_COMPONENT_SIZE 131072u /* also Varnick */
#define CRBINIT_COMPONENT_SIZE 16384u

#define MPI_CFG_PARAMS_SIGNATURE 0x5555AAAAu
/* The work buffer the configuration component is copied into; a longer
 * component is refused. */
#define MPI_CFG_WORK_BUFFER_SIZE 65536u
/* Bytes the configuration checksum covers (320 words). */
#define MPI_CFG_CHECKSUM_SPAN 1280u

/* GetAdapterCRBinitVersion: the data is not a valid CRBinit. */
#define CRBINIT_NOT_VALID 22u

/* Device IDs the first converged family's boot-code checks are run with. */
#define CONVERGED_NIC_BOOT_DEVICE 0x8000u
#define CONVERGED_FCOE_BOOT_DEVICE 0x8001u

/* RISC firmware header; every word big-endian as stored (read them with
 * HLPR_BEndian4 on the bytes). */
typedef struct __attribute__((packed)) _SFirmwareHeader {
    uint8_t preamble0[4];
    uint8_t preamble1[4];
    uint8_t startAddress[4];
    uint8_t addressLength[4];
    uint8_t majorVersion[4];
    uint8_t minorVersion[4];
    uint8_t subMinorVersion[4];
    uint8_t attributesLow[4];
    uint8_t chipSupport[4]; /* the chip family the firmware is built for */
    uint8_t attributesHigh[4];
    uint8_t reserved[76];
    uint8_t postamble[4];
} SFirmwareHeader;

/* The 36-byte header of EDC PHY and of management-processor firmware. */
typedef struct __attribute__((packed)) _SEdcFirmwareHeader {
    uint32_t cookie; /* little-endian; EDC_FIRMWARE_COOKIE */
    uint8_t reserved1[12];
    uint8_t versionUnused;   /* byte 16 */
    uint8_t versionMajor;    /* byte 17 */
    uint8_t versionMinor;    /* byte 18 */
    uint8_t versionSubMinor; /* byte 19 */
    uint8_t reserved2[12];
    uint8_t supported[4]; /* big-endian */
} SEdcFirmwareHeader;

typedef SEdcFirmwareHeader SMpiFirmwareHeader; /* cookie not tested */

typedef struct __attribute__((packed)) _SMpiCfgParamsHeader {
    uint32_t signature; /* MPI_CFG_PARAMS_SIGNATURE */
    uint32_t checksum;
    uint32_t headerSize;
    uint32_t dataSize;
    uint32_t port0Offset;
    uint32_t port1Offset;
    uint16_t subsystemVendorId;
    uint16_t subsystemDeviceId;
    uint8_t versionSubMinor; /* byte 28 */
    uint8_t versionMinor;    /* byte 29 */
    uint8_t versionMajor;    /* byte 30 */
    uint8_t versionReserved; /* byte 31 */
} SMpiCfgParamsHeader;

#ifdef __cplusplus
static_assert(sizeof(SFirmwareHeader) == RISC_FIRMWARE_HEADER_SIZE && offsetof(SFirmwareHeader, majorVersion) == 16 &&
                  offsetof(SFirmwareHeader, chipSupport) == 32 && offsetof(SFirmwareHeader, postamble) == 116,
              "RISC firmware header");
static_assert(sizeof(SEdcFirmwareHeader) == FIRMWARE_HEADER36_SIZE &&
                  offsetof(SEdcFirmwareHeader, versionMajor) == 17 && offsetof(SEdcFirmwareHeader, supported) == 32,
              "EDC and management-processor firmware header");
static_assert(sizeof(SMpiCfgParamsHeader) == MPI_CFG_PARAMS_HEADER_SIZE &&
                  offsetof(SMpiCfgParamsHeader, subsystemVendorId) == 24 &&
                  offsetof(SMpiCfgParamsHeader, versionSubMinor) == 28,
              "management-processor configuration header");
#endif

/* --- boot code of the first converged family -------------------------- */

/* The region's component is a chain for `device_id` (NIC or FCoE check)
 * whose versions the option-ROM walk records, followed by a valid flash
 * layout locator. A complete chain that ends past the component, or leaves
 * fewer than 16 bytes after it, fails the locator ("Unable to validate
 * FLTDS."). */
MORIX_EXPORT uint32_t ValidateNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                          uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           uint16_t device_id, SCnaFlashImageVersions *versions);

/* --- RISC firmware ----------------------------------------------------- */

/* Copies the 120-byte header from the `size` bytes at `data`: 1, or 0
 * (destination untouched) when they do not hold it. */
MORIX_EXPORT uint32_t GetFirmwareHeader(SFirmwareHeader *destination, const uint8_t *data, uint32_t size);
/* The low bytes of the major, minor and sub-minor words as the record's new
 * RISC firmware version. */
MORIX_EXPORT void GetRiscVersion(SCnaFlashImageVersions *versions, const SFirmwareHeader *header);
MORIX_EXPORT void PrintFirmwareHeader(const SFirmwareHeader *header);
/* The same three bytes as the RISC firmware version of a components record. */
MORIX_EXPORT void GetRiscFirmwareVersion(SFlashComponentsVersion *versions, const SFirmwareHeader *header);
/* Reads the header of the region's component, records its version and logs
 * the header: 1; 0 and nothing recorded when the header does not lie inside
 * the image (or an argument is null). */
MORIX_EXPORT uint32_t GetRiscFirmwareVersionFromFlashImage(const uint8_t *image, uint32_t image_size,
                                                           const ILT_Region_t *region,
                                                           SFlashComponentsVersion *versions);
/* Version words equal to the region's version bytes, and the chip-support
 * word 8 (first form) or `chip_support`. */
MORIX_EXPORT uint32_t ValidateFirmware(const ILT_Region_t *region, const SFirmwareHeader *header);
MORIX_EXPORT uint32_t ValidateFirmwareGeneric(const ILT_Region_t *region, uint32_t chip_support,
                                              const SFirmwareHeader *header);
MORIX_EXPORT uint32_t ValidateRiscFirmwareImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateRiscFirmwareImageGeneric(const uint8_t *image, uint32_t image_size,
                                                       const ILT_Region_t *region, SCnaFlashImageVersions *versions,
                                                       uint32_t chip_support);

/* --- EDC and management-processor firmware ----------------------------- */

/* Copy the 36-byte header: 1, or 0 (destination untouched) when the `size`
 * bytes at `data` do not hold it. */
MORIX_EXPORT uint32_t GetEdcFirmwareHeader(SEdcFirmwareHeader *destination, const uint8_t *data, uint32_t size);
MORIX_EXPORT uint32_t GetMpiFirmwareHeader(SMpiFirmwareHeader *destination, const uint8_t *data, uint32_t size);
/* Header bytes 17, 18, 19 as the record's new EDC or MPI firmware version. */
MORIX_EXPORT void GetEdcFirmwareVersion(SCnaFlashImageVersions *versions, const SEdcFirmwareHeader *header);
MORIX_EXPORT void GetMpiFirmwareVersion(SCnaFlashImageVersions *versions, const SMpiFirmwareHeader *header);
MORIX_EXPORT void PrintEdcFirmwareHeader(const SEdcFirmwareHeader *header);
MORIX_EXPORT void PrintMpiFirmwareHeader(const SMpiFirmwareHeader *header);
/* Versions equal to the region's and the supported value right; EDC also
 * needs its cookie. */
MORIX_EXPORT uint32_t ValidateEdcFirmware(const ILT_Region_t *region, const SEdcFirmwareHeader *header);
MORIX_EXPORT uint32_t ValidateMpiFirmware(const ILT_Region_t *region, const SMpiFirmwareHeader *header);
MORIX_EXPORT uint32_t ValidateEdcFirmwareImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateMpiFirmwareImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SCnaFlashImageVersions *versions);

/* --- bootloader, CRBinit and Varnick trailers --------------------------- */

/* Fixed-size forms: the component of 131,072 (CRBinit 16,384) bytes at
 * `data`, which must lie within its `size` bytes; the trailer's signature
 * and a zero 32-bit sum over the whole component; then the trailer's
 * version bytes are recorded. The chip revision is not used. */
MORIX_EXPORT uint32_t ValidateBootloader(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                         SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateCRBinit(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                      SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateVarnick(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                      SCnaFlashImageVersions *versions, uint16_t chip_revision);
/* Generic forms: the component of `length` bytes (at least 32, within
 * `size`), its trailer at length - 32 and length / 4 words summed. */
MORIX_EXPORT uint32_t ValidateBootloaderGeneric(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                                SCnaFlashImageVersions *versions, uint32_t length);
MORIX_EXPORT uint32_t ValidateCRBinitGeneric(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                             SCnaFlashImageVersions *versions, uint32_t length);
MORIX_EXPORT uint32_t ValidateVarnickGeneric(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                             SCnaFlashImageVersions *versions, uint32_t length);
/* Chip-revision gate: a null region passes (1); a region of revision 0, or
 * above 0x53 and equal to `chip_revision`, is checked in its fixed size;
 * every other region passes unchecked. */
MORIX_EXPORT uint32_t ValidateBootloaderImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateCRBinitImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateVarnickImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           SCnaFlashImageVersions *versions, uint16_t chip_revision);
/* The generic check of the region's component (a null region gives 0). */
MORIX_EXPORT uint32_t ValidateBootloaderImageGeneric(const uint8_t *image, uint32_t image_size,
                                                     const ILT_Region_t *region, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateCRBinitImageGeneric(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateVarnickImageGeneric(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  SCnaFlashImageVersions *versions);

/* The fixed-size CRBinit check on the `size` bytes of a CRBinit region read
 * from the adapter: 0 with the trailer's version stored as the record's
 * existing CRBinit version, or 22 (record untouched) when the data is not a
 * valid CRBinit or holds fewer than 16,384 bytes. The chip revision is not
 * used. */
MORIX_EXPORT uint32_t GetAdapterCRBinitVersion(const uint8_t *data, uint32_t size, SCnaFlashImageVersions *versions,
                                               uint16_t chip_revision);

/* --- K4X and NIC firmware ---------------------------------------------- */

/* The signature at 0 and a zero 32-bit sum over (u32 at 12) / 4 words, all
 * within the `size` bytes at `data`; then bytes 4, 5, 6 as the record's new
 * NIC firmware version. The K4X form ignores the chip revision. */
MORIX_EXPORT uint32_t ValidateK4XFirmware(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                          SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateNicFirmware(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                          SCnaFlashImageVersions *versions);
/* A null region gives 0; a region of revision 0 is checked; on an adapter
 * above revision 0x53, regions 0x74 and 0x97 of the adapter's revision are
 * checked; everything else passes unchecked. */
MORIX_EXPORT uint32_t ValidateK4XFirmwareImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint32_t ValidateNicFirmwareImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SCnaFlashImageVersions *versions);

/* --- management-processor configuration parameters --------------------- */

/* Copies the 32-byte header: 1, or 0 (destination untouched) when the
 * `size` bytes at `data` do not hold it. */
MORIX_EXPORT uint32_t GetMpiCfgParamsHeader(SMpiCfgParamsHeader *destination, const uint8_t *data, uint32_t size);
/* Bytes 30, 29, 28 as the record's new configuration version. */
MORIX_EXPORT void GetMpiCfgParamsVersion(SCnaFlashImageVersions *versions, const SMpiCfgParamsHeader *header);
MORIX_EXPORT void PrintMpiCfgParamsHeaderInfo(const SMpiCfgParamsHeader *header);
/* 1 when the two's complement of the sum of the first 320 words of the
 * `size` bytes at `copy` (bytes 4-7 taken as 0, bytes past `size` as 0)
 * equals the header's checksum. */
MORIX_EXPORT uint32_t VerifyMpiCfgParamsHeaderChkSum(const uint8_t *copy, uint32_t size,
                                                     const SMpiCfgParamsHeader *header);
MORIX_EXPORT uint32_t ValidateMpiCfgParamsSignature(const ILT_Region_t *region, const SMpiCfgParamsHeader *header);
/* Header signature, copy of the component into the 64 KiB work buffer (a
 * longer component, or one past the image, fails: "Unable to get MPI Cfg
 * data"), then the checksum. */
MORIX_EXPORT uint32_t ValidateMpiConfigParamImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  SCnaFlashImageVersions *versions);

#ifdef __cplusplus
}
#endif

#endif
