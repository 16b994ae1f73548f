/* Saving raw flash or data blocks to a file with a read-back. */
#ifndef MORIX_SAVEFLASH_H
#define MORIX_SAVEFLASH_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of DumpToFile. */
#define DUMP_FILE_NOT_WRITABLE 1u
#define DUMP_FILE_NOT_READABLE 2u

/* Writes `size` bytes of `buffer` to `path` (created or truncated), clears
 * the buffer and reads the file back into it. 0; 1 the file cannot be
 * opened for writing (buffer untouched); 2 it cannot be reopened for
 * reading (buffer cleared). Byte counts are logged, not compared: after a
 * short write the buffer holds what reached the file, then zeros. The device
 * is not used. */
MORIX_EXPORT uint32_t DumpToFile(const SDMDevice *device, uint8_t *buffer, uint32_t size, const char *path);

#ifdef __cplusplus
}
#endif

#endif
