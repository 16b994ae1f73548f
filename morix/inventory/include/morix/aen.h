/* The tool's event thread: it polls asynchronous events, port states and
 * LUN paths every polling interval and, when it sees a change that calls
 * for a rebuild, prints a time-stamped notice and raises the tool's
 * configuration-changed flag. It rebuilds nothing itself. */
#ifndef MORIX_AEN_H
#define MORIX_AEN_H

#include "morix/morix_types.h"

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 makes the thread's next turn report a change at once; 0 at load. */
MORIX_EXPORT extern int g_ForceRebuildDB;
/* The tool's configuration-changed flag: set to 1 when the thread reports a
 * change; nothing here clears it. */
MORIX_EXPORT extern int g_localConfigChange;
/* The engine's current worker thread. */
MORIX_EXPORT extern pthread_t g_coreLoopThreadHandle;

MORIX_EXPORT int getRebuildDBRequest(void);
/* 0. */
MORIX_EXPORT int ClearSingleRefresh(void);
/* 0. */
MORIX_EXPORT int forceSingleRefresh(void);

/* The tool's event sweep over the tool device list: -2 when an event asks
 * for a rebuild (also in single-user mode), else 0. */
MORIX_EXPORT int handleAEN(void);
/* The thread loop, until the OS layer's polling flag clears; the last event
 * sweep's result. */
MORIX_EXPORT int pollingEvents(void);
/* The thread body; the argument is not used. */
MORIX_EXPORT void *startGetAenEvents(void *argument);
/* Starts the thread and waits until its loop has ended, then restores the
 * terminal: 0, or -1 when the thread could not be created. */
MORIX_EXPORT int CreateGetAenThread(void);

#ifdef __cplusplus
}
#endif

#endif
