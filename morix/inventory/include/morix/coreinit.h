/* The core's early set-up: configuration file name, polling interval, the
 * EDif configuration directory and the single-refresh request. */
#ifndef MORIX_COREINIT_H
#define MORIX_COREINIT_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set to 1 by the event handlers when a configuration change arrives during
 * single-user mode; tested and cleared by the core settings. */
MORIX_EXPORT extern int g_configChange;

MORIX_EXPORT int CorePreInitialize(void);
MORIX_EXPORT const char *CoreGetEDiffConfigPath(void);
MORIX_EXPORT const char *CoreGetConfigFileName(void);
/* 0, or -1 when a refresh was already requested. */
MORIX_EXPORT int CoreForceSingleRefresh(void);
/* Takes a pending refresh request: 1 when one was pending (and clears it). */
MORIX_EXPORT int CoreTakeSingleRefresh(void);

#ifdef __cplusplus
}
#endif

#endif
