/* The ASIC temperature of an adapter: one reading for the unified API and
 * the adapter information displays, lists of readings for the console
 * temperature monitors and their CSV log, the on-chip reading with its file
 * format, and the monitors' option checks. */
#ifndef MORIX_HBATEMPERATURE_H
#define MORIX_HBATEMPERATURE_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#include "morix/hba.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of a temperature reading (also the records' Status). */
#define TEMPERATURE_READ_OK 0u
#define TEMPERATURE_NO_DEVICE ((uint32_t)MORIX_TOOL_ADAPTER_NOT_FOUND)
#define TEMPERATURE_NO_MEMORY ((uint32_t)MORIX_TOOL_OUT_OF_MEMORY)
#define TEMPERATURE_CHIP_NOT_SUPPORTED ((uint32_t)MORIX_TOOL_UNSUPPORTED)
#define TEMPERATURE_BUFFER_TOO_SMALL ((uint32_t)MORIX_TEMPERATURE_BUFFER_TOO_SMALL)
#define TEMPERATURE_READ_FAILED ((uint32_t)MORIX_TEMPERATURE_READ_FAILED)
#define TEMPERATURE_MAILBOX_FAILED ((uint32_t)MORIX_TEMPERATURE_MAILBOX_FAILED)
#define TEMPERATURE_MAILBOX_UNSUPPORTED ((uint32_t)MORIX_TEMPERATURE_MAILBOX_UNSUPPORTED)
#define TEMPERATURE_NOT_READ ((uint32_t)MORIX_TEMPERATURE_NOT_READ)

/* Reading status (TempStatus). */
#define TEMPERATURE_STATUS_GOOD 0u
#define TEMPERATURE_STATUS_BELOW_MIN 1u
#define TEMPERATURE_STATUS_ABOVE_MAX 2u
#define TEMPERATURE_STATUS_MAILBOX_UNSUPPORTED 3u
#define TEMPERATURE_STATUS_MAILBOX_FAILED 4u
#define TEMPERATURE_STATUS_BUFFER_TOO_SMALL 5u
#define TEMPERATURE_STATUS_UNREAD 6u  /* any other failure, or not read yet */
#define TEMPERATURE_STATUS_UNKNOWN 7u /* a chip without temperature reading */

/* The caller's temperature record (64 bytes, zero-filled by the caller).
 * A reading writes IntTemp and FracTemp (when read), TempStatus, the two
 * thresholds and Status; Reserve and the text are the caller's. */
typedef struct __attribute__((packed)) _AdapterTemperatureRecord {
    int16_t IntTemp;  /* whole degrees Celsius, as read */
    int16_t FracTemp; /* fractional part, as read */
    uint16_t TempStatus;
    int16_t MinThreshold; /* LowAlarm */
    int16_t MaxThreshold; /* HiAlarm */
    uint16_t Status;      /* result code of the reading */
    uint16_t Reserve;
    char TimeStamp[50];
} AdapterTemperatureRecord;

/* One adapter's reading in a list of the console monitor; zero-filled when
 * allocated. A list is its first entry, chained through Next. */
#define BOARD_TEMPERATURE_STAMP_SIZE 16
#define BOARD_TEMPERATURE_TEXT_SIZE 32
typedef struct _BoardTemperatureEntry {
    int16_t IntTemp;
    int16_t FracTemp;
    uint16_t TempStatus;
    int16_t MinThreshold;
    int16_t MaxThreshold;
    uint16_t Status;
    char TimeStamp[BOARD_TEMPERATURE_STAMP_SIZE];
    char Model[BOARD_TEMPERATURE_TEXT_SIZE];
    char SerialNumber[BOARD_TEMPERATURE_TEXT_SIZE];
    uint8_t PortWWN[8];
    struct _BoardTemperatureEntry *Next;
} BoardTemperatureEntry;

/* -1 at load, 0 after every list reading; a temperature monitor's own
 * failure when it ends with one (-1 the log file name cannot be formed, 8
 * no device). The every-adapter monitor's creator answers it. */
MORIX_EXPORT extern int32_t g_GetTemperatureResult;

/* Reads the adapter's ASIC temperature into the record. Returns 0; 8 for
 * no device, a chip type of 11 or below, or no record (nothing written);
 * 121 for a chip without temperature reading (Status 601, TempStatus 7);
 * 603 for firmware older than 6.6 (the adapter is not asked) or a failed
 * firmware mailbox; 604 when the driver does not support the request; 600
 * buffer too small; 601 any other failure. Every answer but 8 writes the
 * thresholds of the option table and the reading status: by the
 * thresholds when read, else by the failure. */
MORIX_EXPORT uint32_t GetAdapterAsicBoardTemperature(const SDMDevice *device, AdapterTemperatureRecord *record);

/* A list of one entry for the port's adapter; null for no device or no
 * memory. Records the reading time as the port's last poll time. */
MORIX_EXPORT BoardTemperatureEntry *ReadAdapterTemperature(SDMDevice *device);
/* A list of one entry per adapter of the tool device list (the first port
 * of each); null when the first entry cannot be allocated. While
 * g_bStopGetStat is set only the first entry is kept. */
MORIX_EXPORT BoardTemperatureEntry *ReadTemperatureAllAdapters(void);
/* Frees every entry of the list. */
MORIX_EXPORT void FreeBoardTemperatureList(BoardTemperatureEntry *list);
/* The console display of a list. */
MORIX_EXPORT void DisplayMonitoringHBATemperatureResults(const BoardTemperatureEntry *list);
/* Appends a line per entry to the CSV log. */
MORIX_EXPORT void ExportAllHbaTemperatureToCsvFile(const BoardTemperatureEntry *list, const char *fileName);

/* One on-chip reading of the port into the caller's record (thresholds
 * and Reserve are not written); null without a record, the record
 * untouched without a device, only its time stamp for a chip that is not
 * read. */
MORIX_EXPORT OnChipTemperatureRecord *GetAdapterOnChipThermalTemperature(SDMDevice *device,
                                                                         OnChipTemperatureRecord *record);
/* The on-chip reading file: its header line, then the record's line (when
 * given), to the stream (standard output when null). The count of the last
 * write. */
MORIX_EXPORT int SaveAdapterOnChipThermalTemperatureToFile(const OnChipTemperatureRecord *record, FILE *stream);

/* The option's row: AutoPoll/AP 0, SetRate/SR 1, LogToFile/LF 2,
 * LowAlarm/LO 3, HiAlarm/HI 4 (any case); -1 for any other name. */
MORIX_EXPORT int ValidateGetTemperatureParamName(const char *name);
/* 0 when `value` suits the option of row `index`, else 602 with the
 * refusal written into `message` (HBA_STAT_MESSAGE_SIZE bytes; may be
 * null). */
MORIX_EXPORT int ValidateGetTemperatureParamValue(int index, uint32_t value, char *message);
/* Shows the five temperature monitor options. */
MORIX_EXPORT void PrintUserDataForThermalTempSettings(void);

/* The one-line temperature display of the port: the reading's result, or
 * 8, 115, 121. In XML output the header flag adds the report's head and
 * the adapter, the close flag ends the report. */
MORIX_EXPORT int DisplayAdapterBoardTemperatureInfo(SDMDevice *device, int withHeader, int withFooter);

/* The console temperature monitors of every adapter and of one port: 0,
 * -1 when the log file name cannot be formed, or (one port) 8 without a
 * device. */
MORIX_EXPORT int StartMonitoringTemperatureForAllHBAs(void);
MORIX_EXPORT int StartMonitoringAdapterTemperaturel(SDMDevice *device);
/* Runs the every-adapter monitor on a worker thread, waits for its end and
 * returns g_GetTemperatureResult (115 when the thread cannot be started). */
MORIX_EXPORT int CreateThreadForHBAGetBoardTemp(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(AdapterTemperatureRecord) == 64);
static_assert(offsetof(AdapterTemperatureRecord, TempStatus) == 4 && offsetof(AdapterTemperatureRecord, Status) == 10 &&
              offsetof(AdapterTemperatureRecord, TimeStamp) == 14);
static_assert(offsetof(BoardTemperatureEntry, TimeStamp) == 12 && offsetof(BoardTemperatureEntry, PortWWN) == 92 &&
              offsetof(BoardTemperatureEntry, Next) == 104);
#endif

#endif
