// The command line's option state and its reset. The flags this folder owns
// are listed once below; the reset also clears the option state that other
// folders own beside the engine code reading it.
#include "morix/optionstate.h"

#include "arguments.h"
#include "parser_status.h"

#include "morix/adapterlist.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/bootdevicelist.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/diagswitch.h"
#include "morix/driverparameters.h"
#include "morix/logmessage.h"
#include "morix/npivcli.h"
#include "morix/nvramparamtable.h"
#include "morix/optionromfile.h"
#include "morix/orvelmemory.h"
#include "morix/orvelparamtable.h"
#include "morix/rebuild.h"
#include "morix/selectiveluns.h"
#include "morix/targetbeacon.h"
#include "morix/targetitems.h"
#include "morix/updatedriver.h"
#include "morix/versionctrl.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <array>
#include <cstring>

// The flags of the option state that this folder defines, each reset to 0.
#define MORIX_CLI_OWN_FLAGS(X)                                                                                     \
    X(bMenu) X(bHelp) X(bCmdFile) X(bParseErr) X(bOptionEnable) X(bGetAppVersion) X(bGetExitCode) X(bEnableWenna) \
    X(bEnableK4X) X(bEnableGav) X(bEnableDrusa) X(bEnablePelko) X(bEnableVint) X(bAllPorts) X(bAllHBA)            \
    X(bAllTarget) X(bAllLun) X(bAllvPort) X(bSearchByDevWWPN) X(bSearchByDevNumber) X(bSearchByTargetWWPN)         \
    X(bSearchByTargetWWNN) X(bSearchByTargetPortID) X(bHBAParams) X(bHBAGenInfo) X(bHBATargetInfo) X(bHBALunInfo) \
    X(bUpdateHBAParam) X(bUpdateOptionROM) X(bUpdateDriver) X(bViewPersistentBinding) X(bRemovePersistentBinding) \
    X(bSetPersistentBinding) X(bAutoSetPersistentBinding) X(bPersistentBinding) X(bViewSelectiveAllLUN)           \
    X(bViewSelectiveOneLUN) X(bSelectiveAllLUN) X(bUnSelectiveAllLUN) X(bUnSelectiveTargetLUN)                     \
    X(bSelectiveTargetLUN) X(bSelectiveLUNByList) X(bSelectiveLUN) X(bBootDeviceSelection) X(bUpdateRawNVRAM)      \
    X(bAllInformation) X(bAdapterLED) X(bGetAdapterLEDState) X(bSetAdapterLEDState) X(bDiagnosticsTest)            \
    X(bLoopBackTest) X(bReadWriteBufferTest) X(bSaveNVRAMToFile) X(bSaveFlashToFile) X(bGetMBIVesionInfo)          \
    X(bGetFeatures) X(bSetFeatures) X(bNewDrvBindOpt) X(bHBAStatistics) X(bViewHBAStatistics)                      \
    X(bResetHBAStatistics) X(bLinkStatus) X(bViewLinkStatus) X(bResetLinkStatus) X(bTargetBeacon)                 \
    X(bLoadHBAParamDefault) X(bLoadHBANVRAMForce) X(bProgramNVRAM) X(bGetHBAAlias) X(bSetHBAAlias)                 \
    X(bGetHBAPortAlias) X(bSetHBAPortAlias) X(bGetDMIGenInfo) X(bTargetLinkSpeed) X(bGetTargetLinkSpeed)           \
    X(bSetTargetLinkSpeed) X(bGetTopology) X(bLoadNVRAMTemplate) X(bVirtualPortOption) X(bOptRomFwPreloadParams)   \
    X(bUpdateFlashByCfgFile) X(bQoS) X(bListQoSVirtualPort) X(bListQoSVirtualFabric) X(bUpdateQoSVirtualPort)      \
    X(bUpdateQoSVirtualFabric) X(bUdevDeviceName) X(bAsicTempareature) X(bOptRomSerdesParams)                      \
    X(bFirmwareOptionSFP) X(bDervaanCmdOp) X(bSerdesParams) X(bPersonalityChange) X(bGetFwDump) X(bGetFCETrace)    \
    X(bFabwerkUpdate) X(bCfgHostFEC) X(bBBCR) X(bDPort) X(bGlenwick) X(bNvme) X(bEnableBBCr) X(bDuvCfg) X(bRDP)    \
    X(bGlenwickQoS) X(bLCB) X(bSCM) X(bEConf) X(bMpiFw)

#define MORIX_CLI_DEFINE_FLAG(name) int32_t name = 0;
#define MORIX_CLI_FLAG_ADDRESS(name) &name,

extern "C" {
MORIX_CLI_OWN_FLAGS(MORIX_CLI_DEFINE_FLAG)
int32_t bHostInfo = 0;

int32_t g_ForceUpdate = 0;
uint8_t uOEMType = 0;
uint32_t g_AdapterFamilyType = 0;

// Zero at load, as every field; each run's reset gives the "none" values.
int32_t deviceNumber = 0;
uint8_t deviceWWPortName[8] = {};
uint16_t targetNumber = 0;
uint8_t targetWWNodeName[8] = {};
uint8_t targetWWPortName[8] = {};
uint8_t targetPortID[3] = {};
uint16_t lunID = 0;

int32_t g_CmdOperation = 0;
char FileName[CLI_FILE_NAME_SIZE] = "";
char UdevName[CLI_UDEV_NAME_SIZE] = "";
uint32_t g_OEMType = 0;
uint32_t g_SubSysDeviceId = 0;
int32_t g_OrvelPortNo = 0;
int32_t g_OrvelLIFNo = 0;
int32_t g_OrvelOperation = 0;
int32_t g_OrvelLogID = 0;
uint16_t g_QoSViewType = 0;
uint16_t g_QoSUserOptionsType = 0;
}

namespace {

constexpr uint32_t kDefaultOEMType = 3;
constexpr uint32_t kAnySubsystemDevice = 65535;
constexpr uint16_t kQoSViewPercentage = 1;
constexpr uint16_t kNoQoSOptions = 65535;
constexpr uint32_t kStandardDiagnosticsTable = 2;

constexpr std::array kOwnFlags{MORIX_CLI_OWN_FLAGS(MORIX_CLI_FLAG_ADDRESS)};

// Flags of the option state that the engine folders reading them define.
int32_t* const kEngineFlags[] = {&bSilent,       &bSysLog,          &bXmlOutPut,   &bXmlOutPut2,
                                 &bAllVF,        &bCustomPattern,   &bFCPingTest,  &bCTPingTest,
                                 &bCTFTRTest,    &bEchoPingTest,    &bOrvelDevice, &bFoundFcoEDevice,
                                 &bHasOrvelDevice};

void reset_flags() {
    for (int32_t* flag : kOwnFlags) *flag = 0;
    for (int32_t* flag : kEngineFlags) *flag = 0;
    SetNoRebootRequired(0);
}

// The heads only: the lists belong to their owners, which free them.
void forget_request_lists() {
    g_headtargetitemlist = nullptr;
    g_cmdtargetitemlist = nullptr;
    g_headlunitemlist = nullptr;
    g_SDMBootDeviceList = nullptr;
    g_ptrGetFeatureList = nullptr;
    g_ptrSetFeatureList = nullptr;
    g_ptrSetFeatureStatus = nullptr;
    g_SDMDisableDiagDeviceList = nullptr;
    g_BeaconTargetList = nullptr;
    g_ptrOptionROMRequest = nullptr;
}

}  // namespace

namespace morix::cli {
char* argumentList[kArgumentSlots] = {};
uint16_t argumentCount = 0;
}  // namespace morix::cli

extern "C" {

int32_t GetForceUpdateOption(void) { return g_ForceUpdate; }

uint32_t GetOEMTypeFromCmdLine(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOEMTypeFromCmdLine: OEM=%d", static_cast<int>(uOEMType));
    return uOEMType;
}

uint32_t GetOEMType(void) { return g_OEMType; }

void InitializeParameters(void) {
    reset_flags();
    deviceNumber = CLI_NO_DEVICE_NUMBER;
    targetNumber = CLI_NO_TARGET_NUMBER;
    lunID = CLI_NO_LUN_ID;
    std::fill(std::begin(deviceWWPortName), std::end(deviceWWPortName), 0);
    std::fill(std::begin(targetWWNodeName), std::end(targetWWNodeName), 0);
    std::fill(std::begin(targetPortID), std::end(targetPortID), 0);
    std::fill(std::begin(morix::cli::argumentList), std::end(morix::cli::argumentList), nullptr);
    std::memset(FileName, 0, sizeof FileName);
    std::memset(UdevName, 0, sizeof UdevName);
    std::memset(morix::cli::g_statusMsg, 0, sizeof morix::cli::g_statusMsg);
    std::memset(CustomizedDataPattern, 0, sizeof CustomizedDataPattern);
    forget_request_lists();
    g_OEMType = kDefaultOEMType;
    g_iFlashMode = FLASH_MODE_STANDARD;
    g_SubSysDeviceId = kAnySubsystemDevice;
    g_ForceUpdate = 0;
    g_AdapterFamilyType = 0;
    InitializeParamTable();
    InitializeUserDiagnosticsTable(kStandardDiagnosticsTable);
    InitializeFeatureTable();
    g_OrvelPortNo = -1;
    g_OrvelLIFNo = -1;
    g_OrvelOperation = -1;
    g_OrvelLogID = -1;
    g_CmdOperation = CLI_NO_OPERATION;
    g_vSANNumber = -1;
    g_QoSViewType = kQoSViewPercentage;
    g_QoSUserOptionsType = kNoQoSOptions;
    InitializeUserConfigTable();
    InitializeOrvelParamTable();
    InitializUserSwPortBeaconTable(0);
    InitAdapterList();
}

}  // extern "C"
