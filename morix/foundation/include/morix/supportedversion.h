/* Version gates: firmware, driver, management-library and kernel version
 * thresholds, fixed driver-kind answers and the fabric-scanning switches. */
#ifndef MORIX_SUPPORTEDVERSION_H
#define MORIX_SUPPORTEDVERSION_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares yes-or-no queries that decide from a version text, a device or the running host whether
   a feature may be used, plus the switches for fabric scanning. Queries on a device take a pointer
   to a type that is only forward-declared, so including this header does not bring in the device
   layout. Queries without a parameter must draw their answer from state outside the call. The
   legacy-driver query has three results, and since its -1 for a null text is nonzero, a plain
   truth test would read a missing version as a legacy driver; compare with 1 instead. */
struct _SDMDevice;

/* Set when the tool runs with fabric scanning forced on; 0 at load. */
MORIX_EXPORT extern int32_t g_RunWithVirtualDriver;

/* Firmware gates (fields at '.' and blank). */
MORIX_EXPORT int isFCoELinkStatsSupport(const char *version);
/* Splitting at '.' and blank turns a text such as "2.10 X4" into the fields "2", "10" and "X4". */
MORIX_EXPORT int isFirmwareWithTemperatureReadSupport(const char *version);
MORIX_EXPORT int isFirmwareWithEdcUpdateSupport(const char *version);
MORIX_EXPORT int isFirmwareWithFECSupport(const char *version);
MORIX_EXPORT int isFirmwareWithBBCRSupport(const char *version);
MORIX_EXPORT int isFirmwareWithDPortSupport(const char *version);

/* Driver gates. */
MORIX_EXPORT int isEsxDriverWithSupportedSpeed(const char *version);
MORIX_EXPORT int isLinuxDriverWithSupportedSpeed(const char *version);
MORIX_EXPORT int isLinuxDriverWithDPortSupport(const char *version);
MORIX_EXPORT int isLoopbackEnabledLinuxFCoEDriver(const char *version);
MORIX_EXPORT int isImprovedInboxPhase2DriverVersion(const char *version);
MORIX_EXPORT int isSLESDrvWithStatsSupport(const char *version);
MORIX_EXPORT int isRHELDrvWithStatsSupport(const char *version);
MORIX_EXPORT int isWindowsFCoEDriverWithResetDisableSupport(const char *version, int flag);
/* -1 for a null text, otherwise 1 or 0. */
MORIX_EXPORT int isWindowsLegacyDriver(const char *version);
MORIX_EXPORT int isWindowsServerFECImplDriverVersion(const char *version, int size);

/* Further queries. */
MORIX_EXPORT int isDriverWithSupportedSpeed(const struct _SDMDevice *device);
MORIX_EXPORT int isLinuxIOCTLModuleOnlyDriverVersion(const char *version);
MORIX_EXPORT int countTokenDriverVersion(const char *version);
MORIX_EXPORT int isLinuxSdmApiWithEdcUpdateSupport(const char *version);
MORIX_EXPORT int isSupportedLinuxSdmApi(void);
MORIX_EXPORT int IsLinuxSysfsWithStatsSupportsDriver(void);
MORIX_EXPORT int IsLinuxVPortSupportsDriver(void);
MORIX_EXPORT int isLinux24Kernel(void);
MORIX_EXPORT int isMaxBiDiSupportedKernel(void);
MORIX_EXPORT int isStorPortDriverSpecificHBA(const struct _SDMDevice *device);
MORIX_EXPORT int GetHBADriverType(const struct _SDMDevice *device);
MORIX_EXPORT int isSolarisBKADriverWithNPIV(const char *version);
MORIX_EXPORT int DetectSolarisBKADriverWithNPIV(void);

/* Fabric-scanning switches. */
MORIX_EXPORT int32_t TUVOGetVirtualDriverRunStatus(void);
MORIX_EXPORT int TUVOGetFabricScanningOption(void);
MORIX_EXPORT int TUVOSetFabricScanningOption(int value);
MORIX_EXPORT int TUVOForceFabricScanningOption(int value);

#ifdef __cplusplus
}
#endif

#endif
