/* The Vint family's combined flash buffer: every component of the image that
 * belongs to the adapter's card type and chip revision at its image offset,
 * the FC boot code fitted to the adapter, and three configuration payloads
 * (the firmware preload table, the FC board config with its FC serdes table,
 * the Duv board config) carrying the adapter's subsystem IDs with their
 * checksums recomputed; then the image layout table at the start with a
 * fresh time stamp.
 *
 * Payload tables are little-endian: a signature word at byte 0, the version
 * at bytes 4-7, a checksum at bytes 8-11 and the table's length in 32-bit
 * words at bytes 12-15. A table is valid when its signature matches, its
 * length (and the identity fields the routine writes) lies within the buffer
 * it came in, and its words over length x 4 bytes add up to 0. Offsets,
 * lengths and table lengths all come from the image file, so every routine
 * takes the size of each buffer and no byte outside it is read or written. */
#ifndef MORIX_VINTCOMBINE_H
#define MORIX_VINTCOMBINE_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Signature words of the payload tables. */
#define VINT_FW_PRELOAD_SIGNATURE 0x56494E4Au      /* "VINJ", stored as the bytes J N I V */
#define VINT_FC_BOARD_CONFIG_SIGNATURE 0x28464243u /* the bytes C B F ( */
#define VINT_FC_SERDES_SIGNATURE 0x28534C55u       /* the bytes U L S ( */
/* The Duv board config carries DUV_BOARD_CONFIG_SIGNATURE (tablesignatures.h). */

/* Where the FC serdes table stands in the FC board config region. */
#define VINT_FC_SERDES_TABLE_OFFSET 0x1200u

/* Results of the table routines. */
#define VINT_TABLE_UPDATED 0u
/* Signature, length or sum wrong; buffer unchanged (the FC board config
 * table stays rewritten when only its serdes table is refused). */
#define VINT_TABLE_INVALID 22u
#define VINT_TABLE_NO_IDENTITY 9u /* the preload and FC board config routines without an identity record */

/* Results of CombineVintImage besides 0 (combined, or a region code that is
 * no component of the family: copied nowhere and still counted). */
#define VINT_COMBINE_RISC_FIRMWARE_FAILED 224u    /* 0x01 */
#define VINT_COMBINE_MPI_SOFTROM_FAILED 225u      /* 0x101 */
#define VINT_COMBINE_MPI_FIRMWARE_FAILED 227u     /* 0xD3 */
#define VINT_COMBINE_DUV_FAILED 228u              /* 0xD1 Duv firmware, 0xD2 Duv soft ROM */
#define VINT_COMBINE_BOOT_CODE_FAILED 229u        /* 0x07 boot code, 0x11 its expansion */
#define VINT_COMBINE_SIGNATURE_FAILED 230u        /* 0x9E */
#define VINT_COMBINE_FW_PRELOAD_FAILED 218u       /* 0x13 */
#define VINT_COMBINE_FC_BOARD_CONFIG_FAILED 210u  /* 0xBA */
#define VINT_COMBINE_DUV_BOARD_CONFIG_FAILED 216u /* 0xCF */
#define VINT_COMBINE_PCIE_SERDES_FAILED 212u      /* 0x102 */
#define VINT_COMBINE_FC_SOFTROM_FAILED 211u       /* 0x103 */
/* An extended MPI firmware (0xE1) that cannot be copied, a region entry that
 * does not lie within the image, a null buffer or entry, or a layout table
 * that cannot be stamped into the flash buffer. No count of components can
 * equal it as the updater compares. */
#define VINT_COMBINE_FAILED 0xFFu

/* Adapt one payload table in place to the identity record (its SSVID and
 * SSDID, low 16 bits, into the header; the Duv table also SSDID at 264 and
 * SSVID at 266) and recompute its checksum. `size` is the buffer's size.
 * A null table: 0, nothing changed. A null record: 9 from the preload and
 * FC board config routines; the Duv routine then only validates the table
 * (0 or 22), writing nothing. UpdateFBCBuffer also adapts the FC serdes
 * table at VINT_FC_SERDES_TABLE_OFFSET with its own length and checksum. */
MORIX_EXPORT uint32_t UpdateFWAPreloadBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info);
MORIX_EXPORT uint32_t UpdateFBCBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info);
MORIX_EXPORT uint32_t UpdateDUVBrdCfgBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info);

/* Copy the entry's component from the image into the flash buffer at its
 * offset and adapt its table there with the routine above. COMPONENT_WRITTEN
 * (1) on success; COMPONENT_FAILED (0) when the component does not lie
 * within both buffers (nothing copied) or its table is refused (the copied
 * bytes stay). The image is never changed. */
MORIX_EXPORT int UpdateFWAPreloadImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                             uint32_t image_size, const ILT_Region_t *entry, SAdapterImageInfo info);
MORIX_EXPORT int UpdateFCBoardCfgImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                             uint32_t image_size, const ILT_Region_t *entry, SAdapterImageInfo info);
MORIX_EXPORT int UpdateDUVBoardCfgImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                              uint32_t image_size, const ILT_Region_t *entry, SAdapterImageInfo info);

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code (the boot code fitted for the record's PCI
 * device ID). 0, or the region's failure code above. */
MORIX_EXPORT uint8_t CombineVintImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry,
                                      const uint8_t *image, uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) that applies to `card_type` and `chip_revision` goes through
 * CombineVintImage; then the table is copied to the start of the flash
 * buffer with the current local time in its time-stamp entry. The number of
 * entries combined, or the first failing entry's code (the table then not
 * copied). `count` is not used. */
MORIX_EXPORT uint16_t CombineVintImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                         uint32_t image_size, uint16_t count, uint16_t card_type,
                                                         uint16_t chip_revision, SAdapterImageInfo info);

#ifdef __cplusplus
}
#endif

#endif
