/* PCI expansion-ROM images, the format of every adapter's boot code (x86
 * BIOS, Open Firmware FCode, PXE, EFI): a ROM header, a PCI data structure
 * it points to, and a flag on the last image of a chain. Images come from
 * flash or files, so the image's start is always read with the size of the
 * buffer that holds it. All 16-bit fields are little-endian. */
#ifndef MORIX_PCIHEADER_H
#define MORIX_PCIHEADER_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCI_ROM_HEADER_SIZE 26u
#define PCI_DATA_STRUCTURE_SIZE 24u
#define PCI_IMAGE_UNIT 512u

/* Code types of the data structure. */
#define PCI_CODE_TYPE_X86 0u
#define PCI_CODE_TYPE_FCODE 1u
#define PCI_CODE_TYPE_PXE 2u
#define PCI_CODE_TYPE_EFI 3u

/* The maker's PCI vendor ID. */
#define PCI_VENDOR_ID_BRENIK 0x1E6Bu

typedef struct __attribute__((packed)) _SPciRomHeader {
    uint8_t Signature[2];   /* 0x55 0xAA */
    uint8_t InitSize;       /* 512-byte units */
    uint8_t Reserved[21];   /* the BIOS images' patch fields lie here */
    uint8_t DataOffset[2];  /* u16: the data structure's offset from the image start */
} SPciRomHeader;

typedef struct __attribute__((packed)) _SPciDataStructure {
    uint8_t Signature[4];     /* "PCIR" */
    uint8_t VendorID[2];      /* u16 */
    uint8_t DeviceID[2];      /* u16 */
    uint8_t VpdOffset[2];     /* u16 */
    uint8_t Length[2];        /* u16: length of the data structure */
    uint8_t Revision;
    uint8_t ClassCode[3];
    uint8_t ImageLength[2];   /* u16: 512-byte units */
    uint8_t CodeRevision[2];  /* u16: high byte major, low byte minor */
    uint8_t CodeType;
    uint8_t Indicator;        /* bit 7: last image of the chain */
    uint8_t Reserved[2];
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
 * missing or does not lie whole within the size) and answers 1 when the
 * image is valid: 0x55 0xAA, "PCIR" where the header points, a driver image
 * and code type 0 to 3. Either out pointer may be null. */
MORIX_EXPORT uint32_t GetHeaderAndData(const uint8_t *image, uint32_t size, const SPciRomHeader **header,
                                       const SPciDataStructure **pcir);

/* Logs one image at debug level: number, last or more, signature, vendor
 * and device ID, revision, length and code type. Nothing for null. */
MORIX_EXPORT void PrintDataStructure(const SPciRomHeader *header, const SPciDataStructure *pcir,
                                     uint32_t image_number);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(SPciRomHeader) == PCI_ROM_HEADER_SIZE && offsetof(SPciRomHeader, DataOffset) == 24);
static_assert(sizeof(SPciDataStructure) == PCI_DATA_STRUCTURE_SIZE);
static_assert(offsetof(SPciDataStructure, DeviceID) == 6 && offsetof(SPciDataStructure, Length) == 10 &&
              offsetof(SPciDataStructure, ImageLength) == 16 && offsetof(SPciDataStructure, CodeRevision) == 18 &&
              offsetof(SPciDataStructure, CodeType) == 20 && offsetof(SPciDataStructure, Indicator) == 21);
#endif

#endif
