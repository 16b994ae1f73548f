/* The FC diagnostic tests' settings: two small tables of parameter texts
 * (the standard table and the ELS echo table), the name lookup and value
 * rules the command line checks a user's input with, and the conversion of
 * the standard table into a test parameters record. */
#ifndef MORIX_DIAGPARAMS_H
#define MORIX_DIAGPARAMS_H

#include "morix/diagnostics.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DIAG_PARAM_ALIAS_SIZE 3
#define DIAG_PARAM_NAME_SIZE 20
#define DIAG_PARAM_VALUE_SIZE 20 /* at most 19 characters */
#define DIAG_PARAM_ROWS 6
/* What a refusal message may fill of the caller's buffer. */
#define DIAG_PARAM_MESSAGE_SIZE 256

/* One parameter: alias, name and value text, each NUL-terminated. */
typedef struct _UserDiagParamRow {
    char Alias[DIAG_PARAM_ALIAS_SIZE];
    char Name[DIAG_PARAM_NAME_SIZE];
    char Value[DIAG_PARAM_VALUE_SIZE];
} UserDiagParamRow;

/* The test a validation, conversion or display is for. */
typedef enum _DiagTestKind {
    DIAG_KIND_LOOPBACK = 0,
    DIAG_KIND_RW_BUFFER = 1,
    DIAG_KIND_FC_PING = 2,
    DIAG_KIND_CT_PING = 3,
    DIAG_KIND_CT_FTR = 4,
    DIAG_KIND_MAX_BIDI = 5,
    DIAG_KIND_ELS_ECHO = 6
} DiagTestKind;

/* Standard table rows: DataPattern/DP, DataSize/DS, TestCount/TC,
 * TestIncrement/TI, OnError/OE, LoopbackType/LT. */
MORIX_EXPORT extern UserDiagParamRow UserDiagnosticsParam[DIAG_PARAM_ROWS];
/* ELS echo table rows: --PayloadPattern/-P, --PayloadSize/-L, --Count/-C,
 * --Interval/-I, --Error/-E, --Type/-T. */
MORIX_EXPORT extern UserDiagParamRow UserDiagnosticsElsEchoParam[DIAG_PARAM_ROWS];

/* 1 while the echo table is the active table (set by a mode-6 reset,
 * cleared by the command line's start). */
MORIX_EXPORT extern int32_t bEchoPingTest;
/* Set by the command line while an FC ping, CT ping or CT trace-route
 * command is parsed: names are then looked up in the three-row ping list. */
MORIX_EXPORT extern int32_t bFCPingTest;
MORIX_EXPORT extern int32_t bCTPingTest;
MORIX_EXPORT extern int32_t bCTFTRTest;
/* 1: the data pattern is CustomizedDataPattern. */
MORIX_EXPORT extern int32_t bCustomPattern;
/* 1: the loopback test draws a new random pattern for each pass. */
MORIX_EXPORT extern int32_t g_bGenerateRandom;

/* Resets the active table to its defaults; mode 6 makes the echo table
 * active first. The standard table's DataSize and LoopbackType depend on
 * the mode. */
MORIX_EXPORT void InitializeUserDiagnosticsTable(uint32_t mode);
/* Stores `value` (cut to 19 characters) in every row of the active table
 * that `name` names, by alias or name, case-insensitively. */
MORIX_EXPORT void AddUserDiagnosticsData(const char *name, const char *value);
/* The row `name` names in the list the current command uses, or -1. */
MORIX_EXPORT int32_t ValidateDiagnosticsParamName(const char *name);
/* 0 when `value` is valid for `row` in a test of `kind`, 48 when it is
 * not, 60 for an unknown row; a refusal writes its message into `message`
 * (DIAG_PARAM_MESSAGE_SIZE bytes). A null `message` gives 48. */
MORIX_EXPORT uint32_t ValidateDiagnosticsParamValue(uint32_t row, int32_t value, char *message, uint32_t kind);
/* Test count against test increment: 0 fine (or a count of 0), 1 the first
 * name is no test count or the increment is 0, 2 the increment is above the
 * count, -1 the second name is no test increment. */
MORIX_EXPORT int32_t CompareUserDiagParamValue(const char *countName, const char *incrementName);
/* The decimal value of the standard table's row `name` names, or -1. */
MORIX_EXPORT int32_t GetUserDiagParamValue(const char *name);
/* Copies the value text of the standard table's row whose alias is `name`
 * into `out` (DIAG_PARAM_VALUE_SIZE bytes) and returns its length, or -1. */
MORIX_EXPORT int32_t GetUserDiagParamValueStr(const char *name, char *out);
/* Fills `record` from the standard table for a test of `kind` on `device`
 * (null: chip type 12). */
MORIX_EXPORT void CopyUserDiagnosticsDataToDiagTable(const SDMDevice *device, DiagTestParams *record, uint32_t kind);
/* Fills eight words with random byte values. */
MORIX_EXPORT void GenerateRandomPattern(uint32_t words[8]);
/* A random number from 0 to 8. */
MORIX_EXPORT uint32_t GenerateIndex(void);

/* Console displays: the active table (to the log), the settings of a
 * test about to run (may complete the record: the switch's WWN as the echo
 * destination, the frame size of CRPAT and CJTPAT), and the read/write
 * buffer result screen's configuration. */
MORIX_EXPORT void PrintUserDiagnosticsData(void);
MORIX_EXPORT void PrintDiagnosticsDataParams(SDMDevice *device, DiagTestParams *record, uint32_t kind);
MORIX_EXPORT void PrintCurrDiagnosticsParams(const SDMDevice *device, const DiagTestParams *record, uint32_t kind);

#ifdef __cplusplus
}

static_assert(sizeof(UserDiagParamRow) == 43);
#endif

#endif
