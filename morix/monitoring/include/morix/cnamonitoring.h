/* Converged statistics: the DCE counters of a converged adapter's Ethernet
 * MAC, read as one block from the FCoE engine, decoded through a field
 * table into named 64-bit counters (absolute, or as differences to an
 * earlier block), sorted and shown; the option table and the console
 * monitor that polls and redisplays them under keyboard control. */
#ifndef MORIX_CNAMONITORING_H
#define MORIX_CNAMONITORING_H

#include "morix/morix_types.h"
#include "morix/orvelstattable.h"
#include "morix/sdmdevice.h"

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of each statistics block buffer. */
#define CNA_STAT_BLOCK_SIZE 32768
/* Characters of a counter entry's name. */
#define CNA_STAT_NAME_SIZE 128
/* Rows of the DCE tables: title, 80 counters, end. */
#define DCE_STAT_TABLE_ROWS 82

/* Display types (g_iStatisticsType). */
#define CNA_STAT_ABSOLUTE 0
#define CNA_STAT_RATE 1
#define CNA_STAT_BASELINE 2

/* Sort orders (g_iSortType): 0 table order, 1 name ascending, 2 name
 * descending, 3 value ascending, 4 value descending (any other: 1). */
#define CNA_SORT_TABLE 0
#define CNA_SORT_NAME_ASCENDING 1
#define CNA_SORT_NAME_DESCENDING 2
#define CNA_SORT_VALUE_ASCENDING 3
#define CNA_SORT_VALUE_DESCENDING 4

/* A named counter. */
typedef struct _CnaStatEntry {
    char Name[CNA_STAT_NAME_SIZE];
    uint64_t Value;
} CnaStatEntry;

/* Its 32-bit twin. */
typedef struct _CnaStat32Entry {
    char Name[CNA_STAT_NAME_SIZE];
    uint32_t Value;
} CnaStat32Entry;

/* The DCE field tables: 64-bit counters (in use) and the 32-bit ones at
 * half the offsets (used only while g_IsUsing32BitStatField is set, which
 * nothing sets). */
MORIX_EXPORT extern const StatFieldTable DCE_64BitStatTable[DCE_STAT_TABLE_ROWS];
MORIX_EXPORT extern const StatFieldTable DCE_32BitStatTable[DCE_STAT_TABLE_ROWS];

/* Process-wide, unguarded: the monitor and the unified API's conversion
 * run one at a time. The current block, the block the rate type subtracts
 * and the one the baseline type subtracts (CNA_STAT_BLOCK_SIZE bytes each,
 * null when not allocated). */
MORIX_EXPORT extern uint8_t *g_pCurrentStatBuffer;
MORIX_EXPORT extern uint8_t *g_pPreviousRateStatBuffer;
MORIX_EXPORT extern uint8_t *g_pBaseLineStatBuffer;
/* The entry arrays the load fills, g_MaxStatEntryNum entries each. */
MORIX_EXPORT extern CnaStatEntry *g_pSorted64BitStatTable;
MORIX_EXPORT extern CnaStat32Entry *g_pSorted32BitStatTable;
MORIX_EXPORT extern uint16_t g_MaxStatEntryNum;
MORIX_EXPORT extern int32_t g_iStatisticsType;
MORIX_EXPORT extern int32_t g_iSortType;
MORIX_EXPORT extern int32_t g_IsUsing32BitStatField;
/* 1 while a statistics display is being printed. */
MORIX_EXPORT extern int32_t bPrintCnaStatistics;
/* Set when a block read fails; ends the monitor's counted passes. */
MORIX_EXPORT extern int32_t g_bStopMonitoring;
/* Times of the baseline copy, of the previous-rate copy and of the last
 * read; whether a baseline copy was taken in this monitor run. */
MORIX_EXPORT extern time_t baseTime;
MORIX_EXPORT extern time_t startTime;
MORIX_EXPORT extern time_t endTime;
MORIX_EXPORT extern int32_t g_AlreadyPreservedBaseLine;
MORIX_EXPORT extern const char g_strDisplayTypeAbsolute[];
MORIX_EXPORT extern const char g_strDisplayTypeRate[];
MORIX_EXPORT extern const char g_strDisplayTypeBaseline[];

/* The converged statistics options: AutoPoll (AP) 10, SetRate (SR) 5,
 * LogToFile (LF) N/A, Details (DT) 0. Names and aliases match any case. */
#define USER_DCE_STAT_ROWS 4
#define USER_DCE_STAT_NAME_SIZE 20
#define USER_DCE_STAT_ALIAS_SIZE 3
#define USER_DCE_STAT_VALUE_SIZE 320
typedef struct _UserDceStatEntry {
    char Name[USER_DCE_STAT_NAME_SIZE];
    char Alias[USER_DCE_STAT_ALIAS_SIZE];
    char Value[USER_DCE_STAT_VALUE_SIZE];
} UserDceStatEntry;
MORIX_EXPORT extern UserDceStatEntry UserDceStatConfig[USER_DCE_STAT_ROWS];
/* Room of the caller's message buffer of ValidateCNAStatisticsParamValue. */
#define DCE_STAT_MESSAGE_SIZE 256

/* Clears `size` bytes of `block` and reads the engine's statistics block
 * into it: 0, 8 without a device, 115 (also for a null block) or 480; a
 * failure also sets g_bStopMonitoring. */
MORIX_EXPORT int GetCnaStatisticsInfo(SDMDevice *device, uint8_t *block, uint32_t size);
/* The counter rows before the table's end row (80 for both DCE tables). */
MORIX_EXPORT int GetCnaStatMaxFieldNum(const StatFieldTable *table);
/* Fill g_pSorted64BitStatTable (resp. the 32-bit entries) from the block by
 * g_iStatisticsType, at most g_MaxStatEntryNum entries; the walk ends at
 * the first row whose field does not lie within the block. */
MORIX_EXPORT void LoadCnaStatTableStructure(const uint8_t *block, uint32_t size, const StatFieldTable *table);
MORIX_EXPORT void LoadCna32BitStatTableStructure(const uint8_t *block, uint32_t size, const StatFieldTable *table);
/* Sort the first g_MaxStatEntryNum entries by g_iSortType. */
MORIX_EXPORT void SortCnaStatTable(void);
MORIX_EXPORT void SortCna32BitStatTable(void);
/* qsort comparators of two entries (32-bit entries while
 * g_IsUsing32BitStatField is set for the value orders). */
MORIX_EXPORT int CompareStatNameAscending(const void *left, const void *right);
MORIX_EXPORT int CompareStatNameDescending(const void *left, const void *right);
MORIX_EXPORT int CompareStatValueAscending(const void *left, const void *right);
MORIX_EXPORT int CompareStatValueDescending(const void *left, const void *right);
/* One line per entry (XML: one element per entry, named by the counter's
 * name without blanks). */
MORIX_EXPORT void PrintCnaSortedStatTable(void);
MORIX_EXPORT void PrintCna32BitSortedStatTable(void);
/* The monitor's display of a block, and its timing block (rate and
 * baseline types only). */
MORIX_EXPORT void PrintCnaStatisticsInfo(SDMDevice *device, const uint8_t *block, uint32_t size);
MORIX_EXPORT void PrintCnaStatisticsTiming(void);
/* Prints a field table against a block (counters, raw bytes, titles). */
MORIX_EXPORT void PrintCNAStats(const uint8_t *block, uint32_t size, const StatFieldTable *table);
MORIX_EXPORT int IsPrintingCnaStatistics(void);

/* Options: the row index 0-3 of a name or alias (any case), -1 otherwise;
 * 0 when `value` suits row `index`, else 52 with the refusal written into
 * `message` (DCE_STAT_MESSAGE_SIZE bytes; 52 too without a message). */
MORIX_EXPORT int ValidateCNAStatisticsParamName(const char *name);
MORIX_EXPORT int ValidateCNAStatisticsParamValue(int index, uint32_t value, char *message);
/* Stores `value` into every row named `name`, cut to the value field. */
MORIX_EXPORT void AddUserDataForCNAStatistics(const char *name, const char *value);
/* Copies the named row's value into `out` (USER_DCE_STAT_VALUE_SIZE) and
 * returns its length; -1 when no row matches. */
MORIX_EXPORT int GetCNAStatisticsUserConfig(const char *name, char *out);
/* "Rate" for "1", "Baseline" for "2", "Absolute" otherwise. */
MORIX_EXPORT const char *TranslateStatsDisplayTypeToString(const char *text);
MORIX_EXPORT void PrintUserDataForCNAStatistics(void);

/* The console monitor of one converged port: 0, 115, or the status of the
 * first block read. */
MORIX_EXPORT int StartGetCnaStatisticsData(SDMDevice *device);
/* Runs the monitor for `device` on a worker thread and returns once it has
 * ended. */
MORIX_EXPORT void CreateThreadForCnaStatistics(SDMDevice *device);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(CnaStatEntry) == 136 && offsetof(CnaStatEntry, Value) == 128);
static_assert(sizeof(CnaStat32Entry) == 132 && offsetof(CnaStat32Entry, Value) == 128);
static_assert(sizeof(UserDceStatEntry) == 343 && offsetof(UserDceStatEntry, Value) == 23);
#endif

#endif
