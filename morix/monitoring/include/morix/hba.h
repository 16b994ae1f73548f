/* Results of the port statistics and adapter temperature readings that
 * live for the process. */
#ifndef MORIX_HBA_H
#define MORIX_HBA_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <atomic>

/* The console monitors' stop flag (statistics, temperature, credit recovery,
 * bandwidth): set when the user stops a non-stop monitor, cleared when the
 * monitor ends; a set flag ends the monitor after its current pass. It may
 * be set from another thread than the monitor's, so C++ sees an atomic with
 * the layout of the 32-bit integer C sees under the same name. */
extern "C" MORIX_EXPORT std::atomic<int32_t> g_bStopGetStat;
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

extern "C" {
#else
MORIX_EXPORT extern int32_t g_bStopGetStat;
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

/* Null when there is none. One record serves every port: a reading or a
 * counter reset overwrites it. */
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

/* The result of the last statistics operation: -1 at load and after a
 * failed reading, 0, 8 no port, 54 the counter reset failed, 115 no memory
 * for the result record. */
MORIX_EXPORT extern int32_t g_HBAStatisticsResult;

/* Room of the caller's message buffer of ValidateHBAStatisticsParamValue. */
#define HBA_STAT_MESSAGE_SIZE 256

/* Free the record and clear its pointer. */
MORIX_EXPORT void FreeHBAStatisticList(void);

/* Reads the port's counters, derives IOPS and BPS from the difference to
 * the port's previous reading (kept in the device record) and returns the
 * result record with status 0. A failed read leaves status -1, IOPS and
 * BPS 0 and the previous reading as it was. A null device gives the record
 * with status 8; null only when the record cannot be allocated. */
MORIX_EXPORT HBAStatisticsResult *GetHBAStatistics(SDMDevice *device);
/* Zeroes the device record's statistics and previous reading and resets
 * the port's counters: 0, 54 when the driver's reset fails, 8 without a
 * device (also left in g_HBAStatisticsResult). */
MORIX_EXPORT int ResetHBAStatistics(SDMDevice *device);
/* The result record zeroed with a twelve-hour time stamp, the device
 * record's statistics and previous reading zeroed; the adapter is not
 * asked. Status 8 for a null device; null without memory. */
MORIX_EXPORT HBAStatisticsResult *ResetHBAStatisticsCounter(SDMDevice *device);

/* The option's row: AutoPoll/AP 0, SetRate/SR 1, LogToFile/LF 2,
 * DeviceFilter/DF 5 (any case); -1 for any other name. */
MORIX_EXPORT int ValidateHBAStatisticsParamName(const char *name);
/* 0 when `value` suits the option of row `index`, else 52 with the refusal
 * written into `message` (HBA_STAT_MESSAGE_SIZE bytes; may be null). */
MORIX_EXPORT int ValidateHBAStatisticsParamValue(int index, uint32_t value, char *message);
/* Stores `value` into every row among the first `rows` whose name or alias
 * is `name` (any case), cut to the value field. */
MORIX_EXPORT void AddUserDataForHBAStatistics(const char *name, const char *value, int rows);
/* AutoPoll 10, SetRate 10, LogToFile N/A, LowAlarm 10, HiAlarm 120,
 * DeviceFilter 0. */
MORIX_EXPORT void ResetDefaultUserStatSettings(void);
/* Shows AutoPoll, SetRate and LogToFile. */
MORIX_EXPORT void PrintUserDataForHBAStatistics(void);

/* Resets the port's statistics and reports the outcome: ResetHBAStatistics'
 * status, 8 without a device. */
MORIX_EXPORT int StartResetHBAStatistics(SDMDevice *device);
/* Appends the record's CSV line to the file (nothing without either). */
MORIX_EXPORT void ExportHBAStatisticsToCsvFile(const HBAStatisticsResult *record, const char *fileName);
/* Writes the record's CSV line to an open stream. */
MORIX_EXPORT void SaveHBAStatisticsToLogFile(const HBAStatisticsResult *record, FILE *stream);
/* The console display: the monitor's header, and the adapter header, the
 * monitor's header and the record's line. */
MORIX_EXPORT void PrintHBAStatisticsHeader(void);
MORIX_EXPORT void PrintHBAStatisticsResult(const SDMDevice *device, const HBAStatisticsResult *record);
/* The console statistics monitor of one port: polls it, shows each reading
 * and appends it to the CSV log the LogToFile option names. 0, 8 without a
 * device, -1 when the log file name cannot be formed. */
MORIX_EXPORT int StartQueryHBAStatistics(SDMDevice *device);
/* Runs the monitor for the device `argument` on a worker thread, waits for
 * its end and returns g_HBAStatisticsResult (115 when the thread cannot be
 * started). */
MORIX_EXPORT int CreateThreadForHBAStatistics(void *argument);
MORIX_EXPORT void FreeHBABoardTempList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(HBAStatisticsResult, Status) == 56 && offsetof(HBAStatisticsResult, TimeStamp) == 60);
static_assert(offsetof(OnChipTemperatureRecord, TimeStamp) == 14 && sizeof(OnChipTemperatureRecord) == 38);
static_assert(sizeof(UserHBAStatEntry) == 343 && offsetof(UserHBAStatEntry, Value) == 23);
#endif

#endif
