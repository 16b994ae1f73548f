/* PCI expansion-ROM images, the format of every adapter's boot code (x86
 * BIOS, Open Firmware FCode, PXE, EFI): a ROM header, a PCI data structure
 * it points to, and a flag on the last image of a chain. Images come from
 * flash or files, so the image's start is always read with the size of the
 * buffer that holds it. All 16-bit fields are little-endian. */
#ifndef MORIX_PCIHEADER_H
#define MORIX_PCIHEADER_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

typedef struct _SDMDevice SDMDevice;

#ifdef __cplusplus
extern "C" {
#endif

#define PCI_ROM_HEADER_SIZE 26u
#define PCI_DATA_STRUCTURE_SIZE 24u
/* Bytes of a data structure that must lie inside an image for it to be read:
 * every field up to the indicator. The two reserved bytes after it are never
 * read, so an image whose data structure ends the buffer there is whole. */
#define PCI_DATA_STRUCTURE_READ 22u
#define PCI_IMAGE_UNIT 512u

/* Code types of the data structure. */
#define PCI_CODE_TYPE_X86 0u
#define PCI_CODE_TYPE_FCODE 1u
#define PCI_CODE_TYPE_PXE 2u
#define PCI_CODE_TYPE_EFI 3u

/* The maker's PCI vendor ID. */
#define PCI_VENDOR_ID_BRENIK 0x1E6Bu

typedef struct __attribute__((packed)) _SPciRomHeader {
    uint8_t Signature[2];  /* 0x55 0xAA */
    uint8_t InitSize;      /* 512-byte units */
    uint8_t Reserved[21];  /* the BIOS images' patch fields lie here */
    uint8_t DataOffset[2]; /* u16: the data structure's offset from the image start */
} SPciRomHeader;

typedef struct __attribute__((packed)) _SPciDataStructure {
    uint8_t Signature[4]; /* "PCIR" */
    uint8_t VendorID[2];  /* u16 */
    uint8_t DeviceID[2];  /* u16 */
    uint8_t VpdOffset[2]; /* u16 */
    uint8_t Length[2];    /* u16: length of the data structure */
    uint8_t Revision;
    uint8_t ClassCode[3];
    uint8_t ImageLength[2];  /* u16: 512-byte units */
    uint8_t CodeRevision[2]; /* u16: high byte major, low byte minor */
    uint8_t CodeType;
    uint8_t Indicator;   /* bit 7: last image of the chain */
    uint8_t Reserved[2]; /* never read: may lie past the buffer */
} SPciDataStructure;

/* Field readers. */
MORIX_EXPORT uint16_t GetDataOffset(const SPciRomHeader *header);
MORIX_EXPORT uint32_t GetImageLength(const SPciDataStructure *pcir); /* in bytes */
MORIX_EXPORT uint16_t GetDataLength(const SPciDataStructure *pcir);

/* Code-type and chain tests on a data structure: 1 or 0 (0 for null). */
MORIX_EXPORT uint32_t IsBiosImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t IsFcodeImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t IsPXEImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t IsEfiImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t IsLastImage(const SPciDataStructure *pcir);
/* Device IDs 1 (VPD data), 2 and 3 (RISC firmware) mark images that are no
 * driver. */
MORIX_EXPORT uint32_t IsDriverImage(const SPciDataStructure *pcir);
MORIX_EXPORT uint32_t IsVendorImage(const SPciDataStructure *pcir);

/* The image at `image`, within the `size` bytes that follow it: stores the
 * ROM header's and the data structure's addresses (each null when it is
 * missing or not inside: the header's 26 bytes, the data structure's first
 * 22, PCI_DATA_STRUCTURE_READ; its reserved bytes 22-23 may lie past `size`
 * and are not to be read) and answers 1 when the
 * image is valid: 0x55 0xAA, "PCIR" where the header points, a driver image
 * and code type 0 to 3. Either out pointer may be null. */
MORIX_EXPORT uint32_t GetHeaderAndData(const uint8_t *image, uint32_t size, const SPciRomHeader **header,
                                       const SPciDataStructure **pcir);

/* Logs one image at debug level: number, last or more, signature, vendor
 * and device ID, revision, length and code type. Nothing for null. */
MORIX_EXPORT void PrintDataStructure(const SPciRomHeader *header, const SPciDataStructure *pcir, uint32_t image_number);

/* Image tests on an image start within the `size` bytes that follow it.
 * `IsThisPciImage`: the validity test of GetHeaderAndData, logged. The
 * others answer 0 unless both signatures are present, then the code-type or
 * last-image test. `ImageSectorLength`: the image length in bytes, 0 unless
 * both signatures are present. */
MORIX_EXPORT uint32_t IsThisPciImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t IsThisBiosImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t IsThisFcodeImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t IsThisEFIImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t IsThisPXEImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t IsThisLastImage(const uint8_t *image, uint32_t size);
MORIX_EXPORT uint32_t ImageSectorLength(const uint8_t *image, uint32_t size);

/* Bytes GetFileImageHeader reads for each of the two records. */
#define PCI_FILE_HEADER_READ 32u

/* Reads 32 bytes at `offset` of the open file into `header` and 32 bytes at
 * offset + the data offset they give into `pcir`: 1 when the first start
 * with 0x55 0xAA and the second with "PCIR"; 0 (logged as an error) on a
 * failed seek or short read or a missing signature. */
MORIX_EXPORT uint32_t GetFileImageHeader(FILE *file, uint8_t header[PCI_FILE_HEADER_READ],
                                         uint8_t pcir[PCI_FILE_HEADER_READ], uint32_t offset);

/* Chains of images, each `size` bytes long from `chain`. A chain is walked
 * image by image by its image lengths to the image flagged last; an image
 * that is not valid (see GetHeaderAndData: its ROM header or data structure
 * not inside the chain included) or whose image length is 0 ends the walk
 * as an incomplete chain. Nothing beyond `size` is read or written. */

/* Just past the last image of a complete chain; null for an incomplete
 * chain or when that end lies past `size`. */
MORIX_EXPORT const uint8_t *GetBootCodeEnd(const uint8_t *chain, uint32_t size);

/* Logs every image of the chain. 0 at the last image; 22 for an image
 * without 0x55 0xAA, whose header or data structure is not inside the chain
 * or whose length is 0; 23 for one without "PCIR". The port record is only
 * named in the log and may be null. */
MORIX_EXPORT uint32_t ReadImagePciHeader(const SDMDevice *device, const uint8_t *chain, uint32_t size);

/* Chain checks for the adapter of PCI device ID `device_id`: 1 when the
 * chain is acceptable, 0 otherwise. The FC/FCoE and iSCSI checks log the
 * EFI and FCode checks' results without failing on them; the NIC check
 * fails on a BIOS or PXE image of another device, and on an EFI or FCode
 * image that does not fit; the NIC-partition check looks at structure only. */
MORIX_EXPORT uint32_t ValidateFCoEPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t ValidateiSCSIPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t ValidateNICPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t ValidateNICPartitionPciHeaders(const uint8_t *chain, uint32_t size, uint16_t device_id);

/* Results of the NIC check's image rules (besides 0). */
#define PCI_IMAGE_WRONG_DEVICE 10u /* BIOS or PXE image of another device */
#define PCI_IMAGE_NO_SIGNATURE 31u /* BIOS or PXE image without both signatures */

/* The NIC check's image rules, on one image within `size` bytes. BIOS and
 * PXE: 31, or for device 0x8030 always 0, else 0 when the data structure's
 * device ID is `device_id`, else 10. FCode: 0 without 0x55 0xAA, for device
 * 0x8030 always 0, else 0 when the device IDs are equal, else 11 (also when
 * the device ID lies outside the buffer). */
MORIX_EXPORT uint32_t ValidateBIOS(const uint8_t *image, uint32_t size, uint16_t device_id);
MORIX_EXPORT uint32_t ValidateNicFCode(const uint8_t *image, uint32_t size, uint16_t device_id);

/* Results of the chain patchers (besides 0 and the patchers' own). */
#define PCI_CHAIN_NOT_VALID 22u /* an image is not valid, or the chain ends without a last image */
#define PCI_CHAIN_NO_PCIR 23u   /* ReadImagePciHeader: an image without "PCIR" */

/* Patch every image of the chain for one adapter: BIOS images with its
 * identity and model text (at most 18 characters, stopping at a zero; null
 * for none), a new checksum, then the fitting check; EFI and FCode images
 * with its device ID; PXE images stay as they are. 0, 22 for an incomplete
 * chain or a BIOS image whose data structure lies where its patch would
 * write (the patched chain would no longer walk; that image is left as it
 * is), else the failing routine's status (9, 10, 12). A failure leaves the
 * images before the failing one patched. The iSCSI patcher uses the iSCSI
 * BIOS patcher and leaves PXE images alone too. */
MORIX_EXPORT uint32_t UpdateAllPciHeaders(uint8_t *chain, uint32_t size, uint16_t ssvid, uint16_t ssdid,
                                          uint16_t device_id, const char *model);
MORIX_EXPORT uint32_t UpdateiSCSIPciHeaders(uint8_t *chain, uint32_t size, uint16_t ssvid, uint16_t ssdid,
                                            uint16_t device_id, const char *model);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(SPciRomHeader) == PCI_ROM_HEADER_SIZE && offsetof(SPciRomHeader, DataOffset) == 24);
static_assert(sizeof(SPciDataStructure) == PCI_DATA_STRUCTURE_SIZE);
static_assert(offsetof(SPciDataStructure, Reserved) == PCI_DATA_STRUCTURE_READ);
static_assert(offsetof(SPciDataStructure, DeviceID) == 6 && offsetof(SPciDataStructure, Length) == 10 &&
              offsetof(SPciDataStructure, ImageLength) == 16 && offsetof(SPciDataStructure, CodeRevision) == 18 &&
              offsetof(SPciDataStructure, CodeType) == 20 && offsetof(SPciDataStructure, Indicator) == 21);
#endif

#endif
