#include "morix/optionstate.h"

extern "C" {
int32_t bMenu = 0;
int32_t bAllHBA = 0;
int32_t bEnableWenna = 0;
int32_t bEnableK4X = 0;
int32_t bLoadHBANVRAMForce = 0;
int32_t g_ForceUpdate = 0;

int32_t GetForceUpdateOption(void) { return g_ForceUpdate; }
}
