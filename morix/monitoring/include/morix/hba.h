/* Results of the port statistics and adapter temperature readings that
 * live for the process. */
#ifndef MORIX_HBA_H
#define MORIX_HBA_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The last statistics reading of any port. */
typedef struct _HBAStatisticsResult {
    uint64_t PortErrorCount;
    uint64_t DeviceErrorCount;
    uint64_t ResetCount;
    uint64_t InterruptCount;
    uint64_t IOCount;
    uint64_t IOPS;
    uint64_t BPS;
    int32_t Status; /* -1 while reading, 0 read, 8 no port */
    char TimeStamp[32];
} HBAStatisticsResult;

/* One on-chip temperature reading. */
typedef struct _OnChipTemperatureRecord {
    uint16_t IntTemp;
    uint16_t FracTemp;
    uint16_t TempStatus;
    uint16_t MinThreshold;
    uint16_t MaxThreshold;
    uint16_t Status;
    uint16_t Reserve;
    char TimeStamp[16];
    uint8_t PortWWN[8];
} OnChipTemperatureRecord;

/* Null when there is none. */
MORIX_EXPORT extern HBAStatisticsResult *gGetStatDataStatNewEntry;
MORIX_EXPORT extern OnChipTemperatureRecord *gHBAOnChipThermalTemperature;

/* One row of the user statistics options: a name and its alias, matched
 * without regard to case, and the value as text. */
#define USER_HBA_STAT_ROWS 6
#define USER_HBA_STAT_NAME_SIZE 20
#define USER_HBA_STAT_ALIAS_SIZE 3
#define USER_HBA_STAT_VALUE_SIZE 320
typedef struct _UserHBAStatEntry {
    char Name[USER_HBA_STAT_NAME_SIZE];
    char Alias[USER_HBA_STAT_ALIAS_SIZE];
    char Value[USER_HBA_STAT_VALUE_SIZE];
} UserHBAStatEntry;

/* Rows: AutoPoll (AP), SetRate (SR), LogToFile (LF), LowAlarm (LO),
 * HiAlarm (HI), DeviceFilter (DF). */
MORIX_EXPORT extern UserHBAStatEntry UserHBAStatTable[USER_HBA_STAT_ROWS];

/* The value of the option named `name` (long name or alias, any case) among
 * the first five rows (never DeviceFilter): copies its text into `buffer`
 * (room for USER_HBA_STAT_VALUE_SIZE characters) and returns the text's
 * leading decimal number, 0 when it has none ("N/A"). -1 without a match or
 * without a buffer. */
MORIX_EXPORT int GetStatisticsUserConfig(const char *name, char *buffer);

/* Free the record and clear its pointer. */
MORIX_EXPORT void FreeHBAStatisticList(void);
MORIX_EXPORT void FreeHBABoardTempList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(HBAStatisticsResult, Status) == 56 && offsetof(HBAStatisticsResult, TimeStamp) == 60);
static_assert(offsetof(OnChipTemperatureRecord, TimeStamp) == 14 && sizeof(OnChipTemperatureRecord) == 38);
static_assert(sizeof(UserHBAStatEntry) == 343 && offsetof(UserHBAStatEntry, Value) == 23);
#endif

#endif
