/* Selective LUNs: which LUNs of its persistently bound targets the failover
 * driver presents. Requests select or unselect LUNs in the port's persistent
 * LUN data (through the device inventory's persistent save); the displays
 * show the stored selection. The driver applies a saved selection when its
 * module is reloaded. */
#ifndef MORIX_SELECTIVELUNS_H
#define MORIX_SELECTIVELUNS_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;
typedef struct _SDMTarget SDMTarget;

/* One request of the command line: select (1) or unselect (0) one LUN of
 * the target with these names. */
typedef struct _LunItem {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint16_t LunID;
    uint32_t Selection;
    struct _LunItem *Next;
} LunItem;

/* The request list, in the order the requests were added. */
MORIX_EXPORT extern LunItem *g_headlunitemlist;

/* Adds a request: a request for the same names and LUN takes the new
 * selection (unless keepExisting is nonzero), otherwise a node is appended.
 * 0, 115 without memory, 116 without names. */
MORIX_EXPORT int AddLunItemToList(const uint8_t *nodeName, const uint8_t *portName, uint16_t lunId, uint32_t selection,
                                  int keepExisting);
/* Frees every request and empties the list. */
MORIX_EXPORT void FreeLunItemList(void);

/* Merges the request list into the port's target and LUN records and has
 * the device inventory save them: 0, 8 no device, 114 persistent data
 * unreadable, 115 no memory, 116 a request's target not bound or not
 * discovered, 118 a request's LUN missing, or the save's status. Logs
 * only. */
MORIX_EXPORT int updateLunPersistentList(SDMDevice *device);
/* updateLunPersistentList with its outcome reported; the request list is
 * emptied. */
MORIX_EXPORT int saveLunDataSpecificTargetSpecificLun(SDMDevice *device);
/* Selects (1) or unselects (0) every LUN of one bound target: 0, 8, 114,
 * 115, 116 (also without names), or the save's status. */
MORIX_EXPORT int saveLunDataSpecificTarget(SDMDevice *device, const uint8_t *nodeName, const uint8_t *portName,
                                           uint32_t selection);
/* Selects (1) or unselects (0) every LUN of every bound target: 0, 8, 114,
 * 116, or 200 when the save fails. */
MORIX_EXPORT int saveLunDataAll(SDMDevice *device, uint32_t selection);

/* The stored selection of one LUN: 0, 111 no device, 114, 115, 116 (also
 * without names). A LUN numbered 4096 or more has no stored byte: not
 * selected. */
MORIX_EXPORT int retrieveLunDataSpecificTargetSpecificLun(SDMDevice *device, const uint8_t *nodeName,
                                                          const uint8_t *portName, uint16_t lunId);
/* The stored selection of one target's LUNs 0 to 255: 0, 8, 114, 115, 116,
 * or 119 in XML mode when the port has no such target (and without names). */
MORIX_EXPORT int retrieveLunDataSpecificTarget(SDMDevice *device, const uint8_t *nodeName, const uint8_t *portName);
/* The stored selection of every target's LUNs 0 to 255: 0, 111, 114, 115,
 * 116. */
MORIX_EXPORT int retrieveLunDataAll(SDMDevice *device);
/* The stored selection of one target's LUNs under its target header (the
 * port's all-information view); silent on any failure. */
MORIX_EXPORT void DisplaySelectiveLunsThisOneTarget(SDMDevice *device, SDMTarget *target);
/* For a menu: 9 the LUN is selected, 10 it is not; 0 when no entry names
 * the target, the target has no such LUN, or no names are given; 111, 114,
 * 115, 116. */
MORIX_EXPORT int retrieveLunDataSpecificTargetSpecificLunOnMenu(SDMDevice *device, const uint8_t *nodeName,
                                                                const uint8_t *portName, uint16_t lunId);

#ifdef __cplusplus
}

static_assert(sizeof(LunItem) == 32 && offsetof(LunItem, LunID) == 16 && offsetof(LunItem, Selection) == 20 &&
              offsetof(LunItem, Next) == 24);
#endif

#endif
