#include "morix/orvelparamtable.h"

// Row order and texts are fixed: the parameter update visits the rows by
// position and names them in its messages.
extern "C" {
// clang-format off
UserOrvelParamEntry User_OrvelParam_Entry[USER_ORVEL_PARAM_ENTRY_COUNT] = {
    {"PS", "PortSelection", USER_ORVEL_PARAM_NOT_SET},
    {"AT", "PortType", USER_ORVEL_PARAM_NOT_SET},
    {"PT", "PauseType", USER_ORVEL_PARAM_NOT_SET},
    {"CS", "COS", USER_ORVEL_PARAM_NOT_SET},
    {"RC", "RetryCount", USER_ORVEL_PARAM_NOT_SET},
    {"UT", "FwUpdateTimeOut", USER_ORVEL_PARAM_NOT_SET},
    {"MT", "OrvelTimeOut", USER_ORVEL_PARAM_NOT_SET},
    {"PM", "PriorityPauseMask", USER_ORVEL_PARAM_NOT_SET},
    {"FC", "FCoEConfig", USER_ORVEL_PARAM_NOT_SET},
    {"FI", "FCoEConfigMin", USER_ORVEL_PARAM_NOT_SET},
    {"FA", "FCoEConfigMax", USER_ORVEL_PARAM_NOT_SET},
    {"FE", "FCoEConfigEnable", USER_ORVEL_PARAM_NOT_SET},
    {"FM", "FCMap", USER_ORVEL_PARAM_NOT_SET},
};
// clang-format on

uint8_t g_OrvelFCMap[ORVEL_USER_FC_MAP_SIZE] = {};
}
