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
