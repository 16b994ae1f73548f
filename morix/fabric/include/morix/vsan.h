/* Virtual SANs (virtual fabrics): the tool's own list of user VSANs, each
 * with a QoS priority level and the ids of the virtual ports bound to it. */
#ifndef MORIX_VSAN_H
#define MORIX_VSAN_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORIX_VSAN_MAX_ID 127
#define MORIX_VSAN_MAX_LEVEL 7
/* Virtual-port id slots of a VSAN; a free slot holds MORIX_VSAN_FREE_SLOT. */
#define MORIX_VSAN_VPORT_SLOTS 126
#define MORIX_VSAN_FREE_SLOT (-1)
/* VSAN ids 0 to 6 exist after every device build. */
#define MORIX_BUILTIN_VSANS 7

/* AddUserVSANParameters commands. */
#define VSAN_CMD_CREATE 0
#define VSAN_CMD_CREATE_BUILTIN 1
#define VSAN_CMD_SET_LEVEL 2
#define VSAN_CMD_BIND 4
#define VSAN_CMD_UNBIND 5

/* AddUserVSANParameters results besides 0, -1 (id or level out of range)
 * and 115 (no memory). */
#define VSAN_NOT_ACCEPTED 288
#define VSAN_NOTHING_UNBOUND 289
#define VSAN_ALREADY_BOUND 290

typedef struct _UserVSAN {
    uint32_t vSANid;   /* 0 to 127 */
    uint32_t QoSLevel; /* 0 to 7 */
    int32_t iVPortBoundIdList[MORIX_VSAN_VPORT_SLOTS];
    struct _UserVSAN *next;
} UserVSAN;

/* The user VSANs in creation order; null when empty. */
MORIX_EXPORT extern UserVSAN *g_UserVSANOption;
MORIX_EXPORT UserVSAN *GetUserVSANList(void);

/* Adds a VSAN that is not listed (whatever the command), or applies the
 * command to the listed one: create commands change nothing, set-level
 * stores the level, bind adds the ids of `vPortIds` (126 slots) not bound
 * yet, unbind frees the first listed id. `vPortIds` may be null. */
MORIX_EXPORT int32_t AddUserVSANParameters(uint32_t vSANid, uint32_t level, const int32_t *vPortIds, uint32_t command);
/* Makes the built-in VSANs 0 to 6, level id / 2; listed ones stay as they
 * are. */
MORIX_EXPORT void CreateUservSANs(void);
/* Frees every user VSAN and empties the list. */
MORIX_EXPORT void FreeUservSANList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(UserVSAN, iVPortBoundIdList) == 8);
static_assert(offsetof(UserVSAN, next) == 8 + MORIX_VSAN_VPORT_SLOTS * 4);
#endif

#endif
