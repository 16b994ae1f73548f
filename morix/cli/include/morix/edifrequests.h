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

/* Status of a request that is missing, malformed or holds a text that would
 * be stored cut. */
#define ECONFIG_INVALID_INPUT 225
/* Size of the message buffer the parsers write a refusal into. */
#define ECONFIG_MESSAGE_SIZE 256

/* The command of "--list", "--add", "--del", "--set" (or their "/" forms):
 * ECONFIG_CMD_*; anything else lists. */
MORIX_EXPORT int GetEDifCmdOption(const char *cmd);
/* Word maps of the command line to the configuration file's names: an
 * unknown word maps to itself, a missing one to the map's last result. The
 * result lives until the next call of the same map. */
MORIX_EXPORT const char *GetGroupName(const char *word);
MORIX_EXPORT const char *GetSubGroupName(const char *word);
MORIX_EXPORT const char *GetKeyName(const char *option);
MORIX_EXPORT const char *GetGroupMemberName(const char *option);
MORIX_EXPORT const char *GetGroupNameFromMember(const char *key);
/* 1 when `group` is the remote-port group name "remote_" (any case). */
MORIX_EXPORT int CheckRemoteHostName(const char *group);
/* Remembers `value` and returns it (the last one for a missing value). */
MORIX_EXPORT const char *GetKeyValue(const char *value);

/* Check a request (without and with its section) and choose its operation
 * (210-215) in g_CmdOperation: 0, or a status with bParseErr set and the
 * refusal in `message` (ECONFIG_MESSAGE_SIZE bytes). */
MORIX_EXPORT int ParseEConfigParameters(const char *cmd, const char *name, const char *value, char *message);
MORIX_EXPORT int ParseEConfigParametersEx(const char *cmd, const char *section, const char *name,
                                          const char *value, char *message);
/* Append the request's record: 0, 225 (no valid request, or a text of 128
 * characters or more) or 115 (no memory). */
MORIX_EXPORT int AddEConfigParametersList(const char *cmd, const char *name, const char *value);
MORIX_EXPORT int AddEConfigParametersListEx(const char *cmd, const char *section, const char *name,
                                            const char *value);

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
