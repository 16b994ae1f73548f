/* The core's life cycle around the device database: start-up and shutdown,
 * the forced-single-refresh flag, the EDif configuration folder and the
 * core polling loop that keeps the core device list current. */
#ifndef MORIX_COREINIT_H
#define MORIX_COREINIT_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the configuration file name and of the EDif folder (at most 259
 * characters and a terminator). */
#define CORE_PATH_SIZE 260

/* Set to 1 by the change sweeps and the polling loop in place of a rebuild
 * while single-user mode is on; tested and cleared by the core settings. */
MORIX_EXPORT extern int g_configChange;

/* Names the preference file, clears the refresh request, loads the polling
 * interval and looks up the EDif folder; 0. */
MORIX_EXPORT int CorePreInitialize(void);
/* Names the preference file, clears the refresh request, loads the polling
 * interval and the flash-update setting and initialises the core list; 0. */
MORIX_EXPORT int CoreInitialize(void);
/* Deletes every record of the core list; 0. */
MORIX_EXPORT int CoreUninitialize(void);
/* "<configuration path>agent.properties"; empty when that is longer than
 * 259 characters. */
MORIX_EXPORT const char *CoreGetConfigFileName(void);

/* The refresh request, read after passing the OS layer's critical section
 * once (not to be called while holding it). */
MORIX_EXPORT int CoreDoSingleRefresh(void);
/* 1 (and a refresh requested) when the core list is empty, else 0; takes the
 * OS layer's critical section. */
MORIX_EXPORT int CoreRequiresSingleRefresh(void);
/* Drops the refresh request; 0. */
MORIX_EXPORT int CoreClearSingleRefresh(void);
/* 0, or -1 when a refresh was already requested. */
MORIX_EXPORT int CoreForceSingleRefresh(void);

/* Builds the device database, then keeps it current until the OS layer's
 * polling stops (OSSStopCorePollingLoop). Runs on a thread of its own. */
MORIX_EXPORT int CorePollingLoop(void);

/* -1 for a null path or one of 260 characters or more (the folder is then
 * unchanged); else records the folder and returns 0. */
MORIX_EXPORT int CoreSetEDiffConfigPath(const char *path);
/* Looks up the EDif folder from the preference file's keys: 0 when one of
 * them names a folder holding a regular file "auth-els.conf", else -1 with
 * the folder left empty. */
MORIX_EXPORT int CoreFindEDiffConfigPath(void);
MORIX_EXPORT const char *CoreGetEDiffConfigPath(void);

#ifdef __cplusplus
}
#endif

#endif
