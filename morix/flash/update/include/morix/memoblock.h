/* The Flash Memo Block written after a flash update of the newer families:
 * the block filled from the image's versions, the tool and the local time,
 * the read-modify-write of its region (and, on the dual-image family, of the
 * image set that is not running), and its display. The block's record and
 * its reader are in morix/flashversions.h. */
#ifndef MORIX_MEMOBLOCK_H
#define MORIX_MEMOBLOCK_H

#include "morix/flashversions.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the memo-block writers (besides 0, 8 and 115). */
#define FLASH_MEMO_NOT_UPDATED 526u        /* the block was not written or did not verify */
#define FLASH_MEMO_FILL_FAILED 0xFFFFFFFFu /* UpdateFlashMemoBlockData: no adapter, no working copy */

/* Display modes of DisplayAdapterFlashMemoBlock. */
#define FLASH_MEMO_SHOW_ALL 0u
#define FLASH_MEMO_SHOW_FAMILY_FW 1u
#define FLASH_MEMO_SHOW_MBI 2u

/* Rewrites the block at the start of the region buffer `region` (`size`
 * bytes): a valid block keeps its length and table version, anything else
 * becomes a fresh block (0xFF, "FMBS", 12 words, version 3); then the
 * image's versions (when `versions` is not null), the tool's identifier and
 * version, the local time and the checksum. 0; 115 for a null buffer or a
 * size below the 48-byte block; 0xFFFFFFFF for a null adapter or no memory
 * for the working copy (the buffer is then untouched). */
MORIX_EXPORT uint32_t UpdateFlashMemoBlockData(SDMDevice *device, uint8_t *region, uint32_t size,
                                               const SCnaFlashImageVersions *versions);

/* Reads the block region (0x89 on chip types 21 and 24, else 0xDF), updates
 * the block, writes the region and reads it back. 0; 8 no adapter; 526 the
 * region could not be read, written or verified. */
MORIX_EXPORT uint32_t UpdateFlashMemoBlockRegion(SDMDevice *device, const SCnaFlashImageVersions *versions);

/* The same on the dual-image family for the image set that is not running:
 * 0x124 while set 1 is active (or neither image-status record says which
 * is), 0xDF while set 2 is. 0; 8 no adapter or chip type 24 and below; the
 * image-status query's status; the region size query's or read's status;
 * 526 for an empty region or a failed write; the read-back's status
 * (-21 different, -18 unreadable, -17 no memory). */
MORIX_EXPORT uint32_t UpdateVintFlashMemoBlockRegion(SDMDevice *device, const SFlashComponentsVersion *versions);

/* Shows the adapter's block: mode 0 every field, 1 the family firmware
 * version, 2 the multi-boot version; console text, or XML when bXmlOutPut
 * is on. The block read's status (8 no adapter, 7 no block on the chip
 * type), or in mode 2 without a block the multi-boot version read's. */
MORIX_EXPORT uint32_t DisplayAdapterFlashMemoBlock(SDMDevice *device, uint32_t mode);

/* The month's short name ("Jan." ... "Dec."; empty for any other number)
 * in `buffer` of `size` bytes, cleared first and cut to size - 1
 * characters. Returns the buffer; null for a null buffer. */
MORIX_EXPORT char *GetAbbreviationNameOfMonth(int month, char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
