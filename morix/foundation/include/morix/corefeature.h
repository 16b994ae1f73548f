/* What an adapter, its driver and the FC management library support:
 * driver attribute and boot-image bits, congestion management and its
 * profiles, lockdown, virtual lanes and online activation of a flash
 * update. */
#ifndef MORIX_COREFEATURE_H
#define MORIX_COREFEATURE_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_stats.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The feature calls' own names for the shared failure statuses. */
#define CORE_FEATURE_FAILURE CORE_FAILURE
#define CORE_FEATURE_NO_MEMORY CORE_NO_MEMORY

/* Profile control: which profile is active. */
#define CORE_SCMR_CONTROL_DRIVER 0
#define CORE_SCMR_CONTROL_NVRAM 1
/* Profile policy. */
#define CORE_SCMR_POLICY_MONITOR_ONLY 0
#define CORE_SCMR_POLICY_CONSERVATIVE 1
#define CORE_SCMR_POLICY_MODERATE 2
#define CORE_SCMR_POLICY_AGGRESSIVE 3

/* A port's congestion-management profile as the caller sees it. */
typedef struct CoreScmrProfileInfo {
    uint8_t Disable; /* the NVRAM's "congestion management disabled" value */
    uint8_t Control; /* CORE_SCMR_CONTROL_* */
    uint8_t Policy;  /* CORE_SCMR_POLICY_* */
} CoreScmrProfileInfo;

/* Driver attribute bits: 1 when set, 0 when clear or the record is null. */
MORIX_EXPORT int CoreIsDriverWithSanCongMgmtSupport(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithLockdownSupport(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithSanCongMgmtV2Support(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithSanCongMgmtProfileSupport(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithDPortV2Support(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithVirtualLaneSupport(const SDMDevice *device);
MORIX_EXPORT int CoreIsDriverWithIOThrottlingSupport(const SDMDevice *device);
/* Boot images present in the adapter's flash. */
MORIX_EXPORT int CoreIsBiosAvailableWithAdapter(const SDMDevice *device);
MORIX_EXPORT int CoreIsEfiAvailableWithAdapter(const SDMDevice *device);

/* Reads the port property into the record and answers its fabric
 * connection flags; 0 for a null record or a failed read. */
MORIX_EXPORT uint8_t CoreGetSanCongMgmtFabricConnectionMode(SDMDevice *device);
/* 1 when congestion management is enabled in the adapter's NVRAM. */
MORIX_EXPORT int CoreIsKPLMFeatureEnabled(SDMDevice *device);
/* The port's profile; `info` may be null. A status above. */
MORIX_EXPORT int32_t CoreGetSCMRProfile(SDMDevice *device, CoreScmrProfileInfo *info);
/* Sends control and policy of `info` to the driver and keeps them in the
 * NVRAM. A status above. */
MORIX_EXPORT int32_t CoreSetSCMRProfile(SDMDevice *device, const CoreScmrProfileInfo *info);
/* Fills `lockdown` from the firmware. A status above. */
MORIX_EXPORT int32_t CoreGetAdapterLockDownState(const SDMDevice *device, SYSTEM_LOCKDOWN_INFO *lockdown);
/* Nonzero when the NVRAM enables virtual lanes (chip type 27 only). */
MORIX_EXPORT int CoreIsAdapterVirtualLaneEnabled(SDMDevice *device);
/* 1 when the FC management library can activate a flash update online. */
MORIX_EXPORT int CoreIsOnlineFlashUpdateSupportedSDMAPI(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(CoreScmrProfileInfo) == 3);
static_assert(offsetof(CoreScmrProfileInfo, Control) == 1);
static_assert(offsetof(CoreScmrProfileInfo, Policy) == 2);
#endif

#endif
