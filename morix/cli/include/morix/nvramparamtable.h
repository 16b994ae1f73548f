/* The command line's table of requested HBA parameters: one row per
 * parameter, in a fixed order, each with its two-letter alias, its long name
 * and the requested value (-1 when the user asked for nothing). */
#ifndef MORIX_NVRAMPARAMTABLE_H
#define MORIX_NVRAMPARAMTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USER_NVRAM_ENTRY_COUNT 39
#define USER_NVRAM_ALIAS_SIZE 3
#define USER_NVRAM_NAME_SIZE 41
/* The value of a row the user did not set. */
#define USER_NVRAM_NOT_SET (-1)

typedef struct _UserNVRamEntry {
    char Alias[USER_NVRAM_ALIAS_SIZE];
    char Name[USER_NVRAM_NAME_SIZE];
    int32_t Value;
} UserNVRamEntry;

MORIX_EXPORT extern UserNVRamEntry User_NVRam_Entry[USER_NVRAM_ENTRY_COUNT];

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(UserNVRamEntry) == 48);
static_assert(offsetof(UserNVRamEntry, Name) == 3);
static_assert(offsetof(UserNVRamEntry, Value) == 44);
#endif

#endif
