/* Core utilities: allocation, whole-file copy and read, firmware dumps, the
 * ELS echo, LUN sizes, text replacement, hex dumps and the properties merge. */
#ifndef MORIX_COREUTIL_H
#define MORIX_COREUTIL_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#include "bksdm/sd_api.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest file the copy and read accept. */
#define CORE_MAX_FILE_SIZE 409600000L
/* Holds 511 characters and the terminator. */
#define CORE_REPLACE_BUFFER_SIZE 512

MORIX_EXPORT void *CoreMalloc(size_t size);
MORIX_EXPORT void *CoreZMalloc(size_t size);
MORIX_EXPORT void CoreFree(void *block);

MORIX_EXPORT int CoreCopyFile(const char *source, const char *destination);
/* Takes the address of the caller's pointer, so the call can hand back a block of its own. The
   largest accepted file, 409,600,000 bytes, fits the 32-bit size easily. */
MORIX_EXPORT int CoreReadFileToBuffer(uint8_t **buffer, const char *path, uint32_t *size);
MORIX_EXPORT int CoreGetFilePermission(const char *path, int mode);
MORIX_EXPORT const char *CoreGetFullPathName(const char *path);
MORIX_EXPORT int MergePropertiesFiles(void);
MORIX_EXPORT int CoreRestartStrongSwanService(void);

/* CoreGetFirmwareDumpData takes a buffer and its size from the caller, so the size has to be known
   before that buffer can be allocated. */
MORIX_EXPORT int CoreGetDumpDataSize(SDMDevice *device, char *name, uint32_t *size);
MORIX_EXPORT SDStatusCode CoreGetFirmwareDumpData(SDMDevice *device, uint8_t *buffer, uint32_t size, uint32_t kind,
                                                  uint32_t extra);
MORIX_EXPORT int CoreGetMpiFwDump(SDMDevice *device, void *target);
MORIX_EXPORT SDStatusCode CoreGetMpiFwDumpSize(SDMDevice *device, void *name, uint32_t *size);
MORIX_EXPORT SDStatusCode CoreSendElsEcho(int handle, uint16_t port, PDESTINATIONADDRESS destination, uint8_t *request,
                                          uint32_t requestSize, uint8_t *response, uint32_t *responseSize);
MORIX_EXPORT SDStatusCode CoreGetElsEchoPath(int handle, uint16_t port, PDESTINATIONADDRESS destination,
                                             uint8_t *request, uint32_t requestSize, uint8_t *response,
                                             uint32_t *responseSize);

/* The byte count can outgrow 32 bits: 8,388,608 blocks of 512 bytes make 4,294,967,296, one more
   than the result type can hold. The unit matters when using the result. */
MORIX_EXPORT uint32_t CoreCalcLunSize(uint64_t blocks, uint32_t blockSize);
/* `result` comes without a size, and the text can grow: putting 5 characters in place of 3 adds 2
   for a replacement. The caller must allow for that and the terminator. */
MORIX_EXPORT int CoreReplaceString(const char *text, const char *wanted, const char *replacement, char *result);
MORIX_EXPORT int CoreHexDump(const uint8_t *buffer, uint32_t length);
MORIX_EXPORT void *CoreNeutralize(void *pointer);

#ifdef __cplusplus
}
#endif

#endif
