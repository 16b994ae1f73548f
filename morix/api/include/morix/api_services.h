/* What the tool engine uses of the unified adapter API: alarm callbacks,
 * the FC change poll and its flag, the API's lock and the wait-for-Enter
 * hook. */
#ifndef MORIX_API_SERVICES_H
#define MORIX_API_SERVICES_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORIX_ALARM_SLOTS 32

typedef void (*MorixAlarmCallback)(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);

/* The API's alarm callback table; empty slots are null. */
MORIX_EXPORT extern MorixAlarmCallback g_morixAlarmCallbacks[MORIX_ALARM_SLOTS];

/* 1 while a global NVRAM update runs (raised around the all-adapter global
 * load); the definition-file packers then accept a subsystem vendor id of 0. */
MORIX_EXPORT extern int32_t bUpdateGlobalNVRAM;

MORIX_EXPORT int FC_GenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);

/* 1 once a change poll found that the device database must be rebuilt; the
 * poll never clears it. */
MORIX_EXPORT extern uint32_t guConfigChanged;
/* Runs the event sweep, then the port-state sweep (whatever the first
 * gave), and sets guConfigChanged when either asks for a rebuild. Takes no
 * lock: the caller keeps rebuilds away while it runs. */
MORIX_EXPORT void FC_CorePollForAEN(void);
MORIX_EXPORT int ZEFX_GetEnterKeystroke(void);
/* The id of the API's lock, or -1 while it cannot be had (asked again on
 * the next call). */
MORIX_EXPORT int getMORIXMutexID(void);

#ifdef __cplusplus
}
#endif

#endif
