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

/* The other table kinds (the preload, serdes and MPI tests the builders use
 * are declared in morix/fwtableutils.h). */
#define FJT_SIGNATURE_WENNA 0x464A5400u
#define FJT_SIGNATURE_PELKO 0x504B474Eu
#define SERDES_SIGNATURE_PELKO 0x27534C55u
#define SERDES_SIGNATURE_VINT 0x28534C55u
#define DCBX_SIGNATURE 0x58424344u /* the bytes "DCBX" */

MORIX_EXPORT int isWennaFJTableImage(uint32_t signature);
MORIX_EXPORT int isPelkoFJTableImage(uint32_t signature);
MORIX_EXPORT int isPelkoSerdesImage(uint32_t signature);
MORIX_EXPORT int isVintSerdesImage(uint32_t signature);
MORIX_EXPORT int isK4XMPIImage(uint32_t signature);
MORIX_EXPORT int isWennaEPortImage(uint32_t signature);

/* The preload signature test of the chip type (12, 15, 21, 24, 25, 27):
 * 1 when `signature` is that chip type's preload signature; 0 otherwise,
 * and for every other chip type, which has none. */
MORIX_EXPORT int isFirmwarePreloadImageOfChipType(int chipType, uint32_t signature);

/* The serdes signature test of the combined FC board config image of the
 * chip type (21 and 24: isSerdesImage; 25: isPelkoSerdesImage; 27:
 * isVintSerdesImage); any other chip type has none and gives 0. */
MORIX_EXPORT int isFCBoardConfigSerdesImageOfChipType(int chipType, uint32_t signature);

/* The flash jump table signature test of the chip type (21 and 24:
 * isWennaFJTableImage; 25 and 27: isPelkoFJTableImage); any other chip
 * type has no jump table and gives 0. */
MORIX_EXPORT int isFJTableImageOfChipType(int chipType, uint32_t signature);

/* Sums the first length / 4 - 1 little-endian 16-bit words of `words` (a
 * quarter of the length), stores the two's complement of the 16-bit sum in
 * the word that follows them and returns it. 0, nothing stored, for a null
 * buffer or a length under 4. */
MORIX_EXPORT uint16_t Compute16BitsChecksum(uint8_t *words, uint32_t length);

/* The MPI configuration table's three block checksums (blocks 0-1279,
 * 1280-2815, 2816-4351), each stored at its block's start + 4 so that the
 * block's words add up to 0. `image` holds at least 4352 bytes. */
#define MPI_BLOCK_CHECKSUM_IMAGE_SIZE 4352u
MORIX_EXPORT void StoreMpiBlockChecksums(uint8_t *image);

#ifdef __cplusplus
}
#endif

#endif
