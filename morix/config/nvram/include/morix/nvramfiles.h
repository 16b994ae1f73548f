/* Loading a port's NVRAM, or an adapter's global NVRAM, from a definition
 * file: one port at a time or every port at once. */
#ifndef MORIX_NVRAMFILES_H
#define MORIX_NVRAMFILES_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* "YDQ " read as a little-endian word: the first four bytes of a valid
 * global NVRAM area. */
#define GLOBAL_NVRAM_SIGNATURE 0x20514459u
#define GLOBAL_NVRAM_SIZE 512u
#define GLOBAL_NVRAM_REGION 0x18u

/* One port's NVRAM from `file`, committed with carry-over and reload: 0, 7,
 * 8, 82 (commit failed), 286, or the packer's status. */
MORIX_EXPORT uint32_t UpdateAdapterNVRAMFromFile(SDMDevice *device, const char *file);
/* Every physical FC port's NVRAM from `file`: 8 without ports; 82 when any
 * port's commit failed; the last port's status when the file failed for
 * every port that got that far and none was updated; otherwise 0. */
MORIX_EXPORT uint32_t DoRawNVRAMUpdateAll(const char *file);
/* The adapter's global NVRAM (the first 512 bytes of region 0x18) from
 * `file` through this chip type 12 port: 0, 0x20000100 (written, reset
 * refused), 5, 7, 8, 36, 115, 286, the packer's status or an SD status. */
MORIX_EXPORT uint32_t UpdateAdapterGlobalNVRAMFromFile(SDMDevice *device, const char *file);
/* The global NVRAM of every chip type 12 port: 0, 8, 20, 36, 115, or a
 * port's failure code when the file failed and nothing was updated. */
MORIX_EXPORT uint32_t DoGlobalNVRAMUpdateAll(const char *file);
/* 1 when the buffer starts with the signature; 0 when not or when it holds
 * fewer than four bytes; 27 without a buffer. */
MORIX_EXPORT uint32_t isValidGlobalNVRAMSignature(const uint8_t *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
