/* The flash-update library's small settings areas of a converged adapter:
 * how a physical port is set to boot (iSCSI flags and mode, FCoE boot), and
 * the board configuration region, whose fields a text of assignments
 * changes before its checksum is fixed and the region written back.
 *
 * The board configuration text is outside input: every line is checked
 * before anything is read from the adapter, a field is written only when it
 * lies wholly inside the region, and the region is written back only when
 * every field and the checksum were placed. */
#ifndef MORIX_BKFUBOARD_H
#define MORIX_BKFUBOARD_H

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Regions the operations read or write. */
#define BKFU_REGION_ISCSI_PARAMS 0x65u
#define BKFU_REGION_FCOE_NVRAM_PORT0 0x15u
#define BKFU_REGION_FCOE_NVRAM_OTHER 0x17u
#define BKFU_REGION_BOARD_CONFIG 0x71u

/* How one physical port boots; cleared by the query before it fills it. */
typedef struct SBkfuPortBootInfo {
    uint32_t ISCSIFlags;  /* the port's 16-bit iSCSI boot flags word */
    uint8_t ISCSIMode;    /* bits 8-15 of the flags word, at most 4 */
    uint8_t FCoEBootFlag; /* 1 when the port's FCoE NVRAM enables boot (K4X only) */
    uint8_t Reserved[130];
} SBkfuPortBootInfo;

#define BKFU_BOARD_TEXT_SIZE 64u

/* One parsed line of a board configuration text. */
typedef struct SBkfuBoardConfigEntry {
    char ID[BKFU_BOARD_TEXT_SIZE];    /* at most 63 characters */
    char Range[BKFU_BOARD_TEXT_SIZE]; /* the text between the brackets, at most 63 */
    uint32_t Bits;
    uint32_t ByteOffset;
    uint32_t BitOffset; /* 0 to 7 */
    uint32_t Value;
} SBkfuBoardConfigEntry;

#ifdef __cplusplus
static_assert(sizeof(SBkfuPortBootInfo) == 136, "SBkfuPortBootInfo is 136 bytes");
static_assert(offsetof(SBkfuPortBootInfo, ISCSIMode) == 4, "the mode follows the flags");
static_assert(offsetof(SBkfuPortBootInfo, FCoEBootFlag) == 5, "the FCoE flag follows the mode");
static_assert(sizeof(SBkfuBoardConfigEntry) == 144, "SBkfuBoardConfigEntry is 144 bytes");
static_assert(offsetof(SBkfuBoardConfigEntry, Bits) == 128, "the numbers follow the two texts");
#endif

/* Fills `out` for physical port 0 to 3 from the iSCSI parameters region
 * (a port outside 0-3, or whose flags word the region does not hold, gives
 * flags 0xFF00 and mode 4); on K4X also the FCoE boot flag from the port's
 * FCoE NVRAM. 27 null record, 2 device not registered or not K4X, Wenna or
 * Drusa, else the first failure of sizing or reading a region. */
MORIX_EXPORT BkfuStatus bkfuGetPortBootInfo(void *context, uint32_t deviceID, uint32_t physicalPort,
                                            SBkfuPortBootInfo *out);

/* Writes every field of the text but the special ones into the board
 * configuration region, after checking its subsystem IDs and device ID
 * against the adapter, then the checksum. `text` is changed in place (its
 * byte textSize-1 included), so it needs a free last byte. 27 null context
 * or text, 2 device not registered, 4 no memory, 5 the text is for another
 * adapter (nothing read), 9 a malformed line, no entries, a field that
 * cannot be written or no usable "CHECKSUM" (nothing written), else the
 * region callbacks' failure. */
MORIX_EXPORT BkfuStatus bkfuUpdateBoardConfigData(void *context, uint32_t deviceID, uint32_t ssdid, uint32_t ssvid,
                                                  uint32_t textSize, char *text);

/* The same without the adapter check, writing only 32-bit fields at bit 0
 * (any other field that is not a special one gives 9, nothing written). */
MORIX_EXPORT BkfuStatus bkfuReplaceBoardConfigData(void *context, uint32_t deviceID, uint32_t textSize, char *text);

#ifdef __cplusplus
}
#endif

#endif
