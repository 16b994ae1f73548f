/* Byte and checksum routines of the flash formats. Checksums follow one
 * convention: a stored checksum makes the sum of every word of the covered
 * area, the checksum field included, 0; an area checks when its sum is 0. */
#ifndef MORIX_BIOSUTILS_H
#define MORIX_BIOSUTILS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The big-endian 32-bit value of the four bytes at `bytes` (0 for null). */
MORIX_EXPORT uint32_t HLPR_BEndian4(const uint8_t *bytes);

/* The two's complement of the sum, modulo 2^32, of the `count` little-endian
 * 32-bit words at `buffer` (which must hold 4 x `count` bytes): 0 when the
 * area checks, also for `count` 0. A null buffer with words to sum answers
 * 0xFFFFFFFF, so that nothing unread passes as a good sum. */
MORIX_EXPORT uint32_t HLPR_Sum32(const void *buffer, uint32_t count);

/* The two's complement of the sum, modulo 2^16, of the `count` little-endian
 * 16-bit words at `buffer` (which must hold 2 x `count` bytes): 0 when the
 * area checks, also for `count` 0. A null buffer with words to sum answers
 * 0xFFFF, so that nothing unread passes as a good sum. */
MORIX_EXPORT uint16_t HLPR_Sum16(const void *buffer, uint32_t count);

/* The plain sum, modulo 2^16, of the `count` little-endian 16-bit words at
 * `buffer` (the negation of HLPR_Sum16): 0 when the area checks, also for
 * `count` 0. A null buffer with words to sum answers 0xFFFF. */
MORIX_EXPORT uint16_t CalculateChksum(const void *buffer, uint32_t count);

/* Joins the two 16-bit halves in which the layout tables store offsets and
 * lengths: high x 65536 + low. */
MORIX_EXPORT uint32_t HLPR_GetDoubleWord(uint16_t low, uint16_t high);

/* Byte 0 (least significant) to byte 3 of `value`. */
MORIX_EXPORT uint8_t HLPR_GetByte0(uint32_t value);
MORIX_EXPORT uint8_t HLPR_GetByte1(uint32_t value);
MORIX_EXPORT uint8_t HLPR_GetByte2(uint32_t value);
MORIX_EXPORT uint8_t HLPR_GetByte3(uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
