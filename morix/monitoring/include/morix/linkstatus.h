/* Link status of an FC port and its targets: one reading as a list of link
 * status entries (the port's own entry first, then one per target in the
 * order of the port's target list), the baseline lists the link status
 * monitor compares readings with, the list operations and the resets of the
 * port's driver statistics and firmware counters. */
#ifndef MORIX_LINKSTATUS_H
#define MORIX_LINKSTATUS_H

#include "morix/hba.h"
#include "morix/monitorrecords.h"
#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>
#include <stdio.h>

/* iLinkStatus of an entry. */
#define LINK_STATUS_OK 0
#define LINK_STATUS_PORT_READ_FAILED (-1)
#define LINK_STATUS_TARGET_QUERY_FAILED (-11)
#define LINK_STATUS_ERRORS_COUNTED (-12)
#define LINK_STATUS_TARGET_NOT_PRESENT (-16)

/* iStatus of an entry. */
#define LINK_STATUS_ENTRY_OK 0
#define LINK_STATUS_ENTRY_NOT_DONE (-1)
#define LINK_STATUS_ENTRY_NO_ADAPTER 8
#define LINK_STATUS_ENTRY_ABSENT 50

#ifdef __cplusplus
#include <atomic>

/* Set by the link status monitor while it stops: target entries read
 * meanwhile are discarded. The monitor's worker sets it while another
 * thread may read, so C++ sees an atomic with the layout of the 32-bit
 * integer C sees under the same name. */
extern "C" MORIX_EXPORT std::atomic<int32_t> g_bStopLinkStatus;
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

extern "C" {
#else
MORIX_EXPORT extern int32_t g_bStopLinkStatus;
#endif

/* Options of ResetFwPrivStatsCounters: the counter group to reset. */
#define FW_PRIV_STATS_RESET_LINK 1u
#define FW_PRIV_STATS_RESET_FEC 4u

/* Baselines of the FC readings and of the FCoE readings: entries with the
 * absolute counters of a baseline reading, in the order they were taken. */
MORIX_EXPORT extern MORIX_LinkStatus *g_pLinkStatusList;
MORIX_EXPORT extern MORIX_LinkStatus *g_pLinkStatusSavedList;

/* The link status monitor's pass number (1 in its first pass, 0 at load)
 * and the mode of the next reading, which its keys set: refresh total and
 * refresh current last one reading, the reset until the monitor clears it. */
MORIX_EXPORT extern int32_t g_iRunCount;
MORIX_EXPORT extern int32_t g_bRefreshTotal;
MORIX_EXPORT extern int32_t g_bRefreshCurrent;
MORIX_EXPORT extern int32_t g_bResetStat;

/* One reading of the port and its targets; the caller frees the list with
 * FreeLinkStatusResultList. A null device gives one entry with iStatus 8.
 * Null when no entry could be allocated. */
MORIX_EXPORT MORIX_LinkStatus *GetLinkStatus(SDMDevice *device);
/* The same for an FCoE function: the port entry carries link failures,
 * virtual link failures (lLossOfSyncCount), frame check errors
 * (lPrimitiveSeqProtocolErrorCount) and symbol errors (lInvalidCRCCount),
 * and the entries a twelve-hour time stamp. */
MORIX_EXPORT MORIX_LinkStatus *GetFCoELinkStatus(SDMDevice *device);
/* A list of zeroed entries: the port, then each present target whose
 * statistics query succeeds; no baseline is read or kept. */
MORIX_EXPORT MORIX_LinkStatus *ResetCurrentLinkStatus(SDMDevice *device);
/* Frees every entry of a list (null allowed). */
MORIX_EXPORT void FreeLinkStatusResultList(MORIX_LinkStatus *list);

/* Append an entry at the end of a baseline list, which then owns it;
 * 0, or -1 (all bits set) for a null entry. */
MORIX_EXPORT uint32_t AddLinkStatusToLinkStatusList(MORIX_LinkStatus *entry);
MORIX_EXPORT uint32_t AddLinkStatusToLinkStatusSavedList(MORIX_LinkStatus *entry);
/* The first (oldest) baseline entry of the same port name, node name and
 * port id, loop id and type not compared; null when none. The first
 * searches the FC baselines, the second the FCoE baselines. */
MORIX_EXPORT MORIX_LinkStatus *FindDeviceInLinkStatusList(const MORIX_LinkStatus *entry);
MORIX_EXPORT MORIX_LinkStatus *FindDeviceInLinkStatusSavedList(const MORIX_LinkStatus *entry);
/* Frees both baseline lists and leaves them empty. */
MORIX_EXPORT void DeleteAllDevicesInLinkStatusList(void);

/* Zeroes the device record's statistics and previous-reading values and
 * resets the port's driver statistics. Returns 0; 51 when the driver's
 * reset fails; 8 without a device. */
MORIX_EXPORT uint32_t ResetLinkStatus(SDMDevice *device);
/* Asks the driver for the extended private statistics with `option`, which
 * resets that counter group; the data read is discarded. Returns 0; 55 when
 * the driver call fails; 115 out of memory; 8 without a device. */
MORIX_EXPORT uint32_t ResetFwPrivStatsCounters(SDMDevice *device, uint32_t option);
/* Resets the port's firmware link counters and reports the outcome (XML
 * status or console text). Returns 0; 51 when the reset fails; 8 without a
 * device. */
MORIX_EXPORT uint32_t ResetLinkStatusCounters(SDMDevice *device);

/* ---- The console link status monitor and its logs ---- */

/* The monitor's options, rows of the statistics options' layout:
 * AutoPoll (AP) the number of passes, 0 without end, above 256 as 256;
 * SetRate (SR) the seconds between passes; LogToFile (LF) the base name of
 * the CSV logs, "N/A" for none (a run stores its port log's name here). */
#define USER_LINK_STAT_ROWS 3
MORIX_EXPORT extern UserHBAStatEntry UserLinkStatTable[USER_LINK_STAT_ROWS];

/* Stores `value`, cut to the value field, into every row whose name or
 * alias is `name` (any case). */
MORIX_EXPORT void AddUserDataForLinkStatus(const char *name, const char *value);
/* Copies the value of the row named `name` (name or alias, any case) into
 * `buffer` (room for USER_HBA_STAT_VALUE_SIZE characters) and returns its
 * leading decimal number, 0 when it has none ("N/A"); -1 without a match
 * or without a buffer. */
MORIX_EXPORT int GetLinkStatusUserConfig(const char *name, char *buffer);
/* Shows the three options. */
MORIX_EXPORT void PrintUserDataForLinkStatus(void);

/* Console displays: the title with the keyboard help and the column heads,
 * and a list under the adapter header (nothing for an empty list). The
 * FCoE display shows the port's FCoE counters, then its targets in the FC
 * columns. */
MORIX_EXPORT void PrintLinkStatHeader(void);
MORIX_EXPORT void PrintLinkStatusResult(const SDMDevice *device, const MORIX_LinkStatus *list);
MORIX_EXPORT void PrintFCoELinkStatHeader(void);
MORIX_EXPORT void PrintFCoELinkStatusResult(const SDMDevice *device, const MORIX_LinkStatus *list);

/* Append a CSV line per entry to the file: the "Port" entries (HBA) or all
 * others (Target); six counters, except four for the port of the FCoE
 * export. Nothing without a list or a file name; a file that cannot be
 * opened is reported on the console. */
MORIX_EXPORT void ExportFcHBALinkStatusResultToCsvFile(const MORIX_LinkStatus *list, const char *fileName);
MORIX_EXPORT void ExportFcTargetLinkStatusResultToCsvFile(const MORIX_LinkStatus *list, const char *fileName);
MORIX_EXPORT void ExportFcoeHBALinkStatusResultToCsvFile(const MORIX_LinkStatus *list, const char *fileName);
MORIX_EXPORT void ExportFcoeTargetLinkStatusResultToCsvFile(const MORIX_LinkStatus *list, const char *fileName);
/* Writes a header line and every entry's six-counter line to an open
 * stream; nothing without a list or a stream. */
MORIX_EXPORT void SaveLinkStatusToLogFile(const MORIX_LinkStatus *list, FILE *stream);

/* The console link status monitor of one port: polls its link status,
 * shows each list, switches the baseline mode by key and logs each pass to
 * the CSV files LogToFile names. Ends after its passes, on the abort key,
 * or when g_bStopLinkStatus is set from elsewhere; every end leaves
 * g_iRunCount 0 and the mode flags and baselines cleared. 0; 8 without a
 * device. */
MORIX_EXPORT int StartGetLinkStatus(SDMDevice *device);
/* Runs the monitor for the device `argument` on a worker thread and
 * returns once it has ended. */
MORIX_EXPORT void CreateThreadForLinkStatus(void *argument);

#ifdef __cplusplus
}
#endif

#endif
