/* The command line's table of requested FCoE engine parameters: one row per
 * parameter in a fixed order, each with its alias, its long name and the
 * requested value (-1 when the user did not give it), and the FC map the
 * command line parsed. The engine's parameter update applies the set rows. */
#ifndef MORIX_ORVELPARAMTABLE_H
#define MORIX_ORVELPARAMTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USER_ORVEL_PARAM_ENTRY_COUNT 13
#define USER_ORVEL_PARAM_ALIAS_SIZE 3
#define USER_ORVEL_PARAM_NAME_SIZE 41
/* The value of a row the user did not give. */
#define USER_ORVEL_PARAM_NOT_SET (-1)
#define ORVEL_USER_FC_MAP_SIZE 3

/* The rows, in table order. */
enum UserOrvelParamRow {
    ORVEL_ROW_PORT_SELECTION = 0,
    ORVEL_ROW_PORT_TYPE,
    ORVEL_ROW_PAUSE_TYPE,
    ORVEL_ROW_COS,
    ORVEL_ROW_RETRY_COUNT,
    ORVEL_ROW_FW_UPDATE_TIMEOUT,
    ORVEL_ROW_ORVEL_TIMEOUT,
    ORVEL_ROW_PRIORITY_PAUSE_MASK,
    ORVEL_ROW_FCOE_CONFIG,
    ORVEL_ROW_FCOE_CONFIG_MIN,
    ORVEL_ROW_FCOE_CONFIG_MAX,
    ORVEL_ROW_FCOE_CONFIG_ENABLE,
    ORVEL_ROW_FC_MAP /* 1 when an FC map was given; the map is g_OrvelFCMap */
};

typedef struct _UserOrvelParamEntry {
    char Alias[USER_ORVEL_PARAM_ALIAS_SIZE];
    char Name[USER_ORVEL_PARAM_NAME_SIZE];
    int32_t Value;
} UserOrvelParamEntry;

/* Rows: PortSelection/PS, PortType/AT, PauseType/PT, COS/CS, RetryCount/RC,
 * FwUpdateTimeOut/UT, OrvelTimeOut/MT, PriorityPauseMask/PM, FCoEConfig/FC,
 * FCoEConfigMin/FI, FCoEConfigMax/FA, FCoEConfigEnable/FE, FCMap/FM. */
MORIX_EXPORT extern UserOrvelParamEntry User_OrvelParam_Entry[USER_ORVEL_PARAM_ENTRY_COUNT];

/* The FC map parsed from the command line, most significant byte first. */
MORIX_EXPORT extern uint8_t g_OrvelFCMap[ORVEL_USER_FC_MAP_SIZE];

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(UserOrvelParamEntry) == 48);
static_assert(offsetof(UserOrvelParamEntry, Name) == 3);
static_assert(offsetof(UserOrvelParamEntry, Value) == 44);
#endif

#endif
