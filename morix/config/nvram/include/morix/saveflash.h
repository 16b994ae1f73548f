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

/* Replaces `path` by the `size` bytes of `buffer` (a temporary beside it,
 * renamed over it; an existing file's mode and owner kept, a new one 0644) and reads the file back. 0: the buffer holds
 * what was read back; 1: a target that is not a regular file, or the file
 * cannot be written whole (the older file stays); 2: the file cannot be
 * read back whole. The caller's buffer is untouched unless the result is 0.
 * The device is not used. */
MORIX_EXPORT uint32_t DumpToFile(const SDMDevice *device, uint8_t *buffer, uint32_t size, const char *path);

#ifdef __cplusplus
}
#endif

#endif
