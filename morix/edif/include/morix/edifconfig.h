/* The EDif configuration list: the entries of "auth-els.conf" as read,
 * searched, edited and written back, and the text helper the flash image
 * updaters share. */
#ifndef MORIX_EDIFCONFIG_H
#define MORIX_EDIFCONFIG_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry kinds (`type`). */
#define EDIF_TYPE_GROUP 1 /* group line or brace */
#define EDIF_TYPE_INTEGER 2
#define EDIF_TYPE_STRING 4
#define EDIF_TYPE_COMMENT 5

/* Group codes: the part of the file an entry belongs to. */
#define EDIF_GROUP_PREAMBLE 0
#define EDIF_GROUP_AUTH_ELS 1
#define EDIF_GROUP_DISABLED_REMOTES 2
#define EDIF_GROUP_REMOTE 3
#define EDIF_GROUP_REKEY_CONFIG 4
#define EDIF_GROUP_REKEY 5
#define EDIF_GROUP_SHARED_SECRET_CONFIG 6
#define EDIF_GROUP_SHARED_SECRET 7
#define EDIF_GROUP_ALGORITHM_CONFIG 8
#define EDIF_GROUP_ALGORITHM 9

/* Entry modes. */
#define EDIF_MODE_ACTIVE 0
#define EDIF_MODE_DISABLED 1
#define EDIF_MODE_READ_ONLY 2

/* `option` bit: an opening brace line follows this group line. */
#define EDIF_OPTION_BRACE 1

/* `nameid` of a "remote_" name without a number. */
#define EDIF_NO_NAME_ID 0xFFFF

/* Longest line of the file, without its newline; a longer line fails the
 * read. */
#define EDIF_MAX_LINE_LENGTH 4095

/* Most entries a list may hold: entry numbers (`index`) are 16-bit, and a
 * longer list would repeat them. A file that would give more fails the read;
 * the writer refuses such a list. */
#define EDIF_MAX_ENTRIES 32767

/* List answers. */
#define EDIF_LIST_DONE 1
#define EDIF_LIST_FAILED (-1)
#define EDIF_LIST_NO_FILE (-2)

typedef struct EDifConfigValue {
    int32_t ival;
    char *sval;
} EDifConfigValue;

/* One item of a line of the file. The list is the chain of entries in file
 * order, handled through a pointer to its first entry (null = empty). */
typedef struct EDifConfigEntry {
    char *name;
    int16_t group;
    uint16_t nameid;
    uint16_t type;
    uint16_t option;
    int16_t index;
    uint16_t count;
    EDifConfigValue value;
    uint8_t mode;
    struct EDifConfigEntry *next;
} EDifConfigEntry;

/* A new text holding the last n characters of text (all of it when n is
 * longer); null for a null text or when allocation fails. Release the copy
 * with CoreFree. */
MORIX_EXPORT char *RightTrim(const char *text, size_t n);

/* Reading. */
MORIX_EXPORT void CoreConfigParseString(EDifConfigEntry **list, char *line);
MORIX_EXPORT int configCreateCfgList(FILE *file, const char *path, EDifConfigEntry **list);
MORIX_EXPORT int CoreEDifConfigCreateListFromFile(EDifConfigEntry **list, const char *path);

/* Searches; a position goes to `position`. */
MORIX_EXPORT EDifConfigEntry *configSearch(EDifConfigEntry *list, const char *name, int16_t group, int16_t index);
MORIX_EXPORT EDifConfigEntry *configSearchGroupEntry(EDifConfigEntry *list, const char *groupName, const char *key,
                                                     int16_t group, uint16_t *position);
MORIX_EXPORT EDifConfigEntry *configSearchSectionEntry(EDifConfigEntry *list, const char *sectionName,
                                                       const char *key, int16_t group, uint16_t *position);
MORIX_EXPORT EDifConfigEntry *configGetGroupIndex(EDifConfigEntry *list, const char *name, const char *member,
                                                  int16_t group, uint16_t *position);

/* Insertion points of the commands. */
MORIX_EXPORT EDifConfigEntry *configGetDisabledRemotesGroupIndex(EDifConfigEntry *list, const char *text,
                                                                 const char *member, int16_t group,
                                                                 uint16_t *position);
MORIX_EXPORT EDifConfigEntry *configGetRekeyGroupIndex(EDifConfigEntry *list, const char *groupText,
                                                       const char *memberText, int16_t group, uint16_t *position);
MORIX_EXPORT EDifConfigEntry *configGetSharedSecretGroupIndex(EDifConfigEntry *list, const char *name,
                                                              const char *text, int16_t group, uint16_t *position);
MORIX_EXPORT EDifConfigEntry *configGetEncryptionAlgorithmGroupIndex(EDifConfigEntry *list, const char *name,
                                                                     const char *text, int16_t group,
                                                                     uint16_t *position);
MORIX_EXPORT int configValidateGroupName(EDifConfigEntry *list, const char *name, int16_t group);
MORIX_EXPORT int configFindDuplicateStringValue(EDifConfigEntry *list, const char *value, int16_t group);
MORIX_EXPORT int configGetOption(const EDifConfigEntry *entry, uint16_t bits);

/* Values and modes. */
MORIX_EXPORT int CoreEDifConfigSetInteger(EDifConfigEntry *list, const char *name, int32_t value, int16_t group,
                                          int16_t index, uint8_t mode);
MORIX_EXPORT int __configSetInteger(EDifConfigEntry **entry, int32_t value, uint8_t mode);
MORIX_EXPORT int CoreEDifConfigSetString(EDifConfigEntry *list, const char *name, const char *text, int16_t group,
                                         int16_t index, uint8_t mode);
MORIX_EXPORT int __CoreConfigSetString(EDifConfigEntry **entry, const char *text, uint8_t mode);
MORIX_EXPORT char *CoreConfigGetString(const EDifConfigEntry *entry);
MORIX_EXPORT uint8_t CoreConfigGetDisabledMode(const EDifConfigEntry *entry);
MORIX_EXPORT int CoreConfigSetDisabledMode(EDifConfigEntry *entry, uint8_t mode);
MORIX_EXPORT int configSetComment(EDifConfigEntry *list, const char *name, const char *text, int16_t group);
MORIX_EXPORT int __configSetComment(EDifConfigEntry **entry, const char *text);
MORIX_EXPORT EDifConfigEntry *configSetOption(EDifConfigEntry *entry, uint16_t bits, int on);

/* Structure. Entries and their texts come from CoreZMalloc. */
MORIX_EXPORT EDifConfigEntry *configInsert(EDifConfigEntry *after, const char *name, int16_t group, uint16_t type,
                                           int16_t index);
MORIX_EXPORT int configAdd(EDifConfigEntry **list, const char *name, int16_t group, uint16_t type, int16_t index);
MORIX_EXPORT EDifConfigEntry **configPush(EDifConfigEntry **list, const char *name, int16_t group, uint16_t type,
                                          int16_t index);
MORIX_EXPORT EDifConfigEntry *configDelete(EDifConfigEntry **list, const char *name, int16_t group, int16_t index);
MORIX_EXPORT void configDestroy(EDifConfigEntry *entry);
MORIX_EXPORT void CoreEDifConfigDestroyList(EDifConfigEntry **list);
MORIX_EXPORT void CoreEDifConfigResyncList(EDifConfigEntry **list);
MORIX_EXPORT int configGetConfigListSize(const EDifConfigEntry *list);

/* Output. The writer replaces the file atomically: 1 written, 0 for an
 * empty list (file untouched), -1 when it cannot be written (old file
 * kept). */
MORIX_EXPORT int CoreEDifConfigWriteToFile(EDifConfigEntry *list, const char *path);
MORIX_EXPORT void CoreEDifConfigDisplay(EDifConfigEntry *list);

#ifdef __cplusplus
}
#include <cstddef>
static_assert(offsetof(EDifConfigEntry, group) == 8);
static_assert(offsetof(EDifConfigEntry, nameid) == 10);
static_assert(offsetof(EDifConfigEntry, type) == 12);
static_assert(offsetof(EDifConfigEntry, option) == 14);
static_assert(offsetof(EDifConfigEntry, index) == 16);
static_assert(offsetof(EDifConfigEntry, count) == 18);
static_assert(offsetof(EDifConfigEntry, value) == 24);
static_assert(offsetof(EDifConfigEntry, mode) == 40);
static_assert(offsetof(EDifConfigEntry, next) == 48);
static_assert(sizeof(EDifConfigEntry) == 56);
#endif

#endif
