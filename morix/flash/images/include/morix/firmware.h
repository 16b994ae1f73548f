/* Firmware images the tool checks before writing them or reads versions
 * from: the RISC firmware of the 4 Gb, 8 Gb and first converged FC chips, the
 * firmware of the first converged adapters' FCoE engine (Orvel), and the
 * multi-boot version block: 64 bytes, "ZMBV" then the major, minor and
 * sub-minor numbers of a whole multi-boot flash image. It stands at the end
 * of the first 256 KiB of an older adapter's firmware region and near the
 * end of a multi-boot image file.
 *
 * Every routine takes the length of the buffer it reads right after the
 * pointer; what would lie past that length counts as absent. */
#ifndef MORIX_FIRMWARE_H
#define MORIX_FIRMWARE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's version records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;

#define MB_VERSION_BLOCK_SIZE 64u
#define MB_VERSION_BLOCK_IN_FIRMWARE 0x3FFC0u /* offset in the firmware region */
#define MB_VERSION_BLOCK_IN_IMAGE 0xBFFC0u    /* offset in a multi-boot image file */

/* Status of the firmware checks. */
#define FIRMWARE_BAD_STRUCTURE 25u /* wrong segment structure or checksum */
#define FIRMWARE_NOT_FOR_CHIP 27u  /* not a firmware image for this chip, check does not apply, or no buffer */
#define FIRMWARE_VALID 28u
#define FIRMWARE_TOO_SHORT 29u

/* The update request type word of a firmware update. */
#define FIRMWARE_UPDATE_REQUEST 1u

/* Smallest text GetOrvelFirmwareVersionFromImage writes: "ff.ff.ff". */
#define ORVEL_VERSION_TEXT_SIZE 9u

/* Checks a RISC firmware image of `size` bytes for the chip `chip_name`
 * ("YDQ%04X" of 0x2422, 0x2432, 0x2532 or 0x8001, any case) when `request`
 * is a firmware update: its name marker, then its two segments' sums.
 * 28 valid, 25 bad structure or sum, 29 too short, 27 wrong chip, other
 * chip or request, or no marker. */
MORIX_EXPORT uint32_t validateFirmware(const uint8_t *buffer, uint32_t size, const char *chip_name, uint32_t request);

/* 28 when the name marker of the chip - "YDQ", the chip name's first two
 * digits, "xx", any one character, "Firmware" - stands whole anywhere in
 * the `size` bytes at `buffer`, else 27. */
MORIX_EXPORT uint32_t isCorrectFirmwareImage(const uint8_t *buffer, uint32_t size, const char *chip_name);

/* Checks the first two segments of a RISC image of `size` bytes: big-endian
 * words, word 3 of a segment its length in words, each segment summing to 0.
 * 28 when both sum to 0, 25 for a length 0 or a bad sum, 29 when a length
 * word or the second segment lies past `size` (or there is no buffer). */
MORIX_EXPORT uint32_t computeFirmwareChecksum(const uint8_t *words, uint32_t size);

/* 0 when the chip name is that of 0x8432 (any case), `request` is a
 * firmware update and the buffer is an FCoE-engine firmware image, else 27. */
MORIX_EXPORT uint32_t validateOrvelFirmware(const uint8_t *buffer, uint32_t size, const char *chip_name,
                                            uint32_t request);

/* 0 when bytes 82-86 of the `size` bytes at `buffer` hold "Orvel" and
 * "Firmware" begins whole at one of the offsets 1 to 128, else 27 (also for
 * fewer than 87 bytes). The chip name is not used. */
MORIX_EXPORT uint32_t isOrvelFirmwareImage(const uint8_t *buffer, uint32_t size, const char *chip_name);

/* Writes the FCoE-engine firmware version - bits 16-23, 8-15 and 0-7 of the
 * little-endian word at bytes 8-11 - as "%x.%x.%x" to `text` (at least
 * ORVEL_VERSION_TEXT_SIZE bytes); "0.0.0" when the `size` bytes at `buffer`
 * do not reach byte 11. A null text is left alone. Returns 0. */
MORIX_EXPORT uint32_t GetOrvelFirmwareVersionFromImage(const uint8_t *buffer, uint32_t size, char *text);

/* 1 when the `size` bytes at `buffer` start with "ZMBV", 0 when they do not
 * (or are fewer than four), 27 for a null buffer. */
MORIX_EXPORT uint32_t isCorrectFirmwareMBImage(const uint8_t *buffer, uint32_t size);

/* Stores the block's version in the record's existing multi-boot version:
 * bytes 4-6 of a block of at least 7 bytes (`size`) that starts with "ZMBV",
 * else 0.00.00. A null block or record leaves the record as it was.
 * Returns 0. */
MORIX_EXPORT uint32_t getMBImageVersionInFirmware(const uint8_t *block, uint32_t size,
                                                  SCnaFlashImageVersions *versions);

#ifdef __cplusplus
}
#endif

#endif
