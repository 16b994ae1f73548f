/* The flash-update library's reading of a multi-boot image: its image
 * layout table (header, region entries, time stamp, card-type lists), the
 * card-type match by device family, the checks of the components the table
 * points at, the flash layout locator, and the word sums. They share their
 * bodies with the tool engine's operations of the same names without the
 * prefix, logging through bkfuLogMessage and recording versions in the
 * library's record.
 *
 * Images come from files: every routine that reads a buffer takes its
 * length right after the pointer, and a record, component, header or
 * trailer that does not lie wholly inside it is absent (null, no match,
 * 0xFFFF) or invalid (0). Null inputs: checks answer 0, status operations 1.
 * Nothing in an image is changed. */
#ifndef MORIX_BKFUILT_H
#define MORIX_BKFUILT_H

#include "morix/bkflashupdate.h"
#include "morix/components.h"
#include "morix/iltcardtype.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"
#include "morix/pciheader.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's two table signatures: ILT_HEADER ("ZFIM") and ILT_HEADER2
 * ("ZILT"), the tool's values. */
#define ILT_HEADER2 ILT_HEADER_V2
/* The image header size the library reports (it is only logged). */
#define BKFU_ILT_IMAGE_HEADER_SIZE 32u
/* The most entries (regions and time stamp) and the most entries of one
 * card-type list the library takes in a table. */
#define BKFU_ILT_MAX_ENTRIES 256u
#define BKFU_ILT_MAX_LIST_ENTRIES 1024u
/* The maker's PCI vendor ID, the only vendor a card-type entry matches for. */
#define BKFU_MAKER_VENDOR_ID PCI_VENDOR_ID_BRENIK

/* --- layout-table header and region entries ----------------------------- */

MORIX_EXPORT uint16_t bkfuILT_Header_GetImageHeaderSize(void);
/* 1 when the 32-byte header is inside and its signature is "ZFIM" or "ZILT". */
MORIX_EXPORT uint32_t bkfuILT_Header_CompareSignature(const uint8_t *table, uint32_t size);
/* Header fields; 0 when the header is not inside `size`. */
MORIX_EXPORT uint16_t bkfuILT_Header_GetTableVersion(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t bkfuILT_Header_GetTableLength(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t bkfuILT_Header_GetTableCheckSum(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t bkfuILT_Header_GetNumOfRegionEntries(const uint8_t *table, uint32_t size);
/* "%02d.%02d.%02d" of the image version into `text` (cut to `text_size`). */
MORIX_EXPORT char *bkfuILT_Header_GetImageVersion(const uint8_t *table, uint32_t size, char *text, size_t text_size);
/* The six digits without a terminator (at most `text_size`); returns 0. */
MORIX_EXPORT uint32_t bkfuILT_Header_GetImageVersionNoSeparator(const uint8_t *table, uint32_t size, char *text,
                                                                size_t text_size);
/* Region entry `index` (0 to N - 2) when inside, else null. */
MORIX_EXPORT const ILT_Region_t *bkfuILT_Region_GetRegionByIndex(const uint8_t *table, uint32_t size, uint16_t index);
/* The time-stamp entry at N x 32 when N > 0 and it is inside, else null. */
MORIX_EXPORT ILT_Timestamp_t *bkfuILT_Region_GetTimeStampEntry(uint8_t *table, uint32_t size);

/* 1 when the `size` bytes at `table` hold the whole table: header, regions,
 * time stamp, card-type header and every list with its entries, with at
 * most 256 entries and at most 1024 entries in a list; else 0 (logged). */
MORIX_EXPORT uint32_t bkfuILT_ValidateILTHeader(const uint8_t *table, uint32_t size);

/* Whether the image of `image_size` bytes starting with `table` is for the
 * adapter: 5 (image under 32 bytes, or the adapter not in the card-type
 * lists), 6 (signature), 25 (table version other than 1 or 2; or a table
 * that does not lie in the image: bkfuILT_ValidateILTHeader fails, the table
 * length is under (N + 1) x 32 or past the image, or a region's component
 * passes the image), else 0. A wrong table checksum is only logged. */
MORIX_EXPORT BkfuStatus bkfuValidateILTImageHeader(uint32_t device_id, uint32_t subsystem_device_id,
                                                   uint32_t subsystem_vendor_id, const uint8_t *table,
                                                   uint32_t image_size);
/* Whether the image holds the firmware region of the adapter's chip
 * revision: 5 and 6 and 25 as above, 26 when it does not, or when its regions
 * carry revisions and none is the adapter's; else 0. */
MORIX_EXPORT BkfuStatus bkfuValidateILTChipVersion(uint16_t chip_revision, const uint8_t *table, uint32_t image_size);

/* Copies the region's component into `destination` (0), or answers
 * 0xFFFFFFFF and copies nothing (null argument, component past the image or
 * longer than the destination). */
MORIX_EXPORT uint32_t bkfuGetSpecificImageComponentInBuffer(uint8_t *destination, uint32_t destination_size,
                                                            const uint8_t *image, uint32_t image_size,
                                                            const ILT_Region_t *region);

/* --- card types -------------------------------------------------------- */

MORIX_EXPORT const ILT_CardTypeHeader_t *bkfuILT_CardType_Header_GetCardListHeader(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t bkfuILT_CardType_Header_GetNumOfCardTypeList(const uint8_t *table, uint32_t size);
MORIX_EXPORT const ILT_CardTypeList_t *bkfuILT_CardTypeList_GetCardTypeListByIndex(const uint8_t *table, uint32_t size,
                                                                                   uint16_t index);
MORIX_EXPORT void bkfuResetSwapBit(uint16_t *card_type);
MORIX_EXPORT uint32_t bkfuCardTypeCompare(uint16_t region_card_type, uint16_t adapter_card_type);

/* 1 when the entry is the maker's, its device ID and the adapter's are of
 * one family (Dervaan, K4X, Wenna, Drusa), and each subsystem ID is equal or
 * 0xFFFF on either side; else 0 (null entry, other device IDs). */
MORIX_EXPORT uint32_t bkfuILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t *entry, uint32_t device_id,
                                                            uint32_t subsystem_device_id, uint32_t subsystem_vendor_id);
/* 1 when some default list (card type 0) names the adapter. */
MORIX_EXPORT uint32_t bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(const uint8_t *table, uint32_t size,
                                                                            uint32_t device_id,
                                                                            uint32_t subsystem_device_id,
                                                                            uint32_t subsystem_vendor_id);
/* The card type of the first list naming the adapter, default lists only
 * when the table has no other; 0xFFFF when none. */
MORIX_EXPORT uint16_t bkfuILT_CardTypeList_GetMyCardTypeFromCardList(const uint8_t *table, uint32_t size,
                                                                     uint32_t device_id, uint32_t subsystem_device_id,
                                                                     uint32_t subsystem_vendor_id);
/* The same with default lists walked like the others. */
MORIX_EXPORT uint16_t bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(const uint8_t *table, uint32_t size,
                                                                        uint32_t device_id,
                                                                        uint32_t subsystem_device_id,
                                                                        uint32_t subsystem_vendor_id);

/* --- word sums and byte routines ---------------------------------------- */

/* The two's complement of the 16-bit (32-bit) sum of `count` little-endian
 * words, and the plain 16-bit sum; the buffer must hold them all. */
MORIX_EXPORT uint16_t bkfuHLPR_Sum16(const void *buffer, uint32_t count);
MORIX_EXPORT uint32_t bkfuHLPR_Sum32(const void *buffer, uint32_t count);
MORIX_EXPORT uint16_t bkfuCalculateChksum(const void *buffer, uint32_t count);
MORIX_EXPORT uint32_t bkfuHLPR_GetDoubleWord(uint16_t low, uint16_t high);
MORIX_EXPORT uint8_t bkfuHLPR_GetByte0(uint32_t value);
MORIX_EXPORT uint8_t bkfuHLPR_GetByte1(uint32_t value);
MORIX_EXPORT uint8_t bkfuHLPR_GetByte2(uint32_t value);
MORIX_EXPORT uint8_t bkfuHLPR_GetByte3(uint32_t value);
MORIX_EXPORT uint32_t bkfuHLPR_BEndian4(const uint8_t *bytes);

/* --- flash layout locator ---------------------------------------------- */

/* 1 when the 16 bytes at `locator` (within `size`) begin with exactly
 * "ZFLT" and their eight words sum to 0, else 0. */
MORIX_EXPORT uint32_t bkfuValidateFLTLocator(const uint8_t *locator, uint32_t size);

/* --- component checks (1 valid, 0 not) ---------------------------------- */

/* RISC firmware: the 120-byte header (1 copied, 0 not inside), its version
 * as the record's FC RISC firmware version, the check of its versions
 * against the region's and of its chip-support word. */
MORIX_EXPORT uint32_t bkfuGetFirmwareHeader(SFirmwareHeader *destination, const uint8_t *data, uint32_t size);
MORIX_EXPORT void bkfuGetRiscVersion(SBkfuImageVersions *versions, const SFirmwareHeader *header);
MORIX_EXPORT void bkfuPrintFirmwareHeader(const SFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateFirmware(const ILT_Region_t *region, uint32_t chip_support,
                                           const SFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateRiscFirmwareImage(const uint8_t *image, uint32_t image_size,
                                                    const ILT_Region_t *region, SBkfuImageVersions *versions,
                                                    uint32_t chip_support);

/* EDC PHY and management-processor firmware (36-byte headers). */
MORIX_EXPORT uint32_t bkfuGetEdcFirmwareHeader(SEdcFirmwareHeader *destination, const uint8_t *data, uint32_t size);
MORIX_EXPORT void bkfuPrintEdcFirmwareHeader(const SEdcFirmwareHeader *header);
MORIX_EXPORT void bkfuGetEdcFirmwareVersion(SBkfuImageVersions *versions, const SEdcFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateEdcFirmware(const ILT_Region_t *region, const SEdcFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateEdcFirmwareImage(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuGetMpiFirmwareHeader(SMpiFirmwareHeader *destination, const uint8_t *data, uint32_t size);
MORIX_EXPORT void bkfuPrintMpiFirmwareHeader(const SMpiFirmwareHeader *header);
MORIX_EXPORT void bkfuGetMpiFirmwareVersion(SBkfuImageVersions *versions, const SMpiFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateMpiFirmware(const ILT_Region_t *region, const SMpiFirmwareHeader *header);
MORIX_EXPORT uint32_t bkfuValidateMpiFirmwareImage(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, SBkfuImageVersions *versions);

/* Bootloader, CRBinit and Varnick: the trailer at length - 32 of the
 * component of `length` bytes at `data` (within `size`), a zero 32-bit sum
 * over length / 4 words; the trailer's version recorded when valid. The
 * image forms check the region's component (offset and length from the
 * entry) whatever its chip revision. */
MORIX_EXPORT uint32_t bkfuValidateBootloader(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                             SBkfuImageVersions *versions, uint32_t length);
MORIX_EXPORT uint32_t bkfuValidateCRBinit(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                          SBkfuImageVersions *versions, uint32_t length);
MORIX_EXPORT uint32_t bkfuValidateVarnick(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                          SBkfuImageVersions *versions, uint32_t length);
MORIX_EXPORT uint32_t bkfuValidateBootloaderImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateCRBinitImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateVarnickImage(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               SBkfuImageVersions *versions);

/* K4X firmware: signature 0x40400003 and a zero sum over (u32 at 12) / 4
 * words, all within the buffer; version as the record's NIC firmware
 * version. The buffer form keeps the version to itself. */
MORIX_EXPORT uint32_t bkfuValidateK4XFirmware(const uint8_t *data, uint32_t size, const ILT_Region_t *region,
                                              SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateK4XFirmwareImage(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateK4XFirmwareBuffer(const uint8_t *data, uint32_t size);

/* Management-processor configuration parameters. */
MORIX_EXPORT uint32_t bkfuGetMpiCfgParamsHeader(SMpiCfgParamsHeader *destination, const uint8_t *data, uint32_t size);
MORIX_EXPORT void bkfuGetMpiCfgParamsVersion(SBkfuImageVersions *versions, const SMpiCfgParamsHeader *header);
MORIX_EXPORT void bkfuPrintMpiCfgParamsHeaderInfo(const SMpiCfgParamsHeader *header);
MORIX_EXPORT uint32_t bkfuVerifyMpiCfgParamsHeaderChkSum(const uint8_t *copy, uint32_t size,
                                                         const SMpiCfgParamsHeader *header);
MORIX_EXPORT uint32_t bkfuValidateMpiCfgParamsSignature(const ILT_Region_t *region, const SMpiCfgParamsHeader *header);
/* 1 valid, 0 not (a component over 64 KiB or past the image included), 4
 * when the 64 KiB work buffer cannot be allocated. */
MORIX_EXPORT uint32_t bkfuValidateMpiConfigParamImage(const uint8_t *image, uint32_t image_size,
                                                      const ILT_Region_t *region, SBkfuImageVersions *versions);

#ifdef __cplusplus
}
#endif

#endif
