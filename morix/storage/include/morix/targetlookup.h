/* Finding a discovered target in an adapter port's target list. */
#ifndef MORIX_TARGETLOOKUP_H
#define MORIX_TARGETLOOKUP_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first target of the port's list whose PortID equals `portId` (3
 * bytes), as the record holds it (no refresh); null when none, or for a
 * null port or ID. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListByPortID(SDMDevice *device, const uint8_t *portId);
/* The first target of the port's list whose PortWWN equals `wwpn` (8
 * bytes). Each record walked up to the match is first refreshed from the
 * driver's discovered-target entry with its own node name, port name and
 * port ID; a record the driver no longer lists keeps what it holds. Null
 * for a null port or name, or a port with no targets. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListByWWPN(SDMDevice *device, const uint8_t *wwpn);
/* The first target of the port's list whose NodeWWN equals `nodeName` (8
 * bytes), as the record holds it; null when none. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListByWWNN(SDMDevice *device, const uint8_t *nodeName);
/* The first target of the port's list with the node name, port name and
 * port ID of `identity` (its first 19 bytes), as the records hold them;
 * null when none. */
MORIX_EXPORT SDMTarget *FindTargetInSpecificHBA(SDMDevice *device, const DISCTARGETPROPERTY *identity);
/* FindTargetInTargetListByWWPN on each port of the tool device list in
 * order: the match of the first port that has one; null when none. */
MORIX_EXPORT SDMTarget *FindTargetInAllDeviceList(const uint8_t *wwpn);
/* The target with this node name and port name (8 bytes each) of the last
 * port of the tool device list that sees it, as the record holds it; null
 * when none or a name is missing. */
MORIX_EXPORT SDMTarget *FindTarget(const uint8_t *nodeName, const uint8_t *portName);
/* The tool-list port with the node name, port name and port ID of `device`
 * when that port sees the target of `identity` (FindTargetInSpecificHBA);
 * null otherwise, or for a null identity. */
MORIX_EXPORT SDMDevice *FindWhichHBAConnected(const SDMDevice *device, const DISCTARGETPROPERTY *identity);
/* The first target of the port whose first LUN is LUN 0; the search ends
 * with null at a target without LUNs. Null for a null port or none. */
MORIX_EXPORT SDMTarget *FindFirstTargetFromDevice(const SDMDevice *device);
/* The number of targets discovered on the port; 0 for a null port. */
MORIX_EXPORT uint32_t GetDiscTargetCount(const SDMDevice *device);
/* The sum of the target counts of the tool device list's ports. */
MORIX_EXPORT uint32_t GetTotalTargetCount(void);
/* The target's TargetID as the record holds it; 0 for a null target. */
MORIX_EXPORT uint16_t GetCurrentTargetID(const SDMDevice *device, const SDMTarget *target);
/* 1 for an FC-NVMe target whose NVMe identity was read (TargetFlags bit
 * 0x800), else 0 (also for null). */
MORIX_EXPORT int IsNvmeTarget(const SDMTarget *target);

#ifdef __cplusplus
}
#endif

#endif
