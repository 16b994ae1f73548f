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

/* Names compare as whole texts without regard to case; a missing or empty
 * name names no row. Refusals write their text into the parser's status
 * text. */

/* Every row's value back to -1. */
MORIX_EXPORT void InitializeParamTable(void);
/* Stores the value in every row whose long name or alias is `name` (a name
 * of no row changes nothing). */
MORIX_EXPORT void AddUserNVRAMConfig(const char *name, int32_t value);
/* The value of the first row the name names (-1 when unset), or -1. */
MORIX_EXPORT int32_t RetrieveValueFromUserNVRAMConfig(const char *name);
/* The row index 0 to 38 of a long name or alias, or -1 with the refusal
 * text ("FastErrorReporting"/"FE" and "LinkDownError"/"LD" are refused by
 * name). */
MORIX_EXPORT int ValidateParamName(const char *name);
/* 0 when the row accepts the value, else -1 with the row's refusal text
 * (none for EnableReceiveOutOfOrderFrame, which takes no value). */
MORIX_EXPORT int ValidateParamValue(int index, uint32_t value);
/* Checks one "-n" pair: 0, or -1 with bParseErr set. The value text of an
 * on/off row may be "Enable" or "Disable": it is rewritten to "1" or "0" in
 * place. A value must be decimal digits. */
MORIX_EXPORT int ParseNVRAMParameter(const char *name, char *valueText);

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
