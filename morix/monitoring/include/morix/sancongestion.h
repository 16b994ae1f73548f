/* SAN congestion statistics of an FC port and its targets: the queries of
 * both counter generations as lists of entries (the port's own entry first,
 * then one per target in the order of the port's target list), their
 * release, the counter reset, the process-wide entry lists, the console
 * displays, the CSV exports and the three console monitors. */
#ifndef MORIX_SANCONGESTION_H
#define MORIX_SANCONGESTION_H

#include "morix/monitorrecords.h"
#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#include "bksdm/sd_stats.h"

#ifdef __cplusplus
#include <atomic>

/* The congestion monitors' stop flag: set by a monitor in its last poll, on
 * the abort key or by another thread to end a running monitor, cleared when
 * a monitor ends. Only the queries a monitor makes obey it; a query through
 * the unified API never does. C++ sees an atomic with the layout of the
 * 32-bit integer C sees under the same name. */
extern "C" MORIX_EXPORT std::atomic<int32_t> g_bStopGetSanCongMgmtStat;
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

extern "C" {
#else
MORIX_EXPORT extern int32_t g_bStopGetSanCongMgmtStat;
#endif

/* One SAN congestion statistics entry of generation 1 (648 bytes): the
 * identity fields of the generation-2 entry, then the port's or target's
 * 32-bit statistics record. */
typedef struct _ScmStatsEntry {
    uint8_t NodeWWN[8];
    uint8_t PortWWN[8];
    uint32_t LoopID; /* 128: the adapter port */
    uint8_t PortID[3];
    char DeviceType[20]; /* "Port", "FCP Disk", "NVMe Disk" or "Device" */
    STATISTICS Statistics;
    uint32_t Status; /* 0, 116, 261, 262 or 267 */
    char StatusText[256];
    char TimeStamp[148]; /* "hh:mm:ss AM" */
    struct _ScmStatsEntry *Next;
} ScmStatsEntry;

/* The process-wide lists the two add operations keep; no query uses them. */
MORIX_EXPORT extern ScmStatsEntry *g_pSanCongMgmt;
MORIX_EXPORT extern MORIX_SANCONGTMGMTV2 *g_pSanCongMgmtV2;

/* Appends the port's generation-2 entries to the caller's list `*list`
 * (normally empty), which the caller frees with FreeScmrStatsList (also
 * after a failure). 0 when the list is not empty afterwards; otherwise 7 no
 * device, 115 out of memory (the entries appended so far stay), 268 no
 * entry. A port whose feature is switched off gives one entry with status
 * 267 and 0. */
MORIX_EXPORT int GetSCMRStatistics(SDMDevice *device, MORIX_SANCONGTMGMTV2 **list);
/* The same for generation 1: 0, 7, 115 or 262 (no entry). */
MORIX_EXPORT int GetSCMStatistics(SDMDevice *device, ScmStatsEntry **list);
/* Free every entry of a list by its next links; null does nothing. */
MORIX_EXPORT void FreeScmrStatsList(MORIX_SANCONGTMGMTV2 *first);
MORIX_EXPORT void FreeScmStatsList(ScmStatsEntry *first);

/* Append one entry (its next link cleared) to the process-wide list of its
 * generation: 0, or -1 for a null entry or one already in the list. */
MORIX_EXPORT int AddEntryToScmStatisticsList(ScmStatsEntry *entry);
MORIX_EXPORT int AddEntryToScmrStatisticsList(MORIX_SANCONGTMGMTV2 *entry);

/* Clears the port's congestion counters in the driver: 0, 7 no congestion
 * management, 115, 120 driver of neither generation, 263 refused or no
 * device, 267 feature switched off. */
MORIX_EXPORT int SANCongMgmtResetStatistics(SDMDevice *device);

/* The port's congestion state on the console; nothing without a device or
 * with `show` 0. */
MORIX_EXPORT void DisplayAdapterPortScmrStats(SDMDevice *device, int show);
/* Console displays of a list: generation 1 every entry; generation 2 the
 * port entries (loop ID 128) or the target entries. `driverFlag` is not
 * used. */
MORIX_EXPORT void PrintSANCongestionStats(SDMDevice *device, const ScmStatsEntry *list);
MORIX_EXPORT void PrintSANCongestionV2Stats(SDMDevice *device, const MORIX_SANCONGTMGMTV2 *list, int driverFlag);
MORIX_EXPORT void PrintSANCongestionV2TargetStats(SDMDevice *device, const MORIX_SANCONGTMGMTV2 *list,
                                                  int driverFlag);
/* AutoPoll, SetRate and LogToFile between rules. */
MORIX_EXPORT void PrintCurSettingsForMotitorCongestion(void);

/* Append the CSV lines of the list's port entries (loop ID 128) or of its
 * target entries to the file; nothing for a null name or list or a file
 * that cannot be opened. `driverFlag` is not used. */
MORIX_EXPORT void ExportSANCongestionV2StatsToCSVFile(const char *fileName, const MORIX_SANCONGTMGMTV2 *list,
                                                      int driverFlag);
MORIX_EXPORT void ExportSANCongestionV2TargetStatsToCSVFile(const char *fileName, const MORIX_SANCONGTMGMTV2 *list,
                                                            int driverFlag);

/* The console monitors of the calling thread: generation 1, generation 2
 * port entries and generation 2 target entries. 0; 1 the log file could
 * not be opened (the monitor ran without it); 4 (generation 1) the log file
 * was not closed; 7, 8, 120, 267; 268 (target monitor) link down or no
 * targets. */
MORIX_EXPORT int SANCongMgmtStatistics(SDMDevice *device);
MORIX_EXPORT int SANCongMgmtV2Statistics(SDMDevice *device);
MORIX_EXPORT int SANCongMgmtV2TargetStatistics(SDMDevice *device);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(ScmStatsEntry) == 648);
static_assert(offsetof(ScmStatsEntry, LoopID) == 16 && offsetof(ScmStatsEntry, PortID) == 20 &&
              offsetof(ScmStatsEntry, DeviceType) == 23 && offsetof(ScmStatsEntry, Statistics) == 48 &&
              offsetof(ScmStatsEntry, Status) == 232 && offsetof(ScmStatsEntry, StatusText) == 236 &&
              offsetof(ScmStatsEntry, TimeStamp) == 492 && offsetof(ScmStatsEntry, Next) == 640);
#endif

#endif
