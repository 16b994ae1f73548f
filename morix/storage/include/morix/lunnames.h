/* The persistent (udev) names the FC driver keeps for a LUN: the request
 * list the command line fills, the list of names read from the driver, and
 * the commands that show, set and delete names. */
#ifndef MORIX_LUNNAMES_H
#define MORIX_LUNNAMES_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver's text of every persistent name of the LUN. */
#define UDEV_LUN_NAME_BUFFER_SIZE 253u
/* One name field of the lists: at most 79 characters and the terminator. */
#define UDEV_LUN_NAME_SIZE 80u

/* One request of the command line: a name for the LUN of a target. At
 * most one node exists per target ID and LUN ID. */
typedef struct _UDevTargetLunItem {
    char UdevName[UDEV_LUN_NAME_SIZE];
    uint32_t TargetID;
    uint32_t LunID;
    struct _UDevTargetLunItem *Next;
} UDevTargetLunItem;

/* One name the driver returned for a LUN. */
typedef struct _UDevNameItem {
    uint32_t TargetID;
    uint32_t LunID;
    char UdevName[UDEV_LUN_NAME_SIZE];
    struct _UDevNameItem *Next;
} UDevNameItem;

/* The request list, in command-line order; null when empty. */
MORIX_EXPORT extern UDevTargetLunItem *g_udevtargetlunlist;
/* The names read from the driver, in the order read; null when empty. */
MORIX_EXPORT extern UDevNameItem *g_udevnamelist;

/* Adds a request, or replaces the name of the request for the same target
 * and LUN (a name is kept as its first 79 characters): 0, or 115 when no
 * node can be allocated. */
MORIX_EXPORT int CreateUDevTargetLunList(uint16_t targetId, uint16_t lunId, const char *name);
/* Frees every request and empties the request list. */
MORIX_EXPORT void FreeUdevTargetLunItemList(void);

/* Appends one name node per name of the driver's text (names separated by
 * ';' or blanks; each kept as its first 79 characters): 0 when a name was
 * added, 347 for a null text or one without names, 115 when a node cannot
 * be allocated (the nodes added stay). */
MORIX_EXPORT int BuildUDevNameList(uint32_t targetId, uint32_t lunId, const char *text);
/* Frees every name node and empties the name list. */
MORIX_EXPORT void FreeUdevNameList(void);
/* Prints a "Persistent LUN Name" line for every name node. */
MORIX_EXPORT void PrintUdevNameList(void);
/* 344 for a null name, 348 when the name list holds the name (letter case
 * aside), else 0. */
MORIX_EXPORT int CheckDuplicateExistingUdevNames(const char *name);
/* The head of the name list. */
MORIX_EXPORT UDevNameItem *GetUdevNameList(void);

/* Reads the LUN's names from the driver into `buffer` (at least
 * UDEV_LUN_NAME_BUFFER_SIZE bytes): 0, also when the driver keeps no name
 * (0x20000078); 8 without device; else the driver's status. */
MORIX_EXPORT int GetUdevLunName(const SDMDevice *device, uint16_t targetId, uint16_t lunId, char *buffer);

/* 1 unless the LUN's peripheral device type is 12 (storage array
 * controller); 0 for a null LUN. */
MORIX_EXPORT int IsSupportedUDevLunType(const SDMLun *lun);

/* Whether the host's driver supports persistent names: 0; 120 for an
 * "ioctl" or VMware driver; 345 on a Linux 2.4 kernel (with its message). */
MORIX_EXPORT int CheckUdevOSSupport(void);

/* Commands. Each but the one-LUN display first runs CheckUdevOSSupport and
 * needs the adapter port (8 without). */

/* Shows the names of every requested LUN (the requests' IDs, not the
 * call's); empties the request list. */
MORIX_EXPORT int DisplayUDevPersistentLunName(SDMDevice *device, uint16_t targetId, uint16_t lunId);
/* Shows one LUN (short form) with its names: 0, 116, 118, 115, 341, 346 or
 * 347 (no name). */
MORIX_EXPORT int DisplayPersistentNamesForSpecificLun(SDMDevice *device, SDMTarget *target, SDMLun *lun);
/* The names of every LUN of every FCP target of the port. */
MORIX_EXPORT int DisplayLinuxUDevLunNamePerHBA(SDMDevice *device);
/* Sets one name on the LUN `lunId` of target `targetId`. */
MORIX_EXPORT int SetLinuxLunUDevNamePerHBA(SDMDevice *device, uint16_t targetId, uint16_t lunId, const char *name);
/* Sets the names of the request list; empties it. */
MORIX_EXPORT int SetUDevPersistentLunName(SDMDevice *device);
/* Deletes `name` from the LUN of the first request; empties the list. */
MORIX_EXPORT int DeleteUDevPersistentLunName(SDMDevice *device, const char *name);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(UDevTargetLunItem) == 96 && offsetof(UDevTargetLunItem, TargetID) == 80 &&
              offsetof(UDevTargetLunItem, LunID) == 84 && offsetof(UDevTargetLunItem, Next) == 88);
static_assert(sizeof(UDevNameItem) == 96 && offsetof(UDevNameItem, UdevName) == 8 &&
              offsetof(UDevNameItem, Next) == 88);
#endif

#endif
