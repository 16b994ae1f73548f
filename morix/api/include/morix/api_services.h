/* What the tool engine uses of the unified adapter API: alarm callbacks,
 * the FC change poll and its flag, the API's lock and the wait-for-Enter
 * hook. */
#ifndef MORIX_API_SERVICES_H
#define MORIX_API_SERVICES_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>

/* The shared FC diagnostic state: 0 before a console test starts, 2 while a
 * test runs, 1 when an abort is asked for (the API's abort operation, the
 * abort key) or a loop has ended, 3 finished (after a ping or CT command).
 * The test loops stop before their next command when it is 1. The abort
 * comes from another thread than the loop's, so C++ sees an atomic; it has
 * the layout of the plain 32-bit integer C sees under the same name. */
extern "C" MORIX_EXPORT std::atomic<int32_t> g_DiagState;
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && alignof(std::atomic<int32_t>) == alignof(int32_t) &&
              std::atomic<int32_t>::is_always_lock_free);

extern "C" {
#else
MORIX_EXPORT extern int32_t g_DiagState;
#endif

/* The 8-byte custom data pattern of the FC diagnostics: the command line
 * fills it from its hexadecimal text, the API's loopback request from its
 * caller's record; pattern kind 4 uses it. */
MORIX_EXPORT extern uint8_t CustomizedDataPattern[8];

#define MORIX_ALARM_SLOTS 32

typedef void (*MorixAlarmCallback)(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);

/* The API's alarm callback table; empty slots are null. Every
 * initialisation outside a refresh clears it. */
MORIX_EXPORT extern MorixAlarmCallback gAlarmCallbacks[MORIX_ALARM_SLOTS];

/* 1 while a global NVRAM update runs (raised around the all-adapter global
 * load); the definition-file packers then accept a subsystem vendor id of 0. */
MORIX_EXPORT extern int32_t bUpdateGlobalNVRAM;

MORIX_EXPORT int FC_GenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);

/* 1 once a change poll found that the device database must be rebuilt; the
 * poll never clears it (initialisation, refresh and MORIX_ResetConfigChange
 * do). */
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
