/* The command line's EDif configuration requests: one record per accepted
 * "-ec" request, in command-line order, which the EDif commands read, write
 * to the debug log and free. */
#ifndef MORIX_EDIFREQUESTS_H
#define MORIX_EDIFREQUESTS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of each text field (up to 127 characters and the terminator). */
#define ECONFIG_TEXT_SIZE 128

/* Commands of a request. */
#define ECONFIG_CMD_LIST 0
#define ECONFIG_CMD_ADD 1
#define ECONFIG_CMD_DELETE 2
#define ECONFIG_CMD_SET 3

/* Group IDs of a request. */
#define ECONFIG_GROUP_AUTH_ELS 1
#define ECONFIG_GROUP_DISABLED_REMOTES 2
#define ECONFIG_GROUP_REMOTE_PORT 3
#define ECONFIG_GROUP_REKEY_CONFIG 4
#define ECONFIG_GROUP_REKEY_ENTRY 5
#define ECONFIG_GROUP_SHARED_SECRET_CONFIG 6
#define ECONFIG_GROUP_SHARED_SECRET_ENTRY 7
#define ECONFIG_GROUP_ALGORITHM_CONFIG 8

/* Types of a request. */
#define ECONFIG_TYPE_MEMBER_GROUP 1
#define ECONFIG_TYPE_INTEGER 2
#define ECONFIG_TYPE_TEXT 4
#define ECONFIG_TYPE_CONFIG_GROUP 6

/* One request (allocated zero-filled with CoreZMalloc). */
typedef struct EConfigParameter {
    char group[ECONFIG_TEXT_SIZE]; /* group name of the configuration file */
    uint16_t command;              /* ECONFIG_CMD_* */
    uint16_t groupId;              /* ECONFIG_GROUP_* */
    uint16_t type;                 /* ECONFIG_TYPE_* */
    char name[ECONFIG_TEXT_SIZE];  /* key or group name */
    char svalue[ECONFIG_TEXT_SIZE];
    int32_t ivalue;
    struct EConfigParameter *next;
} EConfigParameter;

/* The requests in command-line order; null when empty. */
MORIX_EXPORT extern EConfigParameter *g_EConfigParametersList;
/* The first request, or null. */
MORIX_EXPORT EConfigParameter *GetEConfigParameterList(void);
/* Writes every request to the debug log, shared secrets masked. */
MORIX_EXPORT void PrintEConfigParametersList(void);
/* Frees every request and empties the list. */
MORIX_EXPORT void DeleteEConfigParametersList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(EConfigParameter, command) == 128);
static_assert(offsetof(EConfigParameter, groupId) == 130);
static_assert(offsetof(EConfigParameter, type) == 132);
static_assert(offsetof(EConfigParameter, name) == 134);
static_assert(offsetof(EConfigParameter, svalue) == 262);
static_assert(offsetof(EConfigParameter, ivalue) == 392);
static_assert(offsetof(EConfigParameter, next) == 400);
static_assert(sizeof(EConfigParameter) == 408);
#endif

#endif
