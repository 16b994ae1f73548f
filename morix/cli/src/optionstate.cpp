#include "morix/optionstate.h"

#include "morix/logmessage.h"

extern "C" {
int32_t bMenu = 0;
int32_t bAllHBA = 0;
int32_t bAllInformation = 0;
int32_t bSetFeatures = 0;
int32_t bEnableWenna = 0;
int32_t bEnableK4X = 0;
int32_t bLoadHBANVRAMForce = 0;
int32_t g_ForceUpdate = 0;
uint8_t uOEMType = 0;

int32_t GetForceUpdateOption(void) { return g_ForceUpdate; }

uint32_t GetOEMTypeFromCmdLine(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOEMTypeFromCmdLine: OEM=%d", static_cast<int>(uOEMType));
    return uOEMType;
}
}
