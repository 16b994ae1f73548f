/* Core settings kept in the agent preference file, the host information
 * record, alarm forwarding and the failover statistics switch. */
#ifndef MORIX_CORESTRUC_H
#define MORIX_CORESTRUC_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Holds its texts in place and has no pointers, so a plain assignment copies the whole record. The
   first four texts fill 4 * 64 = 256 bytes, which is where Valid starts. */
typedef struct HostInformation {
    char HostName[64];
    char OSType[64];
    char OSVersion[64];
    char AgentVersion[64];
    uint32_t Valid;
    char ApiVersion[64];
    uint32_t FoCapability;
    char FoApiVersion[64];
    char FoDriverVersion[32];
} HostInformation;

/* In seconds, the unit CoreSetPollingInterval takes. */
#define CORE_DEFAULT_POLLING_INTERVAL 30
#define CORE_KEY_BUFFER_SIZE 256

/* These switches are plain ints, neither atomic nor volatile; threads that share them need their
   own synchronisation. */
MORIX_EXPORT extern int g_inUserMode;
MORIX_EXPORT extern int g_coreFabricScanningEnable;
MORIX_EXPORT extern int g_coreQuietModeEnable;
MORIX_EXPORT extern int g_corePollingInterval;
MORIX_EXPORT extern int g_SecuredFlashUpdateEnable;

MORIX_EXPORT int CoreBeginSingleUserMode(void);
MORIX_EXPORT int CoreEndSingleUserMode(void);
MORIX_EXPORT int CoreInSingleUserMode(void);
MORIX_EXPORT int CoreLoadFabricScanning(void);
MORIX_EXPORT int CoreGetFabricScanning(void);
MORIX_EXPORT int CoreLoadQuietMode(void);
MORIX_EXPORT int CoreGetQuietMode(void);
MORIX_EXPORT int CoreSetQuietMode(int value);
MORIX_EXPORT int CoreLoadPollingInterval(void);
MORIX_EXPORT int CoreGetPollingInterval(void);
MORIX_EXPORT int CoreSetPollingInterval(int seconds);
MORIX_EXPORT int CoreGetFlashUpdateConfig(void);
MORIX_EXPORT int CoreValidateConfigurationPassword(const char *text);
MORIX_EXPORT int CoreUpdateConfigurationPassword(const char *text);
/* Neither key builder is told the size of `buffer`, so the caller must supply enough room for the
   complete key and its terminator. */
MORIX_EXPORT int CoreBuildTargetBeaconKey(char *buffer, uint32_t port, const uint8_t *wwpn);
MORIX_EXPORT int CoreBuildiiDMAKey(char *buffer, const uint8_t *wwn1, const uint8_t *wwn2);
/* The state comes back through the pointer, which leaves the return value free to report the
   outcome; the iiDMA getter below has the same shape. */
MORIX_EXPORT int CoreGetTargetBeaconState(const char *key, int *state);
MORIX_EXPORT int CoreSetTargetBeaconState(const char *key, int state);
MORIX_EXPORT int CoreGetiiDMAValue(const char *key, int *value);
MORIX_EXPORT int CoreSetiiDMAValue(const char *key, int value);
MORIX_EXPORT int CoreGenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra);
MORIX_EXPORT int CoreFOSetParameters(int stop);
MORIX_EXPORT int CoreFOStartStatistics(void);
MORIX_EXPORT int CoreFOStopStatistics(void);
MORIX_EXPORT HostInformation *CreateNewHostInformation(void);
MORIX_EXPORT int DeleteHostInformation(HostInformation *record);
/* Works on a record that already exists, such as one from CreateNewHostInformation, rather than
   returning a new one. */
MORIX_EXPORT int GetHostInformation(HostInformation *record);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(HostInformation, Valid) == 256);
static_assert(offsetof(HostInformation, ApiVersion) == 260);
static_assert(offsetof(HostInformation, FoCapability) == 324);
static_assert(offsetof(HostInformation, FoApiVersion) == 328);
static_assert(offsetof(HostInformation, FoDriverVersion) == 392);
/* The last text starts at 392 and takes 32 bytes, giving 424; that is a multiple of 4, the
   record's alignment, so no padding is added at the end. */
static_assert(sizeof(HostInformation) == 424);
#endif

#endif
