/* The flash layout table of the newer adapters: a small table in flash that
 * lists every flash region by code with its size and start, and the 16-byte
 * locator after the adapter's boot code that says where the table lies.
 * Table and locator come from flash or image files, so every routine takes
 * the size of the buffer that holds them and reads nothing outside it. All
 * fields are little-endian. */
#ifndef MORIX_FLT_H
#define MORIX_FLT_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FLT_HEADER_SIZE 8u
#define FLT_ENTRY_SIZE 16u
#define FLT_LOCATOR_SIZE 16u
/* The update engine reads the table as one block of this size. */
#define FLT_BLOCK_SIZE 4096u

/* Header of the table; the entries follow it directly. */
typedef struct __attribute__((packed)) bk_flt_header {
    uint8_t version[2];  /* u16: reported, not tested */
    uint8_t length[2];   /* u16: bytes of entries after the header */
    uint8_t checksum[2]; /* u16: makes the 16-bit sum of header and entries 0 */
    uint8_t reserved[2];
} bk_flt_header;

/* One entry: byte 0 of `code` is the region code, byte 2 attribute bits. */
typedef struct __attribute__((packed)) bk_flash_region {
    uint8_t code[4];
    uint8_t size[4];  /* u32: region length in bytes */
    uint8_t start[4]; /* u32: region offset in flash */
    uint8_t end[4];   /* u32: not read by the engine */
} bk_flash_region;

/* The locator ("FLTDS"): "ZFLT", the table's flash offset in two halves
 * (low half first; its low byte is 0), and eight bytes of which one word
 * makes the 16-bit sum of all eight words 0. */
typedef struct __attribute__((packed)) _SFlashLayoutLocator {
    uint8_t signature[4];
    uint8_t offset_low[2];
    uint8_t offset_high[2];
    uint8_t rest[8];
} SFlashLayoutLocator;

/* 1 when the `size` bytes at `table` hold the header and all `length` bytes
 * of entries and their 16-bit words sum to 0, else 0 (also for null). */
MORIX_EXPORT uint32_t ValidateFlashLayout(const bk_flt_header *table, uint32_t size);

/* The table's version; a failed sum (or a table longer than its buffer) is
 * only logged. 0 for a null table or a buffer shorter than the version. */
MORIX_EXPORT uint16_t GetFlashLayoutVersion(const bk_flt_header *table, uint32_t size);

/* The first entry whose region code equals the low 8 bits of `region_code`;
 * null when the table is null or not valid, or no entry matches. */
MORIX_EXPORT const bk_flash_region *GetFlashLayoutEntryByRegionCode(const bk_flt_header *table, uint32_t size,
                                                                    uint32_t region_code);

/* Releases a table the update engine allocated with malloc/calloc and sets
 * the caller's pointer to null; nothing for a null pointer. */
MORIX_EXPORT void DestroyFlashLayout(bk_flt_header **table);

/* 1 when the `size` bytes at `locator` hold a whole locator whose bytes 0-4
 * read "ZFLT" in any case followed by a zero byte and whose eight words sum
 * to 0, else 0. */
MORIX_EXPORT uint32_t ValidateFLTLocator(const uint8_t *locator, uint32_t size);

#ifdef __cplusplus
}

#include <cstddef>
#include <cstdint>
#include <span>

static_assert(sizeof(bk_flt_header) == FLT_HEADER_SIZE && offsetof(bk_flt_header, length) == 2 &&
              offsetof(bk_flt_header, checksum) == 4);
static_assert(sizeof(bk_flash_region) == FLT_ENTRY_SIZE && offsetof(bk_flash_region, size) == 4 &&
              offsetof(bk_flash_region, start) == 8);
static_assert(sizeof(SFlashLayoutLocator) == FLT_LOCATOR_SIZE && offsetof(SFlashLayoutLocator, offset_low) == 4 &&
              offsetof(SFlashLayoutLocator, offset_high) == 6);

#endif

#endif
