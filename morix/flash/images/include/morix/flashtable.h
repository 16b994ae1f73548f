/* The shared region buffer of the firmware-table readers: one zero-filled
 * buffer, allocated by the first reader that needs it with the size of the
 * region it reads, kept until released here. Its allocation size is kept
 * beside it, so that every reader passes it as the read's capacity. */
#ifndef MORIX_FLASHTABLE_H
#define MORIX_FLASHTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Null at load and after FreeOptionRomRegionBuffer. */
MORIX_EXPORT extern uint8_t *g_ptrOptionROMData;
/* Bytes allocated at g_ptrOptionROMData; 0 whenever it is null. */
MORIX_EXPORT extern uint32_t g_OptionROMDataSize;

/* The current g_ptrOptionROMData (null when none is allocated). */
MORIX_EXPORT uint8_t *GetOptionRomRegionBuffer(void);

/* Allocates g_ptrOptionROMData zero-filled with `size` bytes when it is null
 * and records the size; an existing buffer is kept as it is (its size stays
 * in g_OptionROMDataSize). Answers the buffer, null when `size` is 0 or the
 * allocation fails. */
MORIX_EXPORT uint8_t *AllocateOptionRomRegionBuffer(uint32_t size);

/* Releases g_ptrOptionROMData when set and clears it and its size. */
MORIX_EXPORT void FreeOptionRomRegionBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
