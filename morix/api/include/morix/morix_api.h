/* The unified adapter API: the library's life (initialise, refresh, the
 * double-buffered adapter tree, configuration-change polling), the tree,
 * and the entries of every adapter family. The tree (morix/common2.h)
 * belongs to the library; a caller holds pointers into it only until the
 * next swap, initialisation or uninitialisation. Statuses: morix/morixstatus.h. */
#ifndef MORIX_MORIX_API_H
#define MORIX_MORIX_API_H

#include <stdint.h>

#include "morix/api_services.h"
#include "morix/common2.h"
#include "morix/iscsi_records.h"
#include "morix/logmessage2.h" /* gTraceLevel, the library log's trace bits */
#include "morix/morix_types.h"
#include "morix/morixstatus.h"
#include "morix/nicnpar.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- State ---- */

/* The current tree (null before the first initialisation and after
 * uninitialisation) and the tree the backup build made, waiting for its
 * swap. */
MORIX_EXPORT extern _morix_list_t *gpAdapterList;
MORIX_EXPORT extern _morix_list_t *gpBackupAdapterList;
/* The number of flash updates running; while it is not 0 no change poll
 * runs. */
MORIX_EXPORT extern uint32_t gFlashUpdateInProgress;
/* 1 while MORIX_RefreshData runs. */
MORIX_EXPORT extern uint32_t guInRefreshData;
/* The installation directory, ending in "/"; empty when none fits. */
#define MORIX_INSTALLATION_PATH_SIZE 256
MORIX_EXPORT extern char gpInstallationPath[MORIX_INSTALLATION_PATH_SIZE];

/* ---- Life of the library and the tree ---- */

/* Starts the library, or rebuilds it when it runs: the device database and
 * a new tree. traceFlags: the library log's trace bits (0x1 info and a new
 * log file, 0x2 warnings and the NIC library's event log, 0x4 errors, 0x8
 * the tool core's debug log); 0 keeps the level and silences the tool core.
 * installDir, when not null, replaces the installation directory found
 * from the FC library's folder. 0, or MORIX_STATUS_BAD when the OS layer
 * cannot start (the old tree kept). */
MORIX_EXPORT MorixStatus MORIX_Initialize(uint32_t traceFlags, const char *installDir);
/* Stops the library: device database, NIC library and the current tree; 0. */
MORIX_EXPORT MorixStatus MORIX_Uninitialize(void);
/* Stops and starts the library with its trace level and installation
 * directory; the log file and the alarm callbacks stay. 0. */
MORIX_EXPORT MorixStatus MORIX_RefreshData(void);
/* Rebuilds the device database and builds a new tree into
 * gpBackupAdapterList; the current tree stays valid. 0. */
MORIX_EXPORT MorixStatus MORIX_UpdateBackupAdapterList(void);
/* Releases the current tree and makes the backup tree current (none when
 * no backup was built); 0. Callers keep readers of the tree away. */
MORIX_EXPORT MorixStatus MORIX_SwapBackupToMainAdapterList(void);
/* 1 when FC events or port-state changes asked for a rebuild since the last
 * reset, after polling for them; 0 without polling while a refresh or a
 * flash runs. When a rebuild or another poll is under way it does not wait
 * and answers the flag as it stands. */
MORIX_EXPORT uint32_t MORIX_DidConfigChange(void);
MORIX_EXPORT MorixStatus MORIX_ResetConfigChange(void);
/* The tool id (low byte) and version (low byte of each) of the caller that
 * writes image-status records; 0. */
MORIX_EXPORT MorixStatus MORIX_SetToolID(uint32_t id);
MORIX_EXPORT MorixStatus MORIX_SetToolVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t extra);
MORIX_EXPORT _morix_list_t *MORIX_GetAdapterList(void);
MORIX_EXPORT uint32_t MORIX_GetAdapterCount(void);
/* Frees a buffer an entry allocated for its caller; null is ignored. */
MORIX_EXPORT void MORIX_FreeMem(void *buffer);
MORIX_EXPORT void MORIX_COMInitByAnotherModule(void);

/* ---- Entries that are not supported here ---- */

/* 38, MORIX_STATUS_NOT_SUPPORTED: the iSCSI entries (their arguments are
 * never touched). MORIX_UpdateiSCSIFW counts as a running flash while it
 * runs. */
MORIX_EXPORT MorixStatus MORIX_UpdateiSCSIFW(uint32_t deviceInstance, const char *image, uint32_t option,
                                             uint32_t reset);
MORIX_EXPORT MorixStatus MORIX_GetHbaDevicePortalPropertyiSCSI(uint32_t deviceInstance, uint32_t portal,
                                                               ISCSI_PORTALPROPERTY *portalProperty);
MORIX_EXPORT MorixStatus MORIX_SDGetCoreDump(uint32_t deviceInstance, uint32_t value, const char *path);
MORIX_EXPORT MorixStatus MORIX_iSCSIGetVpd(uint32_t deviceInstance, char **text, uint32_t *size);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIHBAParams(uint32_t deviceInstance, MORIX_ISCSI_HBA_PARAMS *params);
MORIX_EXPORT MorixStatus MORIX_SetiSCSIHBAParams(uint32_t deviceInstance, MORIX_ISCSI_HBA_PARAMS *params);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIBiosBootParams(uint32_t deviceInstance, MORIX_ISCSI_BOOT_PARAMS *params);
MORIX_EXPORT MorixStatus MORIX_SetiSCSIBiosBootParams(uint32_t deviceInstance, MORIX_ISCSI_BOOT_PARAMS *params);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIBootcodeDataFlags(uint32_t deviceInstance, uint16_t *flags);
MORIX_EXPORT MorixStatus MORIX_GetiSCSITCPOptions(uint32_t deviceInstance, uint16_t *options);
MORIX_EXPORT MorixStatus MORIX_IsBootCodeSupported(uint32_t deviceInstance, uint8_t *supported);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp(uint32_t deviceInstance, int32_t *result);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIPortConfig(uint32_t deviceInstance, MORIX_ISCSI_PORT_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_SetiSCSIPortConfig(uint32_t deviceInstance, MORIX_ISCSI_PORT_CONFIG config);
MORIX_EXPORT MorixStatus MORIX_SetBeaconing(uint32_t deviceInstance, uint32_t beaconStatus);
MORIX_EXPORT MorixStatus MORIX_PerformLoopBackTest(uint32_t deviceInstance, uint32_t mode);
/* header: 80 bytes, data: 4048 bytes. */
MORIX_EXPORT MorixStatus MORIX_SDGetiDCBXData(uint32_t deviceInstance, uint8_t *header, uint8_t *data);
MORIX_EXPORT MorixStatus MORIX_SDGetiDCBXConfig(uint32_t deviceInstance, MORIX_ISCSI_DCBX_PORT_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_SDSetiDCBXConfig(uint32_t deviceInstance, MORIX_ISCSI_DCBX_PORT_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_SDIGetMiniDumpConfig(uint32_t deviceInstance, MORIX_ISCSI_MINIDUMP_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_SDISetMiniDumpConfig(uint32_t deviceInstance, MORIX_ISCSI_MINIDUMP_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_GetiSCSIStatistics(uint32_t deviceInstance, MORIX_ISCSI_STAT_ENTRY **entries,
                                                  uint32_t *count);
MORIX_EXPORT MorixStatus MORIX_SDDiagPing(uint32_t deviceInstance, uint16_t packetSize, uint32_t sourceAddress,
                                          MORIX_ISCSIIPADDR address);
MORIX_EXPORT MorixStatus MORIX_ConvertIPAddressToString(char *text, MORIX_ISCSIIPADDR address);

/* 36, MORIX_FUNCTION_NOT_APPLICABLE (their arguments are never touched). */
#define MORIX_DUMP_PATH_SIZE 256
MORIX_EXPORT MorixStatus MORIX_NicGetOstrafeCoreDump(_morix_adapter_t *adapter, const char *ifName,
                                                     char path[MORIX_DUMP_PATH_SIZE], uint32_t mode);
MORIX_EXPORT MorixStatus MORIX_SDGetMPIFwDump(uint32_t deviceHandle, uint32_t port, uint8_t *buffer, uint32_t *size);

/* ---- FC flash versions and component updates ---- */

typedef struct SBkfuVersions SBkfuVersions; /* 480 bytes: 20 slots of 24 characters */
typedef struct SBkfuSupportedAdapter SBkfuSupportedAdapter; /* 16 bytes */
typedef struct _SFlashComponentsVersion SFlashComponentsVersion; /* 63 words */

/* The port's firmware preload table version as "%d.%d.%d" in a 64-byte text
 * (*size 64) the caller frees with MORIX_FreeMem; -1 (as a status) when the
 * port is not found, the version cannot be read or no memory is left. */
MORIX_EXPORT MorixStatus MORIX_GetFwPreloadTablesVersion(MORIX_SDMDevice *device, char **text, uint32_t *size);
/* The version texts of an image buffer, or of the adapter's flash: the block
 * is zeroed (except for a null image, 2) and filled only on success; a
 * library failure is answered with its mapped status. */
MORIX_EXPORT MorixStatus MORIX_FCGetFlashImageVersion(SBkfuVersions *versions, const uint8_t *image, uint32_t size);
MORIX_EXPORT MorixStatus MORIX_FCGetAdapterVersions(MORIX_SDMDevice *device, SBkfuVersions *versions);
/* The adapters an image supports and its version text, both allocated for
 * the caller (MORIX_FreeMem); the library's own status unchanged, or -1 when
 * no memory is left. */
MORIX_EXPORT MorixStatus MORIX_FCGetFlashImageSupportedAdapters(SBkfuSupportedAdapter **list, uint32_t *count,
                                                                char **text, const uint8_t *image, uint32_t size);
/* The adapter's flash component versions into the caller's record: the
 * engine's status, 0 (record untouched) when the port is not found. */
MORIX_EXPORT MorixStatus MORIX_GetFlashComponentVersion(MORIX_SDMDevice *device, SFlashComponentsVersion *versions);

/* ---- FC option-ROM update ---- */

/* Writes the image file to the flash of the FC adapter behind the port with
 * the device's names; counts as a running flash for its length. 0, 201
 * (done, reboot required), 3 no such file, 2 no such port, 29 a virtual
 * port, 36 a port whose adapter is not flashed through it (FCoE, the second
 * port of some converged adapters), 133 firmware update locked down, 522
 * image components that do not validate, 6 other failures or a null
 * device, else a mapped engine status. The adapter's new version texts show
 * in the tree MORIX_GetAdapterList hands out next. `resetFlag` 0 keeps the
 * adapter from resetting. */
MORIX_EXPORT MorixStatus MORIX_doOptionROMUpdate(MORIX_SDMDevice *device, const char *imageFile, uint32_t resetFlag);

/* ---- NIC flash update and VPD ---- */

/* Writes the image file to the flash of the NIC adapter with this NIC
 * library index; counts as a running flash for its length. 0, 3 no such
 * file, 6 any other failure. The adapter's new properties show in the tree
 * MORIX_GetAdapterList hands out next. */
MORIX_EXPORT MorixStatus MORIX_UpdateFlash(uint32_t adapterIndex, const char *imageFile, uint32_t options);
/* The VPD of the adapter behind the entry's NIC function `ifName` as one
 * text ("description:value;" per field, the standard fields first), freed
 * with MORIX_FreeMem: 0 (a null text when the VPD has no fields), 2 a null
 * entry or one without ports, -1 (as a status) no such function opens, 40 no
 * memory, else the NIC library's status. */
MORIX_EXPORT MorixStatus MORIX_NicGetVpd(_morix_adapter_t *adapter, const char *ifName, char **text, uint32_t *size);
/* The NIC library's version queries and supported-adapter list (the list
 * and text freed with MORIX_FreeMem; -1 when they cannot be copied). */
MORIX_EXPORT MorixStatus MORIX_GetFlashImageVersion(SBkfuVersions *versions, const uint8_t *image, uint32_t size);
MORIX_EXPORT MorixStatus MORIX_GetAdapterVersions(const char *ifName, SBkfuVersions *versions);
MORIX_EXPORT MorixStatus MORIX_GetFlashImageSupportedAdaptersV3(SBkfuSupportedAdapter **list, uint32_t *count,
                                                                char **text, const uint8_t *image, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
