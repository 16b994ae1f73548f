/* The bandwidth monitor of the FC ports: its options, one port's reading of
 * I/O count, IOPS, throughput and average response time, lists of readings,
 * the console monitoring loop with its creator, and the location of an
 * external plotting program. */
#ifndef MORIX_BANDWIDTH_H
#define MORIX_BANDWIDTH_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room of the caller's message buffer of the option checks. */
#define USER_MONITORING_MESSAGE_SIZE 256

/* One monitoring option: its alias and name, matched without regard to
 * case, and its value as text. */
#define USER_MONITORING_ROWS 3
typedef struct _UserMonitoringSetting {
    char Alias[4];
    char Name[16];
    char Value[98];
} UserMonitoringSetting;

/* Rows: monitoring period (-P, --Period), seconds between readings (-I,
 * --Interval), export to a file (-F, --ExportFile; --File after
 * InitializeUserMonitoringParams). */
MORIX_EXPORT extern UserMonitoringSetting UserMonitoringSettings[USER_MONITORING_ROWS];

/* Room of the plotting program's path, terminator included. */
#define EXTERNAL_PLOT_TOOL_PATH_SIZE 260
/* The plotting program found; empty when there is none. */
MORIX_EXPORT extern char g_ExternalPlotToolPath[EXTERNAL_PLOT_TOOL_PATH_SIZE];

/* One bandwidth reading of a port; a list is a chain through Next. */
typedef struct _BandwidthHistoryEntry {
    char Date[16]; /* "%m/%d/%Y" */
    uint8_t NodeWWN[8];
    uint8_t PortWWN[8];
    char SerialNumber[32];
    char Model[32];
    uint64_t IOCount; /* the port's cumulative count as read */
    float IOPS;
    float Throughput;   /* megabytes of 1,000,000 bytes per second */
    float ResponseTime; /* average, milliseconds */
    uint32_t Status;    /* 53 under way (or the read failed), 0 done, 8 no port */
    struct _BandwidthHistoryEntry *Next;
} BandwidthHistoryEntry;

/* Sets the plotting program's path: 0, or -1 for a null path or one longer
 * than the path may be (the path is then empty). */
MORIX_EXPORT int TUVOSetExternalPlotToolPath(const char *path);
/* Looks for "gnuplot" in the folder the tool configuration's
 * "node.app.external.plot.path" names: 0 and the path set when the file is
 * there with its owner-execute bit, else -1 and the path empty. */
MORIX_EXPORT int TUVOFindExternalPlotToolPath(void);
MORIX_EXPORT const char *CoreGetExternalPlotToolPath(void);

/* Period 3600, interval 60, file 1 (row 2 named "--File"). */
MORIX_EXPORT void InitializeUserMonitoringParams(void);
/* 0 --Period/-P, 1 --Interval/-I, 2 --File/-F (any case); -1 otherwise. */
MORIX_EXPORT int ValidateUserMonitoringParamName(const char *name);
/* 0 when `value` suits the option of row `index`; 60 with the refusal
 * written into `message` (USER_MONITORING_MESSAGE_SIZE bytes); -1 for a
 * null buffer. */
MORIX_EXPORT int ValidateUserMonitoringParamValue(int index, uint32_t value, char *message);
/* Checks one name and value text pair: 0, 60 with the refusal in
 * `message`, -1 for a null argument. */
MORIX_EXPORT int ParseUserMonitoringParams(const char *name, const char *value, char *message);
/* Stores `value` (cut to the value field) in every row `name` names: 0, or
 * -1 for a null argument or no match. */
MORIX_EXPORT int AddUserMonitoringParamValue(const char *name, const char *value);
/* The leading decimal number of the value of the row `name` names; -1 when
 * none does. */
MORIX_EXPORT int GetUserMonitoringParamValue(const char *name);

/* One reading of the port into `reading`, or into a new zero-filled record
 * when it is null: null only when that cannot be allocated. Status 8
 * without a device; 53 with zero rates, and the port's previous reading
 * kept, when the counters cannot be read. */
MORIX_EXPORT BandwidthHistoryEntry *GetHBABandwidth(SDMDevice *device, BandwidthHistoryEntry *reading);
/* One reading of every physical port of the tool device list, in list
 * order; null when there is none. Release with FreeMonitoringBandwidthList. */
MORIX_EXPORT BandwidthHistoryEntry *MonitoringBandwidthAllAdapters(void);
/* One line per reading to `stream` (standard output when null). */
MORIX_EXPORT void PrintBandwidthHistoryData(FILE *stream, const BandwidthHistoryEntry *list);
MORIX_EXPORT void FreeMonitoringBandwidthList(BandwidthHistoryEntry *list);
/* The temperature monitor's header block to standard output; the
 * arguments have no effect. */
MORIX_EXPORT void PrintCongestionMonitoringSectionFieldNames(int section, int flag);
/* The console bandwidth monitor: a pass per interval until the abort key,
 * the stop flag or period + 2 passes. Returns 0. */
MORIX_EXPORT int StartMonitoringBandwidthAllHBAs(void);
/* Runs the monitor on a worker thread, waits for its end and returns
 * g_GetTemperatureResult (115 when the thread cannot be started). */
MORIX_EXPORT int CreateThreadForMonitoringBandwidth(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(UserMonitoringSetting) == 118 && offsetof(UserMonitoringSetting, Value) == 20);
#endif

#endif
