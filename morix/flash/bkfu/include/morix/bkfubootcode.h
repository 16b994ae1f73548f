/* The flash-update library's boot-code operations: PCI option-ROM images and
 * chains, and the BIOS, EFI and FCode images in them. They run the same
 * bodies as the tool engine's (pciheader.h, bios.h, efi.h, fcode.h) with the
 * library's profile: its own chip tables, its status values (BkfuStatus), its
 * model text form and its log (bkfuLogMessage).
 *
 * Every image and chain is read with the size of the buffer that holds it
 * (the argument after the pointer); nothing outside it is read or written.
 * An image that would leave the buffer counts as absent: checks answer 0
 * (or, for the image checks, their "not an image" status), patchers 22.
 * A null buffer answers 0 from a check and 1 (BKFU_ERR_FAILED) from an
 * operation that gives a status. */
#ifndef MORIX_BKFUBOOTCODE_H
#define MORIX_BKFUBOOTCODE_H

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"
#include "morix/pciheader.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- images and their records ------------------------------------------- */

/* 1 when the `size` bytes at `buffer` begin with the characters of `text`
 * (every character of it, none past `size`), else 0. */
MORIX_EXPORT uint32_t bkfuCompareSignature(const uint8_t *buffer, uint32_t size, const char *text);

/* The little-endian value of `width` bytes (1 to 4) at `address`; 0 for null
 * or another width. The library's own readers load in place and do not call
 * it. */
MORIX_EXPORT uint32_t bkfu_bkpci_chg_endian(const uint8_t *address, uint32_t width);

MORIX_EXPORT uint16_t bkfuGetDataOffset(const SPciRomHeader *header);
MORIX_EXPORT uint32_t bkfuGetImageLength(const SPciDataStructure *pcir); /* in bytes */
MORIX_EXPORT uint16_t bkfuGetDataLength(const SPciDataStructure *pcir);

/* Code-type and chain tests: 1 or 0 (0 for null). */
MORIX_EXPORT uint32_t bkfuIsBIOSImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsBiosImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsFcodeImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsEfiImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsLastImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsDriverImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t bkfuIsVendorImage(const SPciDataStructure *pcir);
/* The library takes code type 2 and also code type 0 for a PXE image. */
MORIX_EXPORT uint32_t bkfuIsPXEImage(const SPciDataStructure *pcir);

/* As GetHeaderAndData, PrintDataStructure and GetFileImageHeader, logging
 * through the library's log. */
MORIX_EXPORT uint32_t bkfuGetHeaderAndData(const uint8_t *image, uint32_t size, const SPciRomHeader **header,
                                           const SPciDataStructure **pcir);
MORIX_EXPORT void bkfuPrintDataStructure(const SPciRomHeader *header, const SPciDataStructure *pcir,
                                         uint32_t image_number);
MORIX_EXPORT uint32_t bkfuGetFileImageHeader(FILE *file, uint8_t header[PCI_FILE_HEADER_READ],
                                             uint8_t pcir[PCI_FILE_HEADER_READ], uint32_t offset);

/* Image tests on an image start within the `size` bytes that follow it, as
 * their tool twins; the PXE test is bkfuIsPXEImage's. */
MORIX_EXPORT uint32_t bkfuIsThisPciImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisLastImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisBIOSImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisBiosImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisFcodeImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisEFIImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t bkfuIsThisPXEImage(const uint8_t *image, uint32_t size);
/* The image length in bytes, 0 unless both signatures are present. (The
 * tool engine exports the same operation as ImageSectorLength.) */
MORIX_EXPORT uint32_t bkfuImageSectorLength(const uint8_t *image, uint32_t size);

/* --- chains ---------------------------------------------------------------- */

/* Just past the last image of a complete chain; null otherwise. */
MORIX_EXPORT const uint8_t *bkfuGetBootCodeEnd(const uint8_t *chain, uint32_t size);

/* Chain checks for the adapter of PCI device ID `device_id`: 1 when the
 * chain reaches its last image (and, for the NIC check, every image fits the
 * adapter), else 0. EFI and FCode results do not fail the FCoE and iSCSI
 * checks; the NIC check takes no device's images but the adapter's own. */
MORIX_EXPORT uint32_t bkfuValidateFCoEPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t bkfuValidateiSCSIPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t bkfuValidateNICPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t bkfuValidateNICPartitionPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);

/* Patch every image of the chain for one adapter (BIOS: identity, model text
 * of at most 17 characters, checksum, fitting check; EFI and FCode: device
 * ID). 0; 22 when an image is not valid or the chain has no last image (the
 * iSCSI patcher also when the chain holds no BIOS, EFI or FCode image), or
 * a BIOS image's data structure lies where its patch would write; else
 * the failing image's status (1, 9, 10, 12). Images before the failing one
 * stay patched. */
MORIX_EXPORT BkfuStatus bkfuUpdateAllPciHeaders(uint8_t *chain, uint32_t size, uint16_t ssvid, uint16_t ssdid,
                                                uint16_t device_id, const char *model);
MORIX_EXPORT BkfuStatus bkfuUpdateiSCSIPciHeaders(uint8_t *chain, uint32_t size, uint16_t ssvid, uint16_t ssdid,
                                                  uint16_t device_id, const char *model);

/* --- BIOS images ------------------------------------------------------------- */

/* As ComputeChecksum and isCommonBIOSImage. */
MORIX_EXPORT uint32_t bkfuComputeChecksum(uint32_t update, uint8_t *buffer, uint32_t size, uint32_t offset);
MORIX_EXPORT uint32_t bkfuIsCommonBIOSImage(const uint8_t *buffer, uint32_t size, uint32_t offset);

/* Patch a common BIOS image for an FC or FCoE function (chip name
 * "YDQ%04X"): 0, 9 for a chip outside the library's table (the fields it
 * covers are written), 22 when the image's first 90 bytes leave the buffer
 * (the patch writes up to byte 89: 17 model characters, four blanks, a
 * zero). The subsystem device ID is not used. */
MORIX_EXPORT BkfuStatus bkfuUpdateImage(uint16_t ssdid, uint16_t ssvid, uint8_t *buffer, uint32_t size,
                                        const char *model, const char *chip, uint32_t offset);
/* The same for iSCSI functions, with the iSCSI tables. */
MORIX_EXPORT BkfuStatus bkfuUpdateiSCSIImage(uint16_t ssdid, uint16_t ssvid, uint8_t *buffer, uint32_t size,
                                             const char *model, const char *chip, uint32_t offset);

/* Whether the BIOS image at `offset` fits the adapter of hardware-type text
 * `hw_type`: 0, 10 or 12. */
MORIX_EXPORT BkfuStatus bkfuValidate(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t offset);

/* --- EFI and FCode images ---------------------------------------------------- */

/* 1 when the first four characters of `hw_type` name one of the chips the
 * library's common EFI and FCode images serve; the buffer is not read. */
MORIX_EXPORT uint32_t bkfuIsCommonEFIImage(const uint8_t *buffer, const char *hw_type);
MORIX_EXPORT uint32_t bkfuIsCommonFCodeImage(const uint8_t *buffer, const char *hw_type);

/* The image against the adapter: 0, 7 (no option-ROM image at the offset,
 * or an SBus image without 0xF1) or 11 (its chip does not fit). */
MORIX_EXPORT BkfuStatus bkfuValidateEFI(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t offset);
MORIX_EXPORT BkfuStatus bkfuValidateFCode(const uint8_t *buffer, uint32_t size, const char *hw_type, uint32_t sbus,
                                          uint32_t offset);

/* Write the chip's device ID into the image's data structure: 0; 1 for a
 * chip name outside the library's list (nothing written); 22 when the header
 * or the device ID leaves the buffer. The subsystem IDs are not used. */
MORIX_EXPORT BkfuStatus bkfuUpdateImageEFI(uint32_t ssdid, uint32_t ssvid, uint8_t *buffer, uint32_t size,
                                           const char *chip, uint32_t offset);
MORIX_EXPORT BkfuStatus bkfuUpdateImageFCode(uint32_t ssdid, uint32_t ssvid, uint8_t *buffer, uint32_t size,
                                             const char *chip, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
