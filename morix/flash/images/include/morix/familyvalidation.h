/* Validation of a multi-boot image against one adapter, family by family.
 * For each family a component walk goes over the region entries of the
 * image layout table, keeps the regions that apply to the adapter (card
 * type, and for the newer families chip revision), hands each to the
 * family's region dispatcher, which picks the check by region code, and
 * records the versions it finds in the engine's version record. The engine
 * counts the regions that apply, runs the walk and accepts the image only
 * when the walk answers that count.
 *
 * Images come from files, so every routine takes the image's length right
 * after the pointer and reads nothing outside it. A table of more than
 * MAX_WALKED_REGIONS region entries, or one whose region entries do not all
 * lie within the image, is refused whole: its count is 0 and its walk
 * answers REGION_WALK_REFUSED, with no region read. (With more entries a
 * failing region's status code could equal the count of matching regions,
 * and a failed image would pass.) */
#ifndef MORIX_FAMILYVALIDATION_H
#define MORIX_FAMILYVALIDATION_H

#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;
typedef struct _SFlashComponentsVersion SFlashComponentsVersion;
typedef struct _SAdapterImageInfo SAdapterImageInfo;

/* The most region entries a walk or count takes (see above). */
#define MAX_WALKED_REGIONS 212u
/* The walk's answer for a table it refuses; never a count (at most 212)
 * nor a region status code. */
#define REGION_WALK_REFUSED 0xFFu

/* Region status codes of the dispatchers (0: valid). */
#define REGION_STATUS_NIC_BOOT 0xFBu /* also Wenna FC boot code, Pelko signature */
#define REGION_STATUS_MPI 0xFAu      /* MPI configuration or firmware (first converged) */
#define REGION_STATUS_EDC 0xF9u
#define REGION_STATUS_BOOT_CODE 0xF8u /* FCoE, iSCSI, FC boot code, expansion; Pelko MPI */
#define REGION_STATUS_RISC 0xF7u
#define REGION_STATUS_BOOTLOADER 0xF6u
#define REGION_STATUS_VARNICK 0xF5u
#define REGION_STATUS_CRBINIT 0xF4u
#define REGION_STATUS_NIC_FIRMWARE 0xF3u
#define REGION_STATUS_DUV_SOFTROM 0xE1u
#define REGION_STATUS_DUV_FW 0xDFu
#define REGION_STATUS_TRUNKING_DUV_FW 0xDEu
#define REGION_STATUS_SIGNATURE 0xDCu
#define REGION_STATUS_MPI_FW 0xDBu
#define REGION_STATUS_FW_PRELOAD 0xDAu
#define REGION_STATUS_FC_BOARD_CONFIG 0xD9u
#define REGION_STATUS_DUV_BOARD_CONFIG 0xD8u
#define REGION_STATUS_MPI_SOFTROM 0xD7u
#define REGION_STATUS_PCIE_SERDES 0xD6u
#define REGION_STATUS_FC_SOFTROM 0xD5u

/* Results of ValidateRiscFirmwareGeneric. */
#define RISC_FIRMWARE_GENERIC_VALID 28u
#define RISC_FIRMWARE_GENERIC_INVALID 30u

/* Bytes of the Vint signature region that hold its two markers. */
#define VINT_SIGNATURE_REGION_SIZE 392u
#define VINT_SIGNATURE_MARKER 0x534B3830u /* "08KS" little-endian */

/* --- counts, card type, chip revision ---------------------------------- */

/* Regions 0 to N - 2 whose card type applies to `card_type` (and whose chip
 * revision applies to `chip_revision`); a card type with bit 15 set counts
 * only the regions of card type 0. 0 for a refused table. */
MORIX_EXPORT uint8_t HowManyImagesForCardType(const uint8_t *image, uint32_t image_size, uint16_t card_type);
MORIX_EXPORT uint8_t HowManyImagesForCardTypeGeneric(const uint8_t *image, uint32_t image_size, uint16_t card_type,
                                                     uint16_t chip_revision);

/* The card type of the first list naming the adapter by both subsystem IDs
 * exactly, a default list (card type 0) counting only when it is the only
 * list; 0xFFFF when none does, for a null image, and for a table of more
 * than 255 lists or a list of more than 255 entries reached in the search. */
MORIX_EXPORT uint16_t ILT_WennaCardTypeList_GetMyCardTypeFromCardList(const uint8_t *image, uint32_t image_size,
                                                                      uint16_t subsystem_device_id,
                                                                      uint16_t subsystem_vendor_id);

/* 0 when the region applies to an adapter of `chip_revision`, else a
 * negative reason (-3 null region or other revision or unknown code, -12
 * adapter revision unknown, -13 firmware of another chip revision, -15 and
 * -16 reset and mini-dump regions of a revision). */
MORIX_EXPORT int32_t ValidateImageChipRevision(const ILT_Region_t *region, uint16_t chip_revision);

/* The K4X flash layout locator: "ZFLT" in any case followed by a zero,
 * eight 16-bit words summing to 0, and a table offset other than 0x3F1000.
 * 1 valid, 0 invalid (also when `size` does not hold 16 bytes). */
MORIX_EXPORT uint32_t ValidateK4XFLTLocator(const uint8_t *locator, uint32_t size);

/* --- component walks ------------------------------------------------------
 * Each copies the family's header values into the record, then checks the
 * regions that apply in table order: the number of regions validated, or
 * the status code of the first that failed (versions recorded before it
 * stay). `count` is the caller's count, not used. */
MORIX_EXPORT uint8_t ValidateImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                             uint16_t card_type, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint8_t ValidateK4XImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                                uint16_t card_type, SCnaFlashImageVersions *versions,
                                                uint16_t chip_revision);
MORIX_EXPORT uint8_t ValidateWennaImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                                  uint16_t card_type, SCnaFlashImageVersions *versions,
                                                  uint16_t chip_revision);
MORIX_EXPORT uint8_t ValidateDrusaImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                                  uint16_t card_type, SCnaFlashImageVersions *versions,
                                                  uint16_t chip_revision);
MORIX_EXPORT uint8_t ValidatePelkoImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                                  uint16_t card_type, SCnaFlashImageVersions *versions,
                                                  SAdapterImageInfo identity);
MORIX_EXPORT uint8_t ValidateVintImageComponents(const uint8_t *image, uint32_t image_size, uint8_t count,
                                                 uint16_t card_type, SFlashComponentsVersion *versions,
                                                 SAdapterImageInfo identity);
/* Every region of an image file that is only analysed. */
MORIX_EXPORT uint8_t ValidateGenericImageComponents(const uint8_t *image, uint32_t image_size,
                                                    SFlashComponentsVersion *versions,
                                                    const SAdapterImageInfo *identity);

/* --- region dispatchers: 0 or the region's status code ------------------ */
MORIX_EXPORT uint8_t ValidateImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                    SCnaFlashImageVersions *versions);
MORIX_EXPORT uint8_t ValidateK4XImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                       SCnaFlashImageVersions *versions, uint16_t chip_revision);
MORIX_EXPORT uint8_t ValidateWennaImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                         SCnaFlashImageVersions *versions);
MORIX_EXPORT uint8_t ValidateDrusaImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                         SCnaFlashImageVersions *versions);
MORIX_EXPORT uint8_t ValidatePelkoImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                         SCnaFlashImageVersions *versions, SAdapterImageInfo identity);
MORIX_EXPORT uint8_t ValidateGenericImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                           SFlashComponentsVersion *versions, const SAdapterImageInfo *identity);

/* --- boot-code region checks: 1 valid, 0 invalid --------------------------
 * The region's component is a chain of option-ROM images checked by the
 * header rules of its kind for `device_id`, then walked by the family's
 * version walk. The K4X NIC, FCoE and iSCSI checks also need a valid flash
 * layout locator in the 16 bytes after the chain ("Unable to validate
 * FLTDS."); a chain whose end cannot be found within the component fails
 * it. The K4X walk takes no NIC-partition device, so the partition check
 * fails on any image. */
MORIX_EXPORT uint32_t ValidateK4XNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                             uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateK4XFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateK4XiSCSIBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateK4XNICPartition(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateWennaNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateWennaFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateWennaiSCSIBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                 uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateWennaFCBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateDrusaNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateDrusaFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidateDrusaiSCSIBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                 uint16_t device_id, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidatePelkoFCBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              uint16_t device_id, SCnaFlashImageVersions *versions);
/* Region 0x11 (boot-code expansion) records into the expansion fields,
 * every other region into the boot-code fields. */
MORIX_EXPORT uint32_t ValidateVintFCBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                             uint16_t device_id, SFlashComponentsVersion *versions);

/* --- version-only checks: record a version and answer 1 -------------------
 * A version whose bytes do not lie within the component and the image is
 * not recorded. "From the firmware header": the big-endian words at
 * component bytes 16, 20 and 24, each cut to a byte. */
/* Pelko, into SCnaFlashImageVersions: the signature and trunking Duv
 * firmware record nothing; MPI firmware from the firmware header; Duv
 * firmware (EdcFwVersion) and Duv soft ROM (BootLoaderVersion) from
 * component bytes 79, 78, 77. */
MORIX_EXPORT uint32_t ValidatePelkoSignatureRegion(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidatePelkoMpiFw(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                         SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidatePelkoDuvFw(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                         SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidatePelkoDuvSoftROM(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t ValidatePelkoTrunkingDuvFw(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                 SCnaFlashImageVersions *versions);
/* Vint and analysis, into SFlashComponentsVersion: MPI firmware and soft
 * ROM from the firmware header (three bytes); Duv firmware and soft ROM
 * from component bytes 79-76; Duv and FC board config, preload area and
 * PCIe serdes from bytes 7-4; FC soft ROM records nothing. */
MORIX_EXPORT uint32_t ValidateMpiFw(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                    SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateMPISoftROM(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                         SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateDuvFw(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                    SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateDUVSoftROM(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                         SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateDUVBoardConfig(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                             SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateFwPreloadArea(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                            SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateFcBoardConfig(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                            SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidatePCIeSerdes(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                         SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t ValidateFcSoftROM(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                        SFlashComponentsVersion *versions);

/* The Vint signature region: without the marker at bytes 0-3 and at
 * 388-391 it is accepted unchecked (a format check, not an authentication)
 * and nothing is recorded; with both, the 32-bit words of its first
 * (u32 at 12) bytes must sum to 0 and bytes 7, 6, 5 become the signature
 * version. A component of fewer than 392 bytes is accepted when it lacks
 * the head marker and invalid when it has it; a component past the image,
 * or a summed length past the component, is invalid. 1 valid, 0 invalid. */
MORIX_EXPORT uint32_t ValidateVintSignatureRegion(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  SFlashComponentsVersion *versions);

/* RISC firmware of the Vint family and the analysis: records the header's
 * version, then 1 when the region's version bytes equal the header's and
 * the chip-support word equals `supported`; 0 otherwise and when the
 * 120-byte header does not lie within the component and the image. */
MORIX_EXPORT uint32_t ValidateRiscFirmware(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           SFlashComponentsVersion *versions, uint32_t supported);

/* RISC firmware of the factory region update: 30 for a null buffer or one
 * of fewer than 120 bytes; else the version is recorded (when `versions`
 * is given) and the result is 28 when the chip-support word equals
 * `supported` and header bytes 85-92 read "Firmware", else 30. */
MORIX_EXPORT uint32_t ValidateRiscFirmwareGeneric(const uint8_t *firmware, uint32_t size,
                                                  SCnaFlashImageVersions *versions, uint32_t supported);

#ifdef __cplusplus
}
#endif

#endif
