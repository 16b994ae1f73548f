// The command line's option state: the flags and fields this folder
// defines (zero at load, as every field) and its getters. The reset is
// optionreset.cpp: what only reads the state needs none of its tables.
#include "morix/optionstate.h"

#include "optionflags.h"

#include "morix/logmessage.h"

#define MORIX_CLI_DEFINE_FLAG(name) int32_t name = 0;

extern "C" {
MORIX_CLI_OWN_FLAGS(MORIX_CLI_DEFINE_FLAG)
int32_t bHostInfo = 0;

int32_t g_ForceUpdate = 0;
uint8_t uOEMType = 0;
uint32_t g_AdapterFamilyType = 0;

// Each run's reset gives these their "none" values.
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

int32_t GetForceUpdateOption(void) { return g_ForceUpdate; }

uint32_t GetOEMTypeFromCmdLine(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOEMTypeFromCmdLine: OEM=%d", static_cast<int>(uOEMType));
    return uOEMType;
}

uint32_t GetOEMType(void) { return g_OEMType; }

}  // extern "C"
