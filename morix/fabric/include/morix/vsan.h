/* Virtual SANs (virtual fabrics): the tool's own list of user VSANs, each
 * with a QoS priority level and the ids of the virtual ports bound to it, and
 * the driver's VSANs (create, delete, bind, unbind, information). */
#ifndef MORIX_VSAN_H
#define MORIX_VSAN_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_port.h"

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

/* The VSAN id of the information result's record that holds the port's
 * virtual ports bound to no VSAN. */
#define MORIX_VSAN_UNBOUND_ID 999

/* One VSAN as the FC library's SDVsanGetinfo fills it through its void*. */
typedef struct _VSAN_INFO {
    uint32_t free;
    uint32_t used;
    uint32_t handle;
    uint32_t id;
    uint32_t vp_count; /* bound ids in vp_id; a driver may claim more */
    uint32_t reserved;
    uint32_t vp_id[MORIX_VSAN_VPORT_SLOTS];
} VSAN_INFO;

/* A driver VSAN operation's request: create reads the instance, delete the
 * instance and VSAN id, bind and unbind all three. */
typedef struct _VSANRequest {
    uint32_t Instance; /* the physical port's instance number */
    uint32_t vSANid;
    uint32_t vPortId;
} VSANRequest;

/* The last creation's result, kept for every later creation. */
typedef struct _VSANCreateResult {
    uint32_t vSANid;
    uint32_t FreeCount;
    uint32_t UsedCount;
    uint32_t Status; /* 0, the FC library's status, or (uint32_t)-1 */
} VSANCreateResult;

/* One virtual port of an information result. */
typedef struct _RemoteHBAVirtualPortInfo {
    uint32_t Instance;
    uint32_t vPortId;
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint32_t Free;
    uint32_t Used;
    struct _RemoteHBAVirtualPortInfo *pNextEntry;
} RemoteHBAVirtualPortInfo;

/* One VSAN of an information result (MORIX_VSAN_UNBOUND_ID for the port's
 * unbound virtual ports). */
typedef struct _RemoteVirtualSANInfo {
    uint32_t Instance;
    uint32_t vSANid;
    uint32_t vPortCount;
    uint32_t Free;
    uint32_t Used;
    RemoteHBAVirtualPortInfo *pVirtualPort;
    struct _RemoteVirtualSANInfo *next;
} RemoteVirtualSANInfo;

/* GetVirtualSANInfo's result: new on every call, the caller's. */
typedef struct _VSANInfoResult {
    uint32_t Status; /* 0 or (uint32_t)-1 */
    RemoteVirtualSANInfo *pVirtualSAN;
} VSANInfoResult;

MORIX_EXPORT extern VSANCreateResult *g_ptrCreateVirtualSAN;
MORIX_EXPORT extern VSANInfoResult *g_ptrGetVirtualSANInfo;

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
/* Frees the command line's VSAN request list (g_ParsingVSANList). */
MORIX_EXPORT void FreeParsingvSANList(void);
/* Records in the user VSAN list. */
MORIX_EXPORT int32_t GetTotalvSANCount(void);
/* 1 when the user VSAN list holds the id, else 0. */
MORIX_EXPORT int32_t DoesVSANExist(uint32_t vSANid);

/* Console displays of the user VSANs: the bound virtual ports of one VSAN
 * (0), one record (0, -1 for null), every record (the last display's
 * result, 0 for an empty list). */
MORIX_EXPORT int32_t DisplayUservSANInfo(uint32_t vSANid);
MORIX_EXPORT int32_t PrintVSANInfo(const UserVSAN *vsan);
MORIX_EXPORT int32_t ListAllvSANs(void);

/* The driver's VSANs, each under the OS layer's critical section: the FC
 * library's status, or -1 when the section cannot be taken, the request is
 * null or its instance is not in the tool's device list. */
MORIX_EXPORT int32_t BindHBAVportToVSAN(const VSANRequest *request);
MORIX_EXPORT int32_t UnbindHBAVportFromVSAN(const VSANRequest *request);
/* Unbinds virtual ports 1 to 125 from the VSAN, then deletes it. */
MORIX_EXPORT int32_t DeleteVirtualSAN(const VSANRequest *request);
/* Creates the request's VSAN id; the kept result (null when it cannot be
 * allocated) carries the status and, on success, the VSAN's counts. */
MORIX_EXPORT VSANCreateResult *CreateVirtualSAN(const VSANRequest *request);
/* A new copy (CoreFree) of the driver's record of this VSAN id on the port,
 * or null. The caller holds the critical section. */
MORIX_EXPORT VSAN_INFO *FindVSANByVSANID(uint32_t instance, uint32_t vSANid);
/* Every driver VSAN of the port with its virtual ports, then the unbound
 * ones as VSAN MORIX_VSAN_UNBOUND_ID; null when it cannot be allocated. */
MORIX_EXPORT VSANInfoResult *GetVirtualSANInfo(const VSANRequest *request);
/* Fills one VSAN's record from the driver's (the unbound ones when `sdm` is
 * null): 0 or -1. */
MORIX_EXPORT int32_t CopySdmToRpcVSANInfo(uint32_t instance, RemoteVirtualSANInfo *rpc, const VSAN_INFO *sdm);
/* Copies one virtual port's record (nothing when either is null): 0. */
MORIX_EXPORT int32_t CopySdmToRpcVPortInfo(uint32_t instance, RemoteHBAVirtualPortInfo *rpc, const VPORT_INFO *sdm);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(UserVSAN, iVPortBoundIdList) == 8);
static_assert(offsetof(UserVSAN, next) == 8 + MORIX_VSAN_VPORT_SLOTS * 4);
static_assert(sizeof(VSAN_INFO) == 528);
static_assert(offsetof(VSAN_INFO, vp_id) == 24);
static_assert(sizeof(VSANRequest) == 12);
static_assert(sizeof(VSANCreateResult) == 16);
static_assert(offsetof(RemoteHBAVirtualPortInfo, NodeName) == 8);
static_assert(offsetof(RemoteHBAVirtualPortInfo, pNextEntry) == 32);
static_assert(offsetof(RemoteVirtualSANInfo, pVirtualPort) == 24);
static_assert(offsetof(VSANInfoResult, pVirtualSAN) == 8);
#endif

#endif
