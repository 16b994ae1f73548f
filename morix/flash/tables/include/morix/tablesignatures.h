/* Signature tests of the flash configuration tables: each takes the 32-bit
 * value read little-endian from a table's signature field, writes it to the
 * tool's debug log and tells whether it is the signature of its table kind. */
#ifndef MORIX_TABLESIGNATURES_H
#define MORIX_TABLESIGNATURES_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The on-board processor (Duv) board configuration: the bytes "_TL_". */
#define DUV_BOARD_CONFIG_SIGNATURE 0x5F4C545Fu

/* 1 when `signature` is DUV_BOARD_CONFIG_SIGNATURE, else 0. */
MORIX_EXPORT int isDUVBoardConfigImage(uint32_t signature);

#ifdef __cplusplus
}
#endif

#endif
