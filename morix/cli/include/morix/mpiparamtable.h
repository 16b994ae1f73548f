/* The command line's table of requested NIC MPI (data-center bridging)
 * settings: one row per setting in a fixed order, each with its two-letter
 * alias, its long name and the requested value (-1 when the user asked for
 * nothing). The DCBX change reads the rows by long name. */
#ifndef MORIX_MPIPARAMTABLE_H
#define MORIX_MPIPARAMTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USER_MPI_PARAM_ENTRY_COUNT 10
#define USER_MPI_PARAM_ALIAS_SIZE 3
#define USER_MPI_PARAM_NAME_SIZE 41
/* The value of a row the user did not set. */
#define USER_MPI_PARAM_NOT_SET (-1)

typedef struct _UserMpiParamEntry {
    char Alias[USER_MPI_PARAM_ALIAS_SIZE];
    char Name[USER_MPI_PARAM_NAME_SIZE];
    int32_t Value;
} UserMpiParamEntry;

MORIX_EXPORT extern UserMpiParamEntry User_MpiParam_Entry[USER_MPI_PARAM_ENTRY_COUNT];

/* Names compare as whole texts without regard to case; a missing or empty
 * name names no row. Refusals write their text into the parser's status
 * text. */

/* Every row's value back to -1 (the rows start so; nothing resets them). */
MORIX_EXPORT void InitializeNicMpiParamTable(void);
/* Stores the value in the first row whose long name or alias is `name`. */
MORIX_EXPORT void AddUserNicMpiParamConfig(const char *name, int32_t value);
/* The index 0 to 8 of a long name or alias (Willing is not one), or -1 with
 * "Invalid option '%s'!". */
MORIX_EXPORT int ValidateNicMpiParamName(const char *name);
/* 0 when the row accepts the value, else -1 with the row's refusal text
 * ("Incorrect settings !" for another index). */
MORIX_EXPORT int ValidateNicMpiParamValue(int index, uint32_t value);
/* Checks and stores one pair (a value of decimal digits): 0, or -1 with
 * bParseErr set. */
MORIX_EXPORT int ParseNicMpiParameterInputs(const char *name, const char *valueText);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(UserMpiParamEntry) == 48);
static_assert(offsetof(UserMpiParamEntry, Name) == 3);
static_assert(offsetof(UserMpiParamEntry, Value) == 44);
#endif

#endif
