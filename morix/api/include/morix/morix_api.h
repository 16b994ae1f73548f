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
#include "morix/corefeature.h"
#include "morix/diagnostics.h"
#include "morix/dportresult.h"
#include "morix/hbatemperature.h"
#include "morix/flashversions.h"
#include "morix/iscsi_records.h"
#include "morix/logmessage2.h" /* gTraceLevel, the library log's trace bits */
#include "morix/morix_types.h"
#include "morix/monitorrecords.h"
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

/* The iSCSI back end: 1 while an iSCSI chip reset waits for the iSCSI
 * library (its events then do not mark the configuration changed), and the
 * number of iSCSI HBAs last seen. */
MORIX_EXPORT extern uint8_t gChipResetInProgress;
MORIX_EXPORT extern uint32_t gPreviousHBACount;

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

/* ---- FC ports: data, dumps and virtual ports ----
 * The FC entries take the device copy of a tree's FC entry and act on the
 * device database's port with the same node and port names; a copy that
 * names no port is no error (each entry says what it answers then). The
 * handle entries take the copy's DeviceHandle. Buffers an entry allocates
 * for its caller are freed with MORIX_FreeMem, after a failure too. */

/* The FC library's answers unchanged (port: its low 16 bits). */
MORIX_EXPORT MorixStatus MORIX_GetVpd(uint32_t deviceHandle, uint32_t port, uint8_t *buffer, uint32_t *size);
MORIX_EXPORT MorixStatus MORIX_GetPortStatisticsFC(uint32_t deviceHandle, uint32_t port,
                                                   DESTINATIONADDRESS *remotePort, STATISTICS *statistics);
MORIX_EXPORT MorixStatus MORIX_GetHbaDevicePortProperty(uint32_t deviceHandle, uint32_t port,
                                                        DEVICEPORTPROPERTY *property);
MORIX_EXPORT MorixStatus MORIX_SDGetFwDump(uint32_t deviceHandle, uint32_t port, uint8_t *buffer, uint32_t *size);
/* The port's firmware dump in a new buffer (*buffer, *size bytes), also
 * when the driver delivers it as a file: 0; 12 unknown handle; 113 chip
 * types up to 15; 38 not supported; 4; 40; 122 adapter not ready; 123
 * dumps disabled; 124 no dump; else MORIX_STATUS_BAD. 0 with nothing
 * written without a device database. */
MORIX_EXPORT MorixStatus MORIX_SDGetFwDump2(uint32_t deviceHandle, uint32_t port, uint8_t **buffer, uint32_t *size);
/* The firmware trace in a new buffer of *size bytes (any size, 0 too: a
 * buffer too small is read again at the size the driver needs): the FC
 * library's status, 40 without memory. */
MORIX_EXPORT MorixStatus MORIX_SDGetTraceBuffer(uint32_t deviceHandle, uint8_t **buffer, uint32_t *size);
/* Engine or FC library statuses; 0 when the copy names no port. */
MORIX_EXPORT MorixStatus MORIX_GetAdapterFlashMemoBlock(MORIX_SDMDevice *device, SFlashMemoBlock *block);
MORIX_EXPORT MorixStatus MORIX_GetSFPData(MORIX_SDMDevice *device, SD_SFP_DATA *data);
/* Reads the port's statistics again and copies the port into *device; 0. */
MORIX_EXPORT MorixStatus MORIX_RefreshDeviceStats(MORIX_SDMDevice *device);
/* Resets the port's firmware link counters: the engine's status; 2 when the
 * copy names no port. */
MORIX_EXPORT MorixStatus MORIX_ResetDeviceStats(MORIX_SDMDevice *device);
/* Virtual ports the port can still take: 0 (count 0 when the copy names no
 * port), 114 without a device database. */
MORIX_EXPORT MorixStatus MORIX_GetNumberofVirtualPortsSupported(MORIX_SDMDevice *device, uint32_t *count);
/* Creates up to `count` virtual ports (at most the free ones): 0; 2 when the
 * copy names no port; 114 without a device database; 121, 40, 118, 125 or
 * MORIX_STATUS_BAD at the first failure (the ports made before it stay). */
MORIX_EXPORT MorixStatus MORIX_CreateVirtualPort(MORIX_SDMDevice *device, int32_t count);
/* Deletes the virtual port a port name text names, or "all": 0; 2; 114;
 * 121, 40, 118, 126, 127, 128 or MORIX_STATUS_BAD. */
MORIX_EXPORT MorixStatus MORIX_DeleteVirtualPort(MORIX_SDMDevice *device, const char *vport);

/* ---- FC ports: tests ----
 * One FC test runs at a time in the process; another waits for it. */

/* The ELS echo test's result; each call adds its frames to it. */
typedef struct _MORIX_ElsEchoTestResult {
    uint32_t FrameSent;
    uint32_t FrameReceived;
    uint32_t ResponseLength; /* over the frames: the answer's length + 4 */
    int32_t ElsEchoTestStatus; /* 0, 196 failed, 197 the answer differs */
    char ElsEchoTestMessage[64];
    uint32_t ReturnCode;
    uint32_t Status;      /* as ElsEchoTestStatus */
    uint32_t ElapsedTime; /* milliseconds of the last frame */
} MORIX_ElsEchoTestResult;

/* Address types of the echo's target text. */
#define MORIX_SDMGT_ADDRESSTYPE_NODE 1u
#define MORIX_SDMGT_ADDRESSTYPE_PORT 2u
#define MORIX_SDMGT_ADDRESSTYPE_FABRIC 3u /* the fabric controller; the text is not used */

/* `count` echo frames (negative: 100) to the target (addressType: its low
 * 16 bits): the last frame's code (0, 2, 38, 40, 114, 122, 135, 136, 196,
 * 197); 2 with nothing sent when the copy names no port; MORIX_STATUS_BAD
 * without a device database. */
MORIX_EXPORT MorixStatus MORIX_DiagnosticsEchoElsTest(MORIX_SDMDevice *device, const char *target, int32_t count,
                                                      uint32_t stopOnError, uint32_t addressType,
                                                      MORIX_ElsEchoTestResult *result);
/* One RDP request to the fabric port: the FC library's status; 8 when the
 * copy names no port. */
MORIX_EXPORT MorixStatus MORIX_DiagnosticsRDPTest(MORIX_SDMDevice *device, uint8_t *response, uint32_t *size);
/* SCSI INQUIRY pings: 0, 114, 139, 137, 2, 138 or MORIX_STATUS_BAD; 2 when
 * the copy names no port. */
MORIX_EXPORT MorixStatus MORIX_DiagnosticsFCPingTest(MORIX_SDMDevice *device, const char *targetWwpn, int32_t count,
                                                     int32_t stopOnError, uint32_t *elapsedMs, char *message,
                                                     int32_t messageSize);
/* CT ping (kind 1) or fabric trace route (2): the engine's status; 2 when
 * the copy names no port; MORIX_STATUS_BAD without a device database. */
MORIX_EXPORT MorixStatus MORIX_DiagnosticsCTCommand(MORIX_SDMDevice *device, const char *targetWwpn, int32_t count,
                                                    int32_t stopOnError, uint32_t *elapsedMs, char *message,
                                                    int32_t messageSize, int32_t kind);
/* The read/write buffer test of every target: the result list (the
 * previous one freed), or null. */
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *MORIX_DiagnosticsReadWriteBufferTest(MORIX_SDMDevice *device,
                                                                                   DiagTestParams *params);
/* The default test parameters for the port (kind 0 loopback, 1 read/write
 * buffer); all zero when the copy names no port. */
MORIX_EXPORT DiagTestParams MORIX_ResetToDefaultSettings(MORIX_SDMDevice *device, uint32_t kind);
/* Asks the running FC test to stop at its next iteration (arguments not
 * used); waits for nothing. */
MORIX_EXPORT void MORIX_AbortDiagTest(MORIX_SDMDevice *device, uint32_t unused);
MORIX_EXPORT void MORIX_FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult *list);
/* The port's and its targets' link counters: a new list, or null. */
MORIX_EXPORT MORIX_LinkStatus *MORIX_GetLinkStatus(MORIX_SDMDevice *device);
MORIX_EXPORT void MORIX_FreeLinkStatusResultList(MORIX_LinkStatus *list);

/* ---- FC ports: port and target properties, target link speed ----
 * A target is named by its TargetID (low 16 bits). */

/* Reads the port property into *device: 0, 2, 40 or MORIX_STATUS_BAD. */
MORIX_EXPORT MorixStatus MORIX_UpdatePortProperty(MORIX_SDMDevice *device);
/* Reads the target's discovered-target property into its record of
 * *device: 0, 2, 40, 139 (no such target) or MORIX_STATUS_BAD. */
MORIX_EXPORT MorixStatus MORIX_UpdateDiscTargetProperty(MORIX_SDMDevice *device, uint32_t targetId);
/* Speed codes: the rate in Gb/s written in hexadecimal digits (0x16 16 Gb/s;
 * 0x10 10 Gb/s). 0, 2, 40, 139, 140, 141 or MORIX_STATUS_BAD. */
MORIX_EXPORT MorixStatus MORIX_GetTargetLinkSpeed(MORIX_SDMDevice *device, uint32_t targetId, uint32_t *speed);
/* 0, 2, 100 virtual port, 113, 114, 139, 141, 142 refused, 143 not set. */
MORIX_EXPORT MorixStatus MORIX_SetTargetLinkSpeed(MORIX_SDMDevice *device, uint32_t targetId, uint32_t speed);
/* Every FCP target of the port in list order, until one fails (its port
 * name then heads the zeroed failed-target buffer); an NVMe target is left
 * alone and makes the answer 143. */
MORIX_EXPORT MorixStatus MORIX_SetTargetLinkSpeedToAlltargets(MORIX_SDMDevice *device, uint32_t speed,
                                                              uint8_t *failedTarget, uint32_t failedTargetSize);
MORIX_EXPORT MorixStatus MORIX_GetPortIndex(MORIX_SDMDevice *device, uint32_t *index);

/* ---- FC ports: link features ---- */

/* One counter of a name/value statistics list. */
typedef struct _MORIX_STAT_ENTRY {
    char Name[256];
    uint64_t Value;
} MORIX_STAT_ENTRY;

/* The lockdown state of the port's adapter: a flag and the query's answer
 * for each kind. */
typedef struct _MORIX_LOCKDOWN_STATUS {
    uint8_t bConfig;
    uint8_t bFW;
    uint8_t bMPI;
    uint8_t Reserved;
    uint32_t bConfigRetVal;
    uint32_t bFWRetVal;
    uint32_t bMPIRetVal;
} MORIX_LOCKDOWN_STATUS;

/* QoS: 2 for no port or a virtual port; reading with too little room gives 4
 * and the room needed in NumEntries; else the FC library's status. */
MORIX_EXPORT MorixStatus MORIX_SDGetQoS(MORIX_SDMDevice *device, SDM_QOS_CONFIG *config);
MORIX_EXPORT MorixStatus MORIX_SDSetQoS(MORIX_SDMDevice *device, SDM_QOS_CONFIG *config);
/* FEC (chip types 24, 25, 27; else 36): the port's setting byte; 0 switches
 * it off, anything else on. A change that waits for a reboot answers 0 and
 * marks the reboot as needed. 2 for a null option, 29 virtual port, 40,
 * MORIX_STATUS_BAD. */
MORIX_EXPORT MorixStatus MORIX_FCGetFECSupportInfo(MORIX_SDMDevice *device, uint32_t *option);
MORIX_EXPORT MorixStatus MORIX_FCSetFECSupportInfo(MORIX_SDMDevice *device, uint32_t option);
/* Credit recovery (chip types 25 and 27; else 36; 29 virtual port). The Ex
 * form reads a port whose link is down too (the offline reason's text). */
MORIX_EXPORT MorixStatus MORIX_FCGetBBCSupportInfo(MORIX_SDMDevice *device, uint8_t *option, uint8_t *configured);
MORIX_EXPORT MorixStatus MORIX_FCGetBBCSupportInfoEx(MORIX_SDMDevice *device, uint8_t *option, uint8_t *configured,
                                                     uint8_t *state, uint8_t *negotiated, char *reason,
                                                     uint32_t reasonSize);
/* option and configured: their low 8 bits. */
MORIX_EXPORT MorixStatus MORIX_FCSetBBCSupportInfo(MORIX_SDMDevice *device, uint32_t option, uint32_t configured);
/* "FECCorrErr" and "FECUncorrErr" in a new list of *count entries. */
MORIX_EXPORT MorixStatus MORIX_GetFWPrivateStats(MORIX_SDMDevice *device, MORIX_STAT_ENTRY **list, uint32_t *count);
/* The engine's status; 2 when the copy names no port. */
MORIX_EXPORT MorixStatus MORIX_ResetFECCounters(MORIX_SDMDevice *device);
MORIX_EXPORT MorixStatus MORIX_IsMezzAdapter(MORIX_SDMDevice *device, uint8_t *mezzanine);
MORIX_EXPORT MorixStatus MORIX_GetLockdownStatus(MORIX_SDMDevice *device, MORIX_LOCKDOWN_STATUS *status);
/* SAN congestion: the list is appended to *list and freed with
 * MORIX_FreeSCMRStatisticsList. */
MORIX_EXPORT MorixStatus MORIX_GetSCMRStatisticsList(MORIX_SDMDevice *device, MORIX_SANCONGTMGMTV2 **list);
MORIX_EXPORT MorixStatus MORIX_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2 *list);
MORIX_EXPORT MorixStatus MORIX_SANCongMgmtResetStatistics(MORIX_SDMDevice *device);
MORIX_EXPORT MorixStatus MORIX_GetSCMRProfile(MORIX_SDMDevice *device, CoreScmrProfileInfo *profile);
MORIX_EXPORT MorixStatus MORIX_SetSCMRProfile(MORIX_SDMDevice *device, CoreScmrProfileInfo *profile);
/* 0 with *enabled, 2, or 114 for a null copy. */
MORIX_EXPORT MorixStatus MORIX_IsKPLMFeatureEnabled(MORIX_SDMDevice *device, uint8_t *enabled);

/* ---- Alarm callbacks, beacon and adapter sensors ---- */

/* 0 (also for a callback already registered); 2 for null; -1 when all 32
 * slots are taken. A callback runs on the thread that handles the event
 * and must not block. */
MORIX_EXPORT MorixStatus MORIX_RegisterAlarmNotificationCallback(MorixAlarmCallback callback);
/* 0; 2 for null or a callback that is not registered. */
MORIX_EXPORT MorixStatus MORIX_UnRegisterAlarmNotificationCallback(MorixAlarmCallback callback);
/* Beacon states: 1 on, 2, any other value off. 0; 2 when the copy names no
 * port; -1 when the beacon engine failed. */
MORIX_EXPORT MorixStatus MORIX_UpdateAdapterBeaconStatus(MORIX_SDMDevice *device, uint32_t state);
MORIX_EXPORT MorixStatus MORIX_GetAdapterBeaconStatus(MORIX_SDMDevice *device, uint32_t *state);
/* The UUID of the adapter's I2C VPD as 32 hexadecimal digits in a 128-byte
 * text freed with MORIX_FreeMem (handed over also when the read fails):
 * 0; 29 virtual port; 36 an adapter without it (nothing allocated); 40; the
 * FC library's status. */
MORIX_EXPORT MorixStatus MORIX_GetUUIDFromI2CVPD(MORIX_SDMDevice *device, char **text, uint32_t *size);
/* The 36 bytes of the multi-boot image version (size 36; the text ends
 * after them): as the UUID, and 2 for null outputs. */
MORIX_EXPORT MorixStatus MORIX_GetMBIVersionString(MORIX_SDMDevice *device, char **text, uint32_t *size);
MORIX_EXPORT MorixStatus MORIX_GetAdapterAsicBoardTemperature(MORIX_SDMDevice *device,
                                                             AdapterTemperatureRecord *record);
/* The EDC chip at the device address (its low 16 bits): versions A and B
 * as "%02x.%02x" in 64-byte texts, the status's 3 bytes in a 68-byte
 * buffer, all freed with MORIX_FreeMem and handed over before any check:
 * 0; 8; 286 virtual port; 434 no EDC chip; 439 a version, 440 the status
 * unread; 435 errors counted. */
MORIX_EXPORT MorixStatus MORIX_GetEDCChipsetVersion(MORIX_SDMDevice *device, uint32_t edcAddress, char **versionA,
                                                    uint32_t *sizeA, char **versionB, uint32_t *sizeB);
MORIX_EXPORT MorixStatus MORIX_GetAdapterEDCChipsetStatus(MORIX_SDMDevice *device, uint32_t edcAddress,
                                                          uint8_t **buffer, uint32_t *size);
/* The engine's EDC setting byte of the port. */
MORIX_EXPORT MorixStatus MORIX_GetAdapterEDCSettings(MORIX_SDMDevice *device, uint8_t *settings);

/* ---- FC ports: converged ports ---- */

/* The general FCoE information of a converged port (28 bytes). */
typedef struct _MORIX_FCoEGeneralInfo {
    uint32_t VLanId;
    uint32_t AddressingMode; /* the FCoE fabric parameter */
    uint8_t VNPortMacAddr[6];
    uint16_t MpiVersion[3]; /* running management-processor firmware */
    uint16_t EdcVersion[3]; /* running EDC PHY firmware */
} MORIX_FCoEGeneralInfo;

/* Writes the file's global NVRAM settings to every port: 0; 3 when the
 * file does not exist; 11 for any failure. */
MORIX_EXPORT MorixStatus MORIX_DoGlobalNVRAMUpdateAll(const char *file);
/* The raw DCBX parameters in a 256-byte buffer freed with MORIX_FreeMem
 * (handed over also when the read fails): the FC library's status; 29 for
 * a virtual port; 40 when no buffer could be had (*buffer null). */
MORIX_EXPORT MorixStatus MORIX_GetDCBXParams(MORIX_SDMDevice *device, uint8_t **buffer, uint32_t *size);
/* 1 when the user may change the adapter's personality, 0 when not; 29. */
MORIX_EXPORT uint32_t MORIX_CheckWennaPersonalityChangeOption(MORIX_SDMDevice *device);
MORIX_EXPORT MorixStatus MORIX_GetPersonalityType(MORIX_SDMDevice *device, uint8_t *personality);
/* The personality taken as one byte. */
MORIX_EXPORT MorixStatus MORIX_ChangePersonalityType(MORIX_SDMDevice *device, uint32_t personality);
/* The port's DCB parameters, read once and then answered from the copy's
 * cache: 0; 36 for a port without them; the reader's status. */
MORIX_EXPORT MorixStatus MORIX_GetMpiConfigTableParams(MORIX_SDMDevice *device, MORIX_DataCenterBridgingParams *params);
/* The DCE statistics, *count entries freed with MORIX_FreeMem: 0; 36 for a
 * port that is not converged (count 0, no list); 40; the engine's status. */
MORIX_EXPORT MorixStatus MORIX_GetDCEStatistics(MORIX_SDMDevice *device, MORIX_STAT_ENTRY **list, uint32_t *count);
MORIX_EXPORT MorixStatus MORIX_GetFCFPrimVLANConfig(MORIX_SDMDevice *device, uint32_t *vlanId, uint8_t *primary);
/* The enable flag taken as one byte. */
MORIX_EXPORT MorixStatus MORIX_SetFCFPrimVLANConfig(MORIX_SDMDevice *device, uint32_t vlanId, uint32_t enable);
/* 0 (also when the region list was longer than the room for it); 2; 36 for
 * a port that is not converged (record zero); the FC library's status. */
MORIX_EXPORT MorixStatus MORIX_GetFCoEGeneralInfo(MORIX_SDMDevice *device, MORIX_FCoEGeneralInfo *info);

/* ---- FC ports: loopback and D-port tests ---- */

/* The engine's loopback result of the port (custom pattern: bytes 40-47 of
 * the parameters); all zero when the copy names no port. */
MORIX_EXPORT LoopbackTestResult MORIX_DiagnosticsLoopBackTest(MORIX_SDMDevice *device, DiagTestParams *params);
/* 1 D-port mode on, 0 off, 0xFFFFFFFF when the copy names no port. */
MORIX_EXPORT uint32_t MORIX_CheckAdapterDPortOption(MORIX_SDMDevice *device);
/* Sets (1) or clears (0) the D-port mode of the port, or of every port of
 * its adapter when allPorts is not 0 (both taken as one byte): the
 * engine's status; 2 when the copy names no port. */
MORIX_EXPORT MorixStatus MORIX_ConfigureAdapterDPortSettings(MORIX_SDMDevice *device, uint32_t value,
                                                             uint32_t allPorts);
/* The D-port test (about 90 seconds) after its preconditions: 29 virtual
 * port, 38 mezzanine or other family, 129 D-port mode off, 130 port down,
 * 131 speed, 132 boot from SAN, the boot query's failure; 2 when the copy
 * names no port. The record is zeroed first. EX takes the classic boot
 * names of the NVRAM for the boot query and runs the first version. */
MORIX_EXPORT MorixStatus MORIX_DiagnosticDPortTestV2(MORIX_SDMDevice *device, DPortTestResult *result);
MORIX_EXPORT MorixStatus MORIX_DiagnosticDPortTestEX(MORIX_SDMDevice *device, DPortTestResult *result);
/* The first version without preconditions: the engine's record filled in
 * `work`, returned by value (all zero when the copy names no port). */
MORIX_EXPORT DPortTestResult MORIX_DiagnosticDPortTest(MORIX_SDMDevice *device, DPortTestResult *work);

/* ---- FC ports: boot from SAN and boot settings ---- */

typedef struct _FcNVMeBootParams FcNVMeBootParams; /* morix/bootdeviceutils.h, 2560 bytes */

/* 0 with *configured 1 when the port boots the host from a SAN disk (a
 * classic boot entry, or an FC-NVMe boot drive); 2 for no port or a virtual
 * port; 13 when its boot settings cannot be read (*configured 0); or the
 * NVMe boot block read's code. */
MORIX_EXPORT MorixStatus MORIX_FCIsConfigureToBootFromSAN(MORIX_SDMDevice *device, uint8_t *configured);
/* 0 with *required 1 when the last NVRAM change needs a reboot; 2. */
MORIX_EXPORT MorixStatus MORIX_IsRebootRequired(uint8_t *required);
/* The boot configuration mode byte (0x1 BIOS, 0x2 UEFI, 0x4 NVMe); not a
 * status. */
MORIX_EXPORT uint8_t MORIX_GetBfsConfigMode(void);
/* 0; 2 for a mode (its low byte) other than 1, 2 or 4. */
MORIX_EXPORT MorixStatus MORIX_SetBfsConfigMode(uint32_t mode);
/* 0 with *available; 2 for no port or a virtual port; 114 for a null copy. */
MORIX_EXPORT MorixStatus MORIX_IsBiosAvailableWithAdapter(MORIX_SDMDevice *device, uint8_t *available);
MORIX_EXPORT MorixStatus MORIX_IsEfiAvailableWithAdapter(MORIX_SDMDevice *device, uint8_t *available);
/* The port's FC-NVMe boot block: 0; 2; 114; 113, 9, 40, 118; -1 (also on an
 * adapter without FC-NVMe boot); the write 6 when the block was not
 * activated. */
MORIX_EXPORT MorixStatus MORIX_GetNVMeBootDeviceEntries(MORIX_SDMDevice *device, FcNVMeBootParams *params);
MORIX_EXPORT MorixStatus MORIX_SetNVMeBootDeviceEntries(MORIX_SDMDevice *device, FcNVMeBootParams *params);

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
/* The address text into the record's 16 bytes (family 4 IPv4 only, 6 IPv6
 * only, another value IPv4 first): 0 with the family word set (0 IPv4, 1
 * IPv6), else 1 with the word as it was (2 for a null record). */
MORIX_EXPORT MorixStatus MORIX_ConvertIPAddressFromString(const char *text, MORIX_ISCSIIPADDR *address,
                                                          uint32_t family);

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

/* ---- FC HBA parameters and boot devices ---- */

typedef struct _HBAParamsInfo HBAParamsInfo; /* morix/hbaparamsinfo.h */

/* The NVRAM settings of the FC port with the device's names. The reads fill
 * the caller's record from the initial (selector 0; for the boot settings:
 * re-read from the adapter first) or current (1) NVRAM image; `work` goes
 * to the engine unchanged. The changes write the NVRAM and PostVerify
 * re-reads it into the library's record (the tree's copy keeps the old one
 * until the next refresh). 0 or 6 (also when no port has the device's
 * names, except for the two reads, which then answer 0). */
MORIX_EXPORT MorixStatus MORIX_GetHBAParamsInfo(MORIX_SDMDevice *device, HBAParamsInfo *params, void *work,
                                                uint32_t selector);
MORIX_EXPORT MorixStatus MORIX_GetBootDeviceInfo(MORIX_SDMDevice *device, HBAParamsInfo *params, uint32_t selector);
MORIX_EXPORT MorixStatus MORIX_UpdateHBAParameters(MORIX_SDMDevice *device, HBAParamsInfo *params);
MORIX_EXPORT MorixStatus MORIX_SetBootDeviceInfo(MORIX_SDMDevice *device, HBAParamsInfo *params);
MORIX_EXPORT MorixStatus MORIX_LoadHBAParametersFromTemplateFile(MORIX_SDMDevice *device, uint32_t templateType);
MORIX_EXPORT MorixStatus MORIX_PostVerifyHBAParameter(MORIX_SDMDevice *device);
/* 0; 2 no port has the device's names; 11 a null device or an unmapped
 * failure; 40 no memory, 100 a virtual port, 113 not supported, 114 no
 * compatible adapter, 115 to 118 the engine's NVRAM failures. */
MORIX_EXPORT MorixStatus MORIX_RestoreDefaultNVRAM(MORIX_SDMDevice *device);

/* ---- FC configuration files ---- */

/* Write a file to the FC port's NVRAM, firmware preload table, serdes
 * region, MPI configuration or board configuration: 3 when the file does
 * not exist (the NVRAM update folds every failure, that one too, into 6), 2
 * when no port has the device's names, 113 the firmware table of a chip that
 * has none, else the engine's status mapped (100 to 133, 40 no memory). */
MORIX_EXPORT MorixStatus MORIX_UpdateAdapterNVRAMFromFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_UpdateAdapterFirmwareTableFromFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_UpdateSpecificFlashRegionFromFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_UpdateAdapterMpiCfgFromDatFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_UpdateAdapterDuvCfgFromFile(MORIX_SDMDevice *device, const char *file);
/* Save the port's serdes region, firmware table, MPI configuration or NVRAM
 * to a file: 0, 2 no such port, 15 a null device, else the engine's status
 * mapped. */
MORIX_EXPORT MorixStatus MORIX_SaveAdapterSerdesRegionToFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_SaveAdapterFirmwareTableToFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_SaveAdapterMpiCfgToDatFile(MORIX_SDMDevice *device, const char *file);
MORIX_EXPORT MorixStatus MORIX_SaveSingleAdapterNVRAMToFile(MORIX_SDMDevice *device, const char *file);
/* The adapter description of the port with the device's handle, at most 128
 * bytes and never more than `size`, terminated; the text untouched when the
 * port has none. 0. */
MORIX_EXPORT MorixStatus MORIX_GetFCAdapterDecription(MORIX_SDMDevice *device, char *text, uint32_t size);

/* ---- Host and system information ---- */

/* The host's name (at most 63 characters), its system version, the host
 * name's CRC-32 and a valid flag of 1. */
typedef struct _MORIX_HOST_INFO {
    uint8_t Reserved0[8];
    char HostName[256];
    char SystemVersion[64];
    uint8_t Reserved1[64];
    uint32_t HostNameChecksum;
    uint32_t Valid;
} MORIX_HOST_INFO;

typedef struct _MORIX_SYSTEM_INFO {
    uint16_t Reserved0;
    uint16_t OperatingSystem; /* 3: Linux */
    uint16_t Architecture;    /* 1 x86_64, 0 x86 */
    uint16_t Reserved1;
    struct {
        uint32_t ProductType; /* 3 */
        uint32_t MajorVersion;
        uint32_t MinorVersion;
    } Linux;
} MORIX_SYSTEM_INFO;

/* 0, or 0xFFFFFFFF when the host texts or uname cannot be read. */
MORIX_EXPORT uint32_t MORIX_GetHostInfo(MORIX_HOST_INFO *info);
MORIX_EXPORT uint32_t MORIX_GetSystemInfo(MORIX_SYSTEM_INFO *info);
/* The distribution's name ("Linux - ..."), else uname's names: 0; 4 with
 * the size needed in *size (the buffer untouched); 0xFFFFFFFF. */
MORIX_EXPORT uint32_t MORIX_GetOSName(char *buffer, int64_t *size);

/* ---- NIC ping test ---- */

/* The test's settings: address family 4 pings over IPv4, any other value
 * over IPv6; `opt_count` echo cycles (below 2^31) started `interval`
 * seconds apart; the address or host name; the TTL of the requests. */
typedef struct _MORIX_NicPingTestParams {
    uint8_t opt_addrfamily;
    uint32_t opt_count;
    uint32_t interval;
    char IpAddressToPing[128];
    uint32_t send_ttl;
} NicPingTestParams;

/* The totals (latencies in milliseconds). */
typedef struct _MORIX_NicPingTestTotals {
    uint32_t packets_transmitted;
    uint32_t packets_received;
    float percent_packet_loss;
    float latency_total;
    float latency_min;
    float latency_average;
    float latency_max;
    float latency_deviation;
} NicPingTestSummary;

/* One record per echo request: a reply, or a time-out (payload length, TTL
 * and latency 0). */
typedef struct _MORIX_NicPingTestResultList {
    uint32_t data_len;
    uint32_t sequence;
    int32_t receive_ttl;
    float latency;
    char status[256];
    struct _MORIX_NicPingTestResultList *next;
} _MORIX_NicPingTestResultList;

/* Pings the address from the interface: the records in sending order (the
 * caller frees them with MORIX_FreeNicPingTestResultList) with the totals
 * filled; null, totals untouched, when no ping object or no host can be
 * made, a send, a clock read or an allocation fails, or the count is 2^31
 * or more. */
MORIX_EXPORT _MORIX_NicPingTestResultList *MORIX_NicPingTest(const char *ifName, NicPingTestSummary *totals,
                                                             NicPingTestParams parameters);
MORIX_EXPORT void MORIX_FreeNicPingTestResultList(_MORIX_NicPingTestResultList *list);

/* ---- NIC port tests, SR-IOV, DCBX and port settings ----
 * Each opens the NIC port by its interface name and closes it before it
 * returns (the test-handle operations open nothing): 0, 2 for a null
 * argument it checks (logged), 22 when the port cannot be opened, else the
 * NIC library's status unchanged. */

typedef CNA_PORT_TEST_CAPABILITIES PortTestCapabilities;
typedef CNA_PORT_TEST_PARAMS PortTestParams;
typedef CNA_PORT_TEST_STATUS _morix_port_test_status;
typedef CNA_DCBX_PORT_CONFIG MORIX__dcbx_port_config;
typedef CNA_SRIOV_CAPABILITIES morix_sriov_capabilities;
typedef CNA_SRIOV_PF_INFO morix_sriov_pf_info;
typedef CNA_SRIOV_VF_INFO morix_sriov_vf_info;
typedef CNA_VPORT_INFO morix_vport_info;
typedef CNA_VPORT_REQUEST morix_vport_request;
typedef CNA_MAC_ADDR morix_mac;
typedef CNA_WOL_CONFIG morix_wol_config;

/* The test keeps running in the NIC library after the start returns its
 * handle, until it is stopped and destroyed. */
MORIX_EXPORT MorixStatus MORIX_GetPortTestCapabilities(const char *ifName, PortTestCapabilities *capabilities);
MORIX_EXPORT MorixStatus MORIX_StartPortTest(const char *ifName, uint32_t *testHandle, PortTestParams parameters);
MORIX_EXPORT MorixStatus MORIX_StopPortTest(uint32_t testHandle);
MORIX_EXPORT MorixStatus MORIX_DestroyPortTest(uint32_t testHandle);
MORIX_EXPORT MorixStatus MORIX_GetPortTestStatus(uint32_t testHandle, _morix_port_test_status *status);
/* The adapter entry is not used; the status is read by the name. */
MORIX_EXPORT MorixStatus MORIX_GetSRIOVStatus(_morix_adapter_t *adapter, const char *ifName, uint32_t *status);
/* The port's raw DCBX TLVs in a buffer the caller frees with MORIX_FreeMem
 * (handed over only on success); the size is written whenever the port
 * opened. */
MORIX_EXPORT MorixStatus MORIX_GetNICDCBXParams(_morix_adapter_t *adapter, const char *ifName, uint8_t **buffer,
                                                uint32_t *size);
/* The record is zeroed before the port is opened. */
MORIX_EXPORT MorixStatus MORIX_GetDCBXConfig(const char *ifName, MORIX__dcbx_port_config *config);
MORIX_EXPORT MorixStatus MORIX_SetDCBXConfig(const char *ifName, MORIX__dcbx_port_config *config);
MORIX_EXPORT MorixStatus MORIX_GetSRIOVCapabilities(const char *ifName, morix_sriov_capabilities *first,
                                                    morix_sriov_capabilities *second);
MORIX_EXPORT MorixStatus MORIX_GetSRIOVStatus_v2(const char *ifName, uint32_t *status, uint32_t *vf1, uint32_t *vf2,
                                                 uint32_t *fourth);
MORIX_EXPORT MorixStatus MORIX_SetSRIOVStatus(const char *ifName, uint32_t *status, uint32_t *vf1, uint32_t *vf2,
                                              uint32_t *fourth);
MORIX_EXPORT MorixStatus MORIX_SRIOVGetPfInfo(const char *ifName, morix_sriov_pf_info *info, uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVGetVfInfo(const char *ifName, uint32_t vf, morix_sriov_vf_info *info,
                                              uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVCreateVfs(const char *ifName, uint32_t count, uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVSetVfMacAddress(const char *ifName, uint32_t vf, morix_mac mac,
                                                    uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVSetVfPortVlanId(const char *ifName, uint32_t vf, uint32_t vlan,
                                                    uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVSetVfAntiMacSpoofChk(const char *ifName, uint32_t vf, uint32_t on,
                                                         uint64_t *reserved);
MORIX_EXPORT MorixStatus MORIX_SRIOVSetVfBandwidth(const char *ifName, uint32_t vf, uint32_t minimum,
                                                   uint32_t maximum, uint64_t *reserved);
/* Fills the virtual-port record the request carries for its function. */
MORIX_EXPORT MorixStatus MORIX_SRIOVGetVPortInfo(const char *ifName, morix_vport_request *request,
                                                 uint64_t *reserved);
/* The flag and option arguments count in their low 8 bits (1: read the
 * adapter, not the NIC library's cache). */
MORIX_EXPORT MorixStatus MORIX_GetWOLConfigV2(const char *ifName, morix_wol_config *config, uint32_t forceNonCache);
MORIX_EXPORT MorixStatus MORIX_SetWOLConfig(const char *ifName, morix_wol_config config);
MORIX_EXPORT MorixStatus MORIX_GetPXEEnabled(const char *ifName, uint8_t *enabled, uint32_t forceNonCache);
MORIX_EXPORT MorixStatus MORIX_SetPXEEnabled(const char *ifName, uint32_t enabled);
MORIX_EXPORT MorixStatus MORIX_GetPortVLANIDV2(const char *ifName, uint32_t *vlan, uint32_t forceNonCache);
MORIX_EXPORT MorixStatus MORIX_SetPortVLANID_V2(const char *ifName, uint32_t vlan, uint32_t needReset);
MORIX_EXPORT MorixStatus MORIX_cnaGetFwMiniDumpState(const char *ifName, uint32_t *state);
MORIX_EXPORT MorixStatus MORIX_cnaSetFwMiniDumpState(const char *ifName, uint32_t state);
MORIX_EXPORT MorixStatus MORIX_cnaGetFwMiniDumpCaptureMask(const char *ifName, uint32_t *mask);
MORIX_EXPORT MorixStatus MORIX_cnaSetFwMiniDumpCaptureMask(const char *ifName, uint32_t mask);

/* ---- NIC partitioning and eSwitch ----
 * Every read and write goes through the adapter entry's management-function
 * interface name. 2 for a null entry (or descriptor), 22 when that
 * interface does not open, 5 when the NIC library refuses. The setters
 * leave the entry's NPAR record as it was: MORIX_RefreshNPARInfo re-reads
 * it. */

/* The version-1 records, copied to the library as they are. */
typedef struct _MORIX_NPAR_CFG_V1_T {
    uint8_t Bytes[544];
} MORIX_NPAR_CFG_V1_T;
typedef struct _MORIX_NPAR_ESW_CFG_V1_T {
    uint8_t Bytes[744];
} MORIX_NPAR_ESW_CFG_V1_T;
#define MORIX_NPAR_REGION_V1_SIZE 2048

/* Re-reads the whole NPAR record (its replaced buffers are freed): 0. */
MORIX_EXPORT MorixStatus MORIX_RefreshNPARInfo(_morix_adapter_t *adapter);
/* Re-reads the two eSwitch statistics of the record: 0. */
MORIX_EXPORT MorixStatus MORIX_RefreshNPARStats(_morix_adapter_t *adapter);
MORIX_EXPORT MorixStatus MORIX_NparSetNparConfig(_morix_adapter_t *adapter, MORIX_NPAR_CFG_V1_T config);
MORIX_EXPORT MorixStatus MORIX_NparSetNparConfig_V2(_morix_adapter_t *adapter, uint32_t *count, uint32_t *size,
                                                     void *buffer);
MORIX_EXPORT MorixStatus MORIX_NparSetESwitchConfig(_morix_adapter_t *adapter, MORIX_NPAR_ESW_CFG_V1_T config);
MORIX_EXPORT MorixStatus MORIX_NparSetESwitchConfig_V2(_morix_adapter_t *adapter, uint32_t *count, uint32_t *size,
                                                        void *buffer);
MORIX_EXPORT MorixStatus MORIX_NparSetPortMirrorConfig(_morix_adapter_t *adapter, _morix_port_mirror_cfg_t config);
/* Reads into the caller's 2048 bytes; sets (or on failure clears) the
 * record's active-region bit. */
MORIX_EXPORT MorixStatus MORIX_NparK4XReadActiveNparRegion(_morix_adapter_t *adapter, uint8_t *buffer);
/* Frees the descriptor's old buffer (MORIX_FreeMem) and reads the region
 * into a new one, which then belongs to the caller; none on a failure. */
MORIX_EXPORT MorixStatus MORIX_NparK4XReadActiveNparRegion_V2(_morix_adapter_t *adapter,
                                                               _morix_npar_buf_t *region);
MORIX_EXPORT MorixStatus MORIX_NparK4XWriteActiveNparRegion(_morix_adapter_t *adapter, uint8_t *buffer);
MORIX_EXPORT MorixStatus MORIX_NparK4XWriteActiveNparRegion_V2(_morix_adapter_t *adapter,
                                                                _morix_npar_buf_t *region);

/* ---- NIC link, IP, FCoE linkage, statistics and dumps ---- */

/* Re-read every NIC function of the adapter (an entry whose read fails
 * keeps its copy): 0; 2 for a null entry or one without ports. */
MORIX_EXPORT MorixStatus MORIX_RefreshLinkProps(_morix_adapter_t *adapter);
MORIX_EXPORT MorixStatus MORIX_RefreshEthernetStats(_morix_adapter_t *adapter);
/* The interface driver's own counters with display names, in a new list
 * of *count entries (MORIX_FreeMem): 0; 2 for a null entry; 251 the
 * driver's device does not open or the name is refused (empty, 16
 * characters or more, holding "/", or "." or ".."); 71 no driver
 * information; 94 no counters; 95 no memory (or more than 65,536
 * counters); 96 no names; 97 no values. */
MORIX_EXPORT MorixStatus MORIX_GetNICStatistics(const void *entry, const char *ifName, MORIX_STAT_ENTRY **list,
                                                uint32_t *count);
/* The library's linkage records copied into a new list (MORIX_FreeMem):
 * 0 (no records when the query fails); 22 the port does not open. */
MORIX_EXPORT MorixStatus MORIX_GetFCoELinkage(const char *ifName, CNA_FCOE_LINKAGE **list, uint32_t *count);
/* A copy of the record with copies of its three lists (null for an empty
 * one); the caller frees the lists and the record with MORIX_FreeMem: 0;
 * 2 for an empty name; 40 no memory; else the library's status. */
MORIX_EXPORT MorixStatus MORIX_GetIPProperties(const char *ifName, CNA_IP_PROPERTIES **properties);
/* 22 the port does not open, else the library's status. */
MORIX_EXPORT MorixStatus MORIX_GetTransceiverDMIData(const char *ifName, uint8_t *buffer, uint32_t option);
MORIX_EXPORT MorixStatus MORIX_GetLinkProperties(const char *ifName, CNA_LINK_PROPERTIES *link);
/* The firmware dump of the first NIC function of that name whose adapter
 * gives one, written to `path`: 0; 2 for a null entry or one without
 * ports; MORIX_STATUS_BAD when none does. */
MORIX_EXPORT MorixStatus MORIX_NicGetFirmwareDump(_morix_adapter_t *adapter, const char *ifName, const char *path,
                                                  uint64_t *size, uint64_t *option);

/* ---- NIC interface parameters ---- */

/* The ring, offload and coalescing parameters of one interface, read from
 * and written to its driver. */
typedef struct _morix_nic_params {
    int32_t max_jumbo_buffers;
    uint32_t rx_buffers;
    uint32_t tx_buffers;
    int32_t tso;
    int32_t tx_checksumming;
    int32_t rx_checksumming;
    uint32_t rx_coalesce_usecs;
    uint32_t rx_max_coalesced_frames;
    uint32_t rx_coalesce_usecs_irq;
    uint32_t rx_max_coalesced_frames_irq;
    uint32_t tx_coalesce_usecs;
    uint32_t tx_max_coalesced_frames;
    uint32_t tx_coalesce_usecs_irq;
    uint32_t tx_max_coalesced_frames_irq;
    uint32_t stats_block_coalesce_usecs;
    uint32_t use_adaptive_rx_coalesce;
    uint32_t use_adaptive_tx_coalesce;
    uint32_t pkt_rate_low;
    uint32_t rx_coalesce_usecs_low;
    uint32_t rx_max_coalesced_frames_low;
    uint32_t tx_coalesce_usecs_low;
    uint32_t tx_max_coalesced_frames_low;
    uint32_t pkt_rate_high;
    uint32_t rx_coalesce_usecs_high;
    uint32_t rx_max_coalesced_frames_high;
    uint32_t tx_coalesce_usecs_high;
    uint32_t tx_max_coalesced_frames_high;
    uint32_t rate_sample_interval;
    uint32_t valid_mask;
} _morix_nic_params;

/* Bits of valid_mask. */
#define MORIX_NIC_PARAM_JUMBO 0x01u
#define MORIX_NIC_PARAM_RX_BUFFERS 0x02u
#define MORIX_NIC_PARAM_TX_BUFFERS 0x04u
#define MORIX_NIC_PARAM_TSO 0x08u
#define MORIX_NIC_PARAM_TX_CHECKSUM 0x10u
#define MORIX_NIC_PARAM_RX_CHECKSUM 0x20u
#define MORIX_NIC_PARAM_COALESCE 0x40u

/* Reads the groups in order until one fails: 0, -1 for a null record, 26
 * (also for a refused interface name), 27, 28. TSO is not read on a K4
 * interface. */
MORIX_EXPORT MorixStatus MORIX_GetNicParams(const char *ifName, _morix_nic_params *params);
/* Writes the groups valid_mask selects until one fails (the rings and TSO
 * not on a K4 interface). */
MORIX_EXPORT MorixStatus MORIX_SetNicParams(const char *ifName, _morix_nic_params params);

#ifdef __cplusplus
}
#define MORIX_API_ASSERT static_assert
#else
#define MORIX_API_ASSERT _Static_assert
#endif

MORIX_API_ASSERT(sizeof(MORIX_ElsEchoTestResult) == 92, "ELS echo result");
MORIX_API_ASSERT(sizeof(MORIX_HOST_INFO) == 400, "host information");
MORIX_API_ASSERT(offsetof(MORIX_HOST_INFO, HostNameChecksum) == 392, "host name checksum");
MORIX_API_ASSERT(offsetof(MORIX_HOST_INFO, Valid) == 396, "host information valid flag");
MORIX_API_ASSERT(sizeof(MORIX_SYSTEM_INFO) == 20, "system information");
MORIX_API_ASSERT(sizeof(NicPingTestParams) == 144, "NIC ping settings");
MORIX_API_ASSERT(offsetof(NicPingTestParams, send_ttl) == 140, "NIC ping TTL");
MORIX_API_ASSERT(sizeof(NicPingTestSummary) == 32, "NIC ping totals");
MORIX_API_ASSERT(offsetof(_MORIX_NicPingTestResultList, next) == 272, "NIC ping record link");
MORIX_API_ASSERT(offsetof(MORIX_ElsEchoTestResult, ReturnCode) == 80, "ELS echo return code");
MORIX_API_ASSERT(sizeof(MORIX_STAT_ENTRY) == 264, "statistics entry");
MORIX_API_ASSERT(sizeof(MORIX_FCoEGeneralInfo) == 28, "FCoE information");
MORIX_API_ASSERT(offsetof(MORIX_FCoEGeneralInfo, EdcVersion) == 20, "FCoE information versions");
MORIX_API_ASSERT(sizeof(MORIX_LOCKDOWN_STATUS) == 16, "lockdown status");
MORIX_API_ASSERT(offsetof(MORIX_LOCKDOWN_STATUS, bConfigRetVal) == 4, "lockdown answers");

MORIX_API_ASSERT(sizeof(_morix_nic_params) == 29 * 4, "NIC parameters");
MORIX_API_ASSERT(offsetof(_morix_nic_params, rx_coalesce_usecs) == 24, "NIC coalescing values");
MORIX_API_ASSERT(sizeof(MORIX_NPAR_CFG_V1_T) == 544 && sizeof(MORIX_NPAR_ESW_CFG_V1_T) == 744, "NPAR records");

#undef MORIX_API_ASSERT

#endif
