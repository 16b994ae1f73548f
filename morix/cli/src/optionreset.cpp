// The reset of the option state at the start of every run: the flags and
// fields this folder defines and those the engine folders that read them
// define, the parameter tables and the request-list heads.
#include "morix/optionstate.h"

#include "arguments.h"
#include "optionflags.h"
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

// The comma belongs to the macro because the list has no separators; the one left after the last
// address is allowed in a braced initializer.
#define MORIX_CLI_FLAG_ADDRESS(name) &name,

namespace {

constexpr uint32_t kDefaultOEMType = 3;
constexpr uint32_t kAnySubsystemDevice = 65535;
constexpr uint16_t kQoSViewPercentage = 1;
// All 16 bits set, so that "no options given" differs from an options value of 0.
constexpr uint16_t kNoQoSOptions = 65535;
constexpr uint32_t kStandardDiagnosticsTable = 2;

// The array's length and element type are deduced from the list, so it grows with the list; a flag
// of another type would not compile here.
constexpr std::array kOwnFlags{MORIX_CLI_OWN_FLAGS(MORIX_CLI_FLAG_ADDRESS)};

// Flags of the option state that the engine folders reading them define.
int32_t* const kEngineFlags[] = {&bSilent,       &bSysLog,          &bXmlOutPut,   &bXmlOutPut2,
                                 &bAllVF,        &bCustomPattern,   &bFCPingTest,  &bCTPingTest,
                                 &bCTFTRTest,    &bEchoPingTest,    &bOrvelDevice, &bFoundFcoEDevice,
                                 &bHasOrvelDevice};

// Clears both groups of flags through their addresses. The reboot marker is reached through its
// setter instead, so it is in neither array.
void reset_flags() {
    for (int32_t* flag : kOwnFlags) *flag = 0;
    for (int32_t* flag : kEngineFlags) *flag = 0;
    SetNoRebootRequired(0);
}

// The heads only: the lists belong to their owners, which free them.
void forget_request_lists() {
    // Nothing is freed here: a list that only its head still reaches would be lost, so owners must
    // release theirs before the next reset.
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

extern "C" {

// Must run before the command line is parsed, since it wipes the argument list, file name and
// flags that parsing fills. Numbers get a "none" marker rather than 0, because 0 can be a real
// choice.
void InitializeParameters(void) {
    reset_flags();
    deviceNumber = CLI_NO_DEVICE_NUMBER;
    targetNumber = CLI_NO_TARGET_NUMBER;
    lunID = CLI_NO_LUN_ID;
    std::fill(std::begin(deviceWWPortName), std::end(deviceWWPortName), 0);
    std::fill(std::begin(targetWWNodeName), std::end(targetWWNodeName), 0);
    std::fill(std::begin(targetPortID), std::end(targetPortID), 0);
    // Only the pointers are dropped; the strings they point to are not freed.
    std::fill(std::begin(morix::cli::argumentList), std::end(morix::cli::argumentList), nullptr);
    std::memset(FileName, 0, sizeof FileName);
    std::memset(UdevName, 0, sizeof UdevName);
    // Clears the last refusal's text, so that a new run does not show an old message.
    std::memset(morix::cli::g_statusMsg, 0, sizeof morix::cli::g_statusMsg);
    std::memset(CustomizedDataPattern, 0, sizeof CustomizedDataPattern);
    forget_request_lists();
    g_OEMType = kDefaultOEMType;
    g_iFlashMode = FLASH_MODE_STANDARD;
    g_SubSysDeviceId = kAnySubsystemDevice;
    g_ForceUpdate = 0;
    g_AdapterFamilyType = 0;
    // Puts each row back to USER_NVRAM_NOT_SET, which marks a parameter the user has not asked to
    // change.
    InitializeParamTable();
    InitializeUserDiagnosticsTable(kStandardDiagnosticsTable);
    InitializeFeatureTable();
    // For the port, LIF, operation and log numbers -1 means not given.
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
