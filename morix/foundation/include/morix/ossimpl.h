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

struct HostInformation;

extern char g_agentType[MORIX_AGENT_TEXT_SIZE];
extern char g_agentVersion[MORIX_AGENT_TEXT_SIZE];
extern char g_hostSystemName[MORIX_HOST_TEXT_SIZE];
extern char g_hostSystemType[MORIX_HOST_TEXT_SIZE];
extern char g_hostSystemVersion[MORIX_HOST_TEXT_SIZE];
extern char g_configurationPath[MORIX_CONFIG_PATH_SIZE];
extern int32_t g_bOperateInQuietMode;
extern pid_t g_parentPid;
extern pthread_mutex_t* g_ossCriticalSection;
extern int32_t g_bContinuePolling;
extern pthread_cond_t g_mainWaitCondition;
extern pthread_mutex_t g_mainWaitConditionMutex;

int OSSInitialize(int argc, char** argv);
int OSSUninitialize(void);
const char* OSSGetConfigPath(void);
const char* OSSGetHostName(void);
int OSSGetHostInformation(struct HostInformation* record);
int GetAppDataPath(char* buffer, uint32_t size);
void GetLinuxDistributionType(void);

int OSSLogMessage(int type, const char* text);

int OSSInitCriticalSection(void);
int OSSDeleteCriticalSection(void);
int OSSEnterCriticalSection(void);
int OSSLeaveCriticalSection(void);

void OSSInitCorePollingLoop(void);
int OSSPreCorePollingLoop(void);
int32_t OSSContinueCorePollingLoop(void);
/* Clears the continue-polling flag and wakes the loop's pause at once. */
int OSSStopCorePollingLoop(void);
/* The polling loop's pause between turns: 0 after `seconds`, -1 when it
 * ended early because polling stopped. */
int OSSPollingLoopSleep(uint32_t seconds);
int OSSInnerCorePollingLoop(void);
int OSSOuterCorePollingLoop(void);
int OSSPostCorePollingLoop(void);
int OSSPreInitializeDevices(void);
int OSSPostInitializeDevices(void);
int OSSUpdateCoreDevices(void);

int OSSSleep(uint32_t seconds);
int OSSGenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);
int OSSRebootHost(void);

#ifdef __cplusplus
}

namespace morix {

// Holds the OS layer's critical section for its scope (when it could be
// entered).
class OssCriticalSection {
public:
    OssCriticalSection() : entered_(OSSEnterCriticalSection() == 0) {}
    ~OssCriticalSection() {
        if (entered_) OSSLeaveCriticalSection();
    }
    OssCriticalSection(const OssCriticalSection&) = delete;
    OssCriticalSection& operator=(const OssCriticalSection&) = delete;

private:
    bool entered_;
};

}  // namespace morix
#endif

#endif
