/* The NIC device-management library (libcorvnet) as the unified API calls
 * it. Every operation returns a 32-bit status, 0 for success. */
#ifndef CORVNET_CORVNET_H
#define CORVNET_CORVNET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CnaStatus;

#define CNA_STATUS_OK 0u
#define CNA_STATUS_INVALID_ARGUMENT 2u /* a null argument */
#define CNA_STATUS_NOT_LOADED 3u       /* asked before cnaLoadLibrary */

/* Life of the library in the process: loads and unloads are counted; the
 * library answers between the first load and the last unload. */
CnaStatus cnaLoadLibrary(void);
CnaStatus cnaFreeLibrary(void);
/* Property cache: 1 keeps what the library read until the next refresh, 0
 * reads afresh on every query. */
CnaStatus cnaSetCacheDataMode(uint32_t mode);
CnaStatus cnaRefreshCacheData(void);
CnaStatus cnaDeleteCacheData(void);
/* Where the library writes its event log, and which events it logs. */
CnaStatus cnaSetEventLogFile(const char *path);
CnaStatus cnaSetEventLogFilter(uint32_t filter);

CnaStatus cnaGetNumberOfAdapters(uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
