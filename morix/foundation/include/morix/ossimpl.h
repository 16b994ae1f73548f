/* The OS layer of the tool engine: initialisation, host facts, console
 * log sink, critical section and polling-loop hooks. */
#ifndef MORIX_OSSIMPL_H
#define MORIX_OSSIMPL_H

#include <pthread.h>
#include <stdint.h>
#include <sys/types.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the process-wide host texts, lock and polling state together with the C entry points of
   the OS layer. The texts are fixed arrays, so a value has to fit along with its terminating zero:
   127 characters for an agent text, 63 for a host text, 255 for the configuration path. The
   polling pause and the stop call work as a pair: stopping clears the continue flag and ends a
   running pause early, so a loop should check the pause's result before its next turn. */
struct HostInformation;

MORIX_EXPORT extern char g_agentType[MORIX_AGENT_TEXT_SIZE];
MORIX_EXPORT extern char g_agentVersion[MORIX_AGENT_TEXT_SIZE];
MORIX_EXPORT extern char g_hostSystemName[MORIX_HOST_TEXT_SIZE];
MORIX_EXPORT extern char g_hostSystemType[MORIX_HOST_TEXT_SIZE];
MORIX_EXPORT extern char g_hostSystemVersion[MORIX_HOST_TEXT_SIZE];
MORIX_EXPORT extern char g_configurationPath[MORIX_CONFIG_PATH_SIZE];
MORIX_EXPORT extern int32_t g_bOperateInQuietMode;
MORIX_EXPORT extern pid_t g_parentPid;
/* A pointer, unlike the polling mutex below, so there is nothing to lock until it has been set to
   a mutex. */
MORIX_EXPORT extern pthread_mutex_t* g_ossCriticalSection;
MORIX_EXPORT extern int32_t g_bContinuePolling;
/* POSIX requires a waiter to hold the mutex paired with the condition and allows wake-ups without
   a signal, so the awaited state must be checked again after each wake-up. */
MORIX_EXPORT extern pthread_cond_t g_mainWaitCondition;
MORIX_EXPORT extern pthread_mutex_t g_mainWaitConditionMutex;

MORIX_EXPORT int OSSInitialize(int argc, char** argv);
MORIX_EXPORT int OSSUninitialize(void);
MORIX_EXPORT const char* OSSGetConfigPath(void);
MORIX_EXPORT const char* OSSGetHostName(void);
/* The record type is only forward-declared here; a caller needs its full definition to supply one. */
MORIX_EXPORT int OSSGetHostInformation(struct HostInformation* record);
MORIX_EXPORT int GetAppDataPath(char* buffer, uint32_t size);
MORIX_EXPORT void GetLinuxDistributionType(void);

MORIX_EXPORT int OSSLogMessage(int type, const char* text);

MORIX_EXPORT int OSSInitCriticalSection(void);
MORIX_EXPORT int OSSDeleteCriticalSection(void);
MORIX_EXPORT int OSSEnterCriticalSection(void);
MORIX_EXPORT int OSSLeaveCriticalSection(void);

MORIX_EXPORT void OSSInitCorePollingLoop(void);
MORIX_EXPORT int OSSPreCorePollingLoop(void);
MORIX_EXPORT int32_t OSSContinueCorePollingLoop(void);
/* Clears the continue-polling flag and wakes the loop's pause at once. */
MORIX_EXPORT int OSSStopCorePollingLoop(void);
/* The polling loop's pause between turns: 0 after `seconds`, -1 when it
 * ended early because polling stopped. */
MORIX_EXPORT int OSSPollingLoopSleep(uint32_t seconds);
MORIX_EXPORT int OSSInnerCorePollingLoop(void);
MORIX_EXPORT int OSSOuterCorePollingLoop(void);
MORIX_EXPORT int OSSPostCorePollingLoop(void);
MORIX_EXPORT int OSSPreInitializeDevices(void);
MORIX_EXPORT int OSSPostInitializeDevices(void);
MORIX_EXPORT int OSSUpdateCoreDevices(void);

MORIX_EXPORT int OSSSleep(uint32_t seconds);
MORIX_EXPORT int OSSGenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);
MORIX_EXPORT int OSSRebootHost(void);

#ifdef __cplusplus
}
#endif

#endif
