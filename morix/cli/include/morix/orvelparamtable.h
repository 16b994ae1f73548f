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
 * FCoEConfigMin/FN, FCoEConfigMax/FX, FCoEConfigEnable/FE, FCMap/FM. */
MORIX_EXPORT extern UserOrvelParamEntry User_OrvelParam_Entry[USER_ORVEL_PARAM_ENTRY_COUNT];

/* The FC map parsed from the command line, most significant byte first. */
MORIX_EXPORT extern uint8_t g_OrvelFCMap[ORVEL_USER_FC_MAP_SIZE];

/* Names compare as whole texts without regard to case; a missing or empty
 * name names no row. Refusals write their text into the parser's status
 * text. */

/* Every row's value back to -1. */
MORIX_EXPORT void InitializeOrvelParamTable(void);
/* Stores the value in every row whose long name or alias is `name`. */
MORIX_EXPORT void AddUserOrvelParamConfig(const char *name, int32_t value);
/* The value of the first row the name names, or -1. */
MORIX_EXPORT int32_t GetUserInputForOrvelParams(const char *name);
/* The row index of a long name or alias, or -1 with "Invalid option '%s'!".
 * RetryCount, FwUpdateTimeOut, OrvelTimeOut and FCoEConfig are refused the
 * same way unless their preference switch is on
 * ("node.orvel.params.retrycount.enable",
 * "node.orvel.params.updatefwtimeout.enable",
 * "node.orvel.params.timeout.enable" for the last two). */
MORIX_EXPORT int ValidateOrvelParamName(const char *name);
/* 0 when the row accepts the value, else -1 with the row's refusal text
 * ("Incorrect settings !" outside the table). */
MORIX_EXPORT int ValidateOrvelParamValue(int index, uint32_t value);
/* Checks and stores one "--setparam" pair: 0 or -1. PriorityPauseMask takes
 * a list of priorities 0 to 7 and stores their mask; FCMap takes a port ID
 * text, stores 1 and keeps the bytes in g_OrvelFCMap; the others take
 * decimal digits. bParseErr is set on a refused name, number or FC map. */
MORIX_EXPORT int ParseOrvelParameterInputs(const char *name, const char *valueText);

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
