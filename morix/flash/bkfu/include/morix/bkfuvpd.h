/* The flash-update library's VPD handling: the parser of a VPD region into
 * a keyword record (the flash-version query reads the multi-boot version
 * from it), the keyword descriptions, and the update that rewrites the
 * version keywords of a VPD region after an image was written and writes
 * the region back (the engines' last step).
 *
 * A VPD comes from flash: every routine takes its length right after the
 * pointer and reads nothing outside it. The parser cuts values at 127
 * characters and stops where a keyword or its data would pass the buffer's
 * end; the record keeps 30 entries, later keywords are skipped (logged). */
#ifndef MORIX_BKFUVPD_H
#define MORIX_BKFUVPD_H

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BKFU_VPD_MAX_ENTRIES 30u
#define BKFU_VPD_KEYWORD_SIZE 4u
#define BKFU_VPD_VALUE_SIZE 128u
#define BKFU_VPD_DESCRIPTION_SIZE 81u

/* VPD regions the update takes. */
#define BKFU_VPD_REGION_NIC 0x81u
#define BKFU_VPD_REGION_FC_14 0x14u
#define BKFU_VPD_REGION_FC_16 0x16u

/* One keyword of a parsed VPD; every text zero-terminated. The identifier
 * string is filed under the pseudo-keyword "00". */
typedef struct SBkfuVpdEntry {
    char Keyword[BKFU_VPD_KEYWORD_SIZE];
    char Value[BKFU_VPD_VALUE_SIZE];
    char Description[BKFU_VPD_DESCRIPTION_SIZE];
} SBkfuVpdEntry;

typedef struct SBkfuVpdInfo {
    uint32_t Count;
    SBkfuVpdEntry Entries[BKFU_VPD_MAX_ENTRIES];
} SBkfuVpdInfo;

#ifdef __cplusplus
static_assert(sizeof(SBkfuVpdEntry) == 213, "SBkfuVpdEntry is 213 bytes");
static_assert(offsetof(SBkfuVpdInfo, Entries) == 4, "entries follow the count");
static_assert(sizeof(SBkfuVpdInfo) == 6396, "SBkfuVpdInfo is 6396 bytes");
#endif

/* Parses the identifier string and the read-only keywords into `info`
 * (cleared first); when neither "RM" nor "V9" is there, a vendor keyword
 * whose value begins "FFV" gives a synthetic "RM" of its six digits, in a
 * free slot only. 0; 13 no start or end tag; 1 null argument. */
MORIX_EXPORT BkfuStatus bkfuGetVPDInfoFromBuf(const uint8_t *vpd, uint32_t vpdSize, SBkfuVpdInfo *info);

/* The constant description of a keyword (its first two characters decide),
 * "UNKNOWN" for any other or a null keyword. */
MORIX_EXPORT const char *bkfuGetVPDFieldDescripton(const char *keyword);

/* 1 when one of the record's first min(count, 30) entries has this keyword
 * (up to 4 characters), else 0 (also for null arguments). */
MORIX_EXPORT int32_t bkfuIsVPDTagAlreadyDiscovered(const SBkfuVpdInfo *info, const char *keyword);

/* Finds the vendor keyword ("V" and one of "VABCDEFGHIJKLMNOPQRSTUWXYZ",
 * length byte above 2) whose data begins "FFV": 0 and "V", the letter and a
 * zero in `keyword` (3 characters); 15 when there is none (a buffer under 5
 * bytes included); 1 null argument. */
MORIX_EXPORT BkfuStatus bkfuFindEmbeddedFFVTag(const uint8_t *vpd, uint32_t vpdSize, char *keyword);

/* Reads VPD region `region` (0x81, 0x14 or 0x16) of `vpdSize` bytes through
 * entry `tableIndex` of the callback table, rewrites "V1", "V3", "V4", "V5"
 * where they exist with the same length, and the image version into "RM",
 * else "V9" (Wenna and Drusa), else the embedded FFV keyword; writes the
 * region back only when all that succeeded, then copies the written VPD
 * into `saveBuffer` (vpdSize bytes) when given. 0; 36 other region; 4
 * allocation; 14 blank; 13 tags or checksum keyword; 15 no version keyword;
 * the read's or the write callback's status; 1 null versions; 2 an index
 * outside the table. */
MORIX_EXPORT BkfuStatus bkfuUpdateK4XVpdRegion(void *context, int32_t tableIndex, uint32_t deviceID,
                                               const SBkfuImageVersions *versions, uint32_t region, uint32_t vpdSize,
                                               uint8_t *saveBuffer);

/* The update of region 0x81, and of a given VPD region, with a save buffer
 * of their own; the update's status. */
MORIX_EXPORT BkfuStatus bkfuUpdateAndRestoreK4XVPD(void *context, int32_t tableIndex, uint32_t deviceID,
                                                   const SBkfuImageVersions *versions, uint32_t vpdSize);
MORIX_EXPORT BkfuStatus bkfuUpdateAndRestoreWennaVPD(void *context, int32_t tableIndex, uint32_t deviceID,
                                                     const SBkfuImageVersions *versions, uint32_t region,
                                                     uint32_t vpdSize);

#ifdef __cplusplus
}
#endif

#endif
