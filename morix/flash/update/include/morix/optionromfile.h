/* The flash update request: one process-wide record that says which part
 * of the flash the next update writes, from which image file. */
#ifndef MORIX_OPTIONROMFILE_H
#define MORIX_OPTIONROMFILE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OPTION_ROM_REQUEST_FILE_NAME_SIZE 256
#define OPTION_ROM_REQUEST_SIZE 336

typedef struct _SOptionROMRequest {
    uint32_t Region; /* region code to write; 0xFF the whole flash */
    char FileName[OPTION_ROM_REQUEST_FILE_NAME_SIZE];
    uint32_t FileSize;
    uint8_t ActivateFw; /* 1: activate the new firmware even without a reset */
    uint8_t Reserved[OPTION_ROM_REQUEST_SIZE - 4 - OPTION_ROM_REQUEST_FILE_NAME_SIZE - 4 - 1];
} SOptionROMRequest;

/* The recorded request, or null while none exists. */
MORIX_EXPORT extern SOptionROMRequest *g_ptrOptionROMRequest;

/* Records one keyword of a request ("all", "fw", "boot", "act", "region",
 * ...) and its value (a file path, a flag or a region code); creates the
 * record on first use. 0, or the status that refused the keyword. */
MORIX_EXPORT uint32_t addUserOptionROMRequest(const char *keyword, const char *value);

/* 1 when `keyword` (any case) is one of the per-family firmware keywords
 * that addUserOptionROMRequest accepts beside "fw", else 0. */
MORIX_EXPORT int IsFamilyFirmwareRequestKeyword(const char *keyword);

/* The recorded request, or null while none exists. */
MORIX_EXPORT SOptionROMRequest *getUserOptionROMReq(void);

/* Frees the request if there is one; the pointer is null afterwards. */
MORIX_EXPORT void freeUserOptionROMReq(void);

/* The process-wide flash update lock (recursive): held by every entry that
 * records a request or writes flash, for its whole run, so that two updates
 * never share the request record or interleave their writes. */
MORIX_EXPORT void lockOptionROMUpdate(void);
MORIX_EXPORT void unlockOptionROMUpdate(void);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(SOptionROMRequest) == OPTION_ROM_REQUEST_SIZE);
static_assert(offsetof(SOptionROMRequest, FileName) == 4 && offsetof(SOptionROMRequest, FileSize) == 260 &&
              offsetof(SOptionROMRequest, ActivateFw) == 264);
#endif

#endif
