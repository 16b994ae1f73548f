/* The command line's option state: which command to run, on which adapter
 * port, target or LUN, with which files, and the switches that shape its
 * output. The command line fills it (reset at the start of every run); the
 * engine and the command-line program only read it.
 *
 * Flags are 32-bit words, 0 or 1. Flags and fields of the option state that
 * other parts of the library own are declared with their owners: bSilent
 * and bSysLog (morix/logmessage.h), bXmlOutPut and bXmlOutPut2
 * (morix/xml_report.h), CustomizedDataPattern and bUpdateGlobalNVRAM
 * (morix/api_services.h), g_iFlashMode (morix/versionctrl.h), g_vSANNumber
 * and bAllVF (morix/npivcli.h), the diagnostics' test flags
 * (morix/diagparams.h), bNoRebootReq (morix/updatedriver.h), bOrvelDevice
 * (morix/bitutils.h), bFoundFcoEDevice and bHasOrvelDevice
 * (morix/rebuild.h). */
#ifndef MORIX_OPTIONSTATE_H
#define MORIX_OPTIONSTATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest file name the options file switch and the commands keep, and
 * the size of FileName. */
#define CLI_FILE_NAME_MAX 259
#define CLI_FILE_NAME_SIZE 260
#define CLI_UDEV_NAME_SIZE 80
/* deviceNumber, targetNumber and lunID when nothing was named. */
#define CLI_NO_DEVICE_NUMBER (-1)
#define CLI_NO_TARGET_NUMBER 65535
#define CLI_NO_LUN_ID 65535
/* g_CmdOperation when no command chose an operation. */
#define CLI_NO_OPERATION (-1)

/* ---- Run control ----------------------------------------------------- */

/* Nonzero while the interactive menu mode runs (displays pause per port). */
MORIX_EXPORT extern int32_t bMenu;
/* Help was asked for. */
MORIX_EXPORT extern int32_t bHelp;
/* An options file was named ("-f"). */
MORIX_EXPORT extern int32_t bCmdFile;
/* A pass refused something: the command is not to be run. */
MORIX_EXPORT extern int32_t bParseErr;
/* The command's feature gate: 1 after the first pass, 0 when a gated
 * command's preference key disables it. */
MORIX_EXPORT extern int32_t bOptionEnable;
MORIX_EXPORT extern int32_t bGetAppVersion;
MORIX_EXPORT extern int32_t bGetExitCode;

/* ---- Global switches ------------------------------------------------- */

/* Family switches of the command line; the adapter-entry build honours
 * bEnableWenna, bEnableK4X and bEnablePelko. */
MORIX_EXPORT extern int32_t bEnableWenna;
MORIX_EXPORT extern int32_t bEnableK4X;
MORIX_EXPORT extern int32_t bEnableGav;
MORIX_EXPORT extern int32_t bEnableDrusa;
MORIX_EXPORT extern int32_t bEnablePelko;
MORIX_EXPORT extern int32_t bEnableVint;
/* Every physical port of an adapter ("--ports"). */
MORIX_EXPORT extern int32_t bAllPorts;
/* The model-type switch's value (0 when none was given). */
MORIX_EXPORT extern uint32_t g_AdapterFamilyType;
/* The command line's force flag; 0 unless the command line set it. */
MORIX_EXPORT extern int32_t g_ForceUpdate;
/* Nonzero after the command line's force option. */
MORIX_EXPORT int32_t GetForceUpdateOption(void);
/* OEM type number chosen by the command line's OEM family switches; 0 when
 * none was given. Not part of the reset. */
MORIX_EXPORT extern uint8_t uOEMType;
/* uOEMType, as the factory configuration updates ask for it (logged). */
MORIX_EXPORT uint32_t GetOEMTypeFromCmdLine(void);

/* ---- Selection ------------------------------------------------------- */

/* Nonzero while a command runs over all adapters: each adapter's report then
 * leaves the document's main header and footer to the command. */
MORIX_EXPORT extern int32_t bAllHBA;
MORIX_EXPORT extern int32_t bAllTarget;
MORIX_EXPORT extern int32_t bAllLun;
MORIX_EXPORT extern int32_t bAllvPort;
MORIX_EXPORT extern int32_t bSearchByDevWWPN;
MORIX_EXPORT extern int32_t bSearchByDevNumber;
MORIX_EXPORT extern int32_t bSearchByTargetWWPN;
MORIX_EXPORT extern int32_t bSearchByTargetWWNN;
MORIX_EXPORT extern int32_t bSearchByTargetPortID;

/* The adapter port, target and LUN the command line named. */
MORIX_EXPORT extern int32_t deviceNumber;
MORIX_EXPORT extern uint8_t deviceWWPortName[8];
MORIX_EXPORT extern uint16_t targetNumber;
MORIX_EXPORT extern uint8_t targetWWNodeName[8];
/* Not part of the reset. */
MORIX_EXPORT extern uint8_t targetWWPortName[8];
MORIX_EXPORT extern uint8_t targetPortID[3];
MORIX_EXPORT extern uint16_t lunID;

/* ---- Command parameters ---------------------------------------------- */

/* The operation the command chose, CLI_NO_OPERATION when none. */
MORIX_EXPORT extern int32_t g_CmdOperation;
/* The options file name, later the command's file (image, template, dump,
 * save file): at most CLI_FILE_NAME_MAX characters. */
MORIX_EXPORT extern char FileName[CLI_FILE_NAME_SIZE];
/* The last LUN (udev) name the command line accepted. */
MORIX_EXPORT extern char UdevName[CLI_UDEV_NAME_SIZE];
/* OEM template type of the NVRAM templates (3 after the reset). */
MORIX_EXPORT extern uint32_t g_OEMType;
/* g_OEMType. */
MORIX_EXPORT uint32_t GetOEMType(void);
/* Subsystem device id of the factory commands (65535: any). */
MORIX_EXPORT extern uint32_t g_SubSysDeviceId;
/* FCoE engine port, logical interface, operation and log id (-1: none). */
MORIX_EXPORT extern int32_t g_OrvelPortNo;
MORIX_EXPORT extern int32_t g_OrvelLIFNo;
MORIX_EXPORT extern int32_t g_OrvelOperation;
MORIX_EXPORT extern int32_t g_OrvelLogID;
/* QoS view (1 percentage, 2 speed) and option kind (65535: none). */
MORIX_EXPORT extern uint16_t g_QoSViewType;
MORIX_EXPORT extern uint16_t g_QoSUserOptionsType;

/* ---- Command flags, set by the command grammar ----------------------- */

/* Host information; not part of the reset. */
MORIX_EXPORT extern int32_t bHostInfo;
MORIX_EXPORT extern int32_t bHBAParams;
MORIX_EXPORT extern int32_t bHBAGenInfo;
MORIX_EXPORT extern int32_t bHBATargetInfo;
MORIX_EXPORT extern int32_t bHBALunInfo;
MORIX_EXPORT extern int32_t bUpdateHBAParam;
MORIX_EXPORT extern int32_t bUpdateOptionROM;
MORIX_EXPORT extern int32_t bUpdateDriver;
MORIX_EXPORT extern int32_t bViewPersistentBinding;
MORIX_EXPORT extern int32_t bRemovePersistentBinding;
MORIX_EXPORT extern int32_t bSetPersistentBinding;
MORIX_EXPORT extern int32_t bAutoSetPersistentBinding;
MORIX_EXPORT extern int32_t bPersistentBinding;
MORIX_EXPORT extern int32_t bViewSelectiveAllLUN;
MORIX_EXPORT extern int32_t bViewSelectiveOneLUN;
MORIX_EXPORT extern int32_t bSelectiveAllLUN;
MORIX_EXPORT extern int32_t bUnSelectiveAllLUN;
MORIX_EXPORT extern int32_t bUnSelectiveTargetLUN;
MORIX_EXPORT extern int32_t bSelectiveTargetLUN;
MORIX_EXPORT extern int32_t bSelectiveLUNByList;
MORIX_EXPORT extern int32_t bSelectiveLUN;
MORIX_EXPORT extern int32_t bBootDeviceSelection;
MORIX_EXPORT extern int32_t bUpdateRawNVRAM;
/* Nonzero while a command runs as part of the all-information report: the
 * statistics monitor then gives only the device's HBA element and no
 * closing status. */
MORIX_EXPORT extern int32_t bAllInformation;
MORIX_EXPORT extern int32_t bAdapterLED;
MORIX_EXPORT extern int32_t bGetAdapterLEDState;
MORIX_EXPORT extern int32_t bSetAdapterLEDState;
MORIX_EXPORT extern int32_t bDiagnosticsTest;
/* The loopback and the read/write buffer test: an interrupt then asks the
 * running test to stop. */
MORIX_EXPORT extern int32_t bLoopBackTest;
MORIX_EXPORT extern int32_t bReadWriteBufferTest;
MORIX_EXPORT extern int32_t bSaveNVRAMToFile;
MORIX_EXPORT extern int32_t bSaveFlashToFile;
MORIX_EXPORT extern int32_t bGetMBIVesionInfo;
MORIX_EXPORT extern int32_t bGetFeatures;
/* Nonzero while the driver feature command runs: the all-targets unbinding
 * of one port then also rewrites its persistent LUN data, and the removal of
 * every port's bindings reports success silently. */
MORIX_EXPORT extern int32_t bSetFeatures;
MORIX_EXPORT extern int32_t bNewDrvBindOpt;
MORIX_EXPORT extern int32_t bHBAStatistics;
MORIX_EXPORT extern int32_t bViewHBAStatistics;
MORIX_EXPORT extern int32_t bResetHBAStatistics;
MORIX_EXPORT extern int32_t bLinkStatus;
MORIX_EXPORT extern int32_t bViewLinkStatus;
MORIX_EXPORT extern int32_t bResetLinkStatus;
MORIX_EXPORT extern int32_t bTargetBeacon;
MORIX_EXPORT extern int32_t bLoadHBAParamDefault;
/* Forced NVRAM load: the one-port NVRAM loads then treat the port as
 * enabled and do not compare the file's subsystem ids. The command line
 * sets it only with its force option and the preference that allows it. */
MORIX_EXPORT extern int32_t bLoadHBANVRAMForce;
MORIX_EXPORT extern int32_t bProgramNVRAM;
MORIX_EXPORT extern int32_t bGetHBAAlias;
MORIX_EXPORT extern int32_t bSetHBAAlias;
MORIX_EXPORT extern int32_t bGetHBAPortAlias;
MORIX_EXPORT extern int32_t bSetHBAPortAlias;
MORIX_EXPORT extern int32_t bGetDMIGenInfo;
MORIX_EXPORT extern int32_t bTargetLinkSpeed;
MORIX_EXPORT extern int32_t bGetTargetLinkSpeed;
MORIX_EXPORT extern int32_t bSetTargetLinkSpeed;
MORIX_EXPORT extern int32_t bGetTopology;
MORIX_EXPORT extern int32_t bLoadNVRAMTemplate;
MORIX_EXPORT extern int32_t bVirtualPortOption;
MORIX_EXPORT extern int32_t bOptRomFwPreloadParams;
MORIX_EXPORT extern int32_t bUpdateFlashByCfgFile;
MORIX_EXPORT extern int32_t bQoS;
MORIX_EXPORT extern int32_t bListQoSVirtualPort;
MORIX_EXPORT extern int32_t bListQoSVirtualFabric;
MORIX_EXPORT extern int32_t bUpdateQoSVirtualPort;
MORIX_EXPORT extern int32_t bUpdateQoSVirtualFabric;
MORIX_EXPORT extern int32_t bUdevDeviceName;
MORIX_EXPORT extern int32_t bAsicTempareature;
MORIX_EXPORT extern int32_t bOptRomSerdesParams;
MORIX_EXPORT extern int32_t bFirmwareOptionSFP;
MORIX_EXPORT extern int32_t bDervaanCmdOp;
MORIX_EXPORT extern int32_t bSerdesParams;
MORIX_EXPORT extern int32_t bPersonalityChange;
MORIX_EXPORT extern int32_t bGetFwDump;
MORIX_EXPORT extern int32_t bGetFCETrace;
MORIX_EXPORT extern int32_t bFabwerkUpdate;
MORIX_EXPORT extern int32_t bCfgHostFEC;
MORIX_EXPORT extern int32_t bBBCR;
MORIX_EXPORT extern int32_t bDPort;
MORIX_EXPORT extern int32_t bGlenwick;
MORIX_EXPORT extern int32_t bNvme;
MORIX_EXPORT extern int32_t bEnableBBCr;
MORIX_EXPORT extern int32_t bDuvCfg;
MORIX_EXPORT extern int32_t bRDP;
MORIX_EXPORT extern int32_t bGlenwickQoS;
MORIX_EXPORT extern int32_t bLCB;
MORIX_EXPORT extern int32_t bSCM;
MORIX_EXPORT extern int32_t bEConf;
MORIX_EXPORT extern int32_t bMpiFw;

/* The reset of the option state at the start of every run: every flag 0,
 * the numbers and buffers to their "none" values, the request-list heads
 * null (their owners free them), the parameter, diagnostics, beacon,
 * feature and FCoE engine tables and the adapter-entry list emptied. */
MORIX_EXPORT void InitializeParameters(void);

#ifdef __cplusplus
}
#endif

#endif
