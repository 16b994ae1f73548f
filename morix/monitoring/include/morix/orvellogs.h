/* The text logs of the FCoE engine chip (Orvel): each a ring of a fixed
 * number of fixed-size text entries. The commands read the engine's log
 * layout (which logs exist, their entry counts and sizes), read the entries
 * of one log and show them; which logs may be shown is decided by switches
 * in the tool configuration file. The layout list and the list of switched-
 * on logs are process-wide; a command builds them and frees them before it
 * returns. Engine replies are read only within the length they report. */
#ifndef MORIX_ORVELLOGS_H
#define MORIX_ORVELLOGS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVEL_LOG_NAME_SIZE 16         /* a layout name: at most 15 characters */
#define ORVEL_ENABLED_LOG_NAME_SIZE 64 /* a switched-on log's name */

/* One log of the engine's layout, in reply order. */
typedef struct _OrvelLogTableEntry {
    uint32_t Offset;     /* of its record in the layout reply: 4 + 28 i */
    uint32_t NumEntries;
    uint32_t LogID;
    uint32_t EntrySize;  /* bytes */
    char Name[ORVEL_LOG_NAME_SIZE]; /* leading blanks and tabs removed */
    struct _OrvelLogTableEntry *Next;
} OrvelLogTableEntry;

/* One log switched on in the tool configuration file. */
typedef struct _EnabledLogEntry {
    char Name[ORVEL_ENABLED_LOG_NAME_SIZE];
    uint32_t LogID;
    struct _EnabledLogEntry *Next;
} EnabledLogEntry;

/* Reads the layout through the device and appends its logs to the layout
 * list. 0; 8 without a device; 115; 1120 when the engine gave no layout. */
MORIX_EXPORT uint32_t GetOrvelLogEntryLayout(SDMDevice *device);
/* Parses a layout reply of `length` bytes and appends one entry per
 * complete 28-byte record (records past the reply are left out). 0; 115
 * when an entry cannot be allocated (the ones built so far stay). */
MORIX_EXPORT uint32_t BuildLogTableEntryList(const uint8_t *data, uint32_t length);
/* The first layout entry with the id, or null. */
MORIX_EXPORT OrvelLogTableEntry *FindLogEntryInOrvelLogTableList(uint32_t logID);
MORIX_EXPORT OrvelLogTableEntry *GetOrvelLogTableList(void);
MORIX_EXPORT uint32_t GetTotalEntriesInOrvelLogTableList(void);
MORIX_EXPORT void FreeOrvelLogTableList(void);

/* Appends one entry per switch that is on, in table order; how many it
 * appended. */
MORIX_EXPORT int BuildEnableLogsList(void);
/* Appends `entry` (from CoreMalloc or CoreZMalloc; the list owns it then).
 * 0. */
MORIX_EXPORT int AddEnabledLogList(EnabledLogEntry *entry);
MORIX_EXPORT int FreeEnabledLogList(void);
MORIX_EXPORT EnabledLogEntry *GetOrvelEnabledLogList(void);
/* 1 when an entry has the id and, when `name` is not null, the same name
 * apart from case; else 0. */
MORIX_EXPORT int FindEntryInEnabledLogList(const char *name, uint32_t logID);

/* Shows the switched-on logs of the layout list (the adapter's model and
 * description first when a device is given). */
MORIX_EXPORT void PrintOrvelLogTableList(SDMDevice *device);
/* Reads the layout and shows it. 0; 1120 without a device; else the
 * layout read's result. */
MORIX_EXPORT uint32_t ListOrvelLogEntryLayOut(SDMDevice *device);
/* Prints the entries of a log reply of `length` bytes, from its head round
 * the ring; an entry not wholly inside the reply is not printed. 0; 1116
 * without data; 1117 when the layout list lacks the id. */
MORIX_EXPORT uint32_t PrintSpecificLogData(const uint8_t *data, uint32_t length, uint32_t logID);
/* Reads one log and shows it (as XML with XML output). 0; 8; 115; 1116;
 * 1117; 1121 when the engine gave no log data. */
MORIX_EXPORT uint32_t PrintOrvelLogDataPerLogID(SDMDevice *device, uint32_t logID);
/* The whole command for one log: layout, switches, the log. 0; 8; 115;
 * 1116; 1117; 1120; 1121. */
MORIX_EXPORT uint32_t DisplayOrvelLogDataPerLogID(SDMDevice *device, uint32_t logID);

#ifdef __cplusplus
static_assert(offsetof(OrvelLogTableEntry, Name) == 16 && offsetof(OrvelLogTableEntry, Next) == 32,
              "OrvelLogTableEntry layout");
static_assert(offsetof(EnabledLogEntry, LogID) == 64 && offsetof(EnabledLogEntry, Next) == 72,
              "EnabledLogEntry layout");
#endif

#ifdef __cplusplus
}
#endif

#endif
