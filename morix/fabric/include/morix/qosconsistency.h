/* The QoS consistency of a physical port's virtual ports: the checks the
 * device build runs, the walks over a port's virtual ports, the single
 * virtual-port adjustments and the interactive bandwidth menu. */
#ifndef MORIX_QOSCONSISTENCY_H
#define MORIX_QOSCONSISTENCY_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/adapterlist.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Walks over the virtual ports of a physical port: its adapter entry's
 * virtual-port slots 0 to 125 in order; unset port names and ports without
 * an entry are passed over. An empty slot (no buffer) ends the walks marked
 * "ends" and is passed over by the others. */

/* 1 at the first virtual port with QoS type 1 (bandwidth), else the type of
 * the last one examined (0 when none). 8 for null; 0 for an FCoE virtual
 * port, chip type 11 or lower or 13, or a port without an entry. Empty
 * slots are passed over. */
MORIX_EXPORT uint32_t CheckVirtualPortsQoSType(const SDMDevice *device);
/* 1 when a virtual port's QoS type differs from the first one's; 0 when all
 * agree or for a port without an entry. Ends at an empty slot. */
MORIX_EXPORT uint32_t DetectQoSTypeInconsistenciesPerHBA(const SDMDevice *device);
/* When the types disagree, UpdateQoSForVPortsPerHBA(device, 1)'s result;
 * else 0. Ends at an empty slot. */
MORIX_EXPORT uint32_t DetectAndAdjustQoSInconsistenciesPerHBA(const SDMDevice *device);
/* The first virtual port's QoS type (0 when none or without an entry); a
 * later differing type is logged and ends the walk. Ends at an empty slot. */
MORIX_EXPORT uint32_t GetCurrentAdapterQoSType(const SDMDevice *device);
/* 1 at the first virtual port whose type is not `type`, else 0 (also
 * without an entry). *examinedType (when not null) receives the type of
 * every port examined, so it ends with the differing one. Ends at an empty
 * slot. */
MORIX_EXPORT uint32_t IsQoSTypeChanged(const SDMDevice *device, uint32_t *examinedType, uint32_t type);
/* 100 minus the shares of the locked, enabled bandwidth virtual ports; 0 as
 * soon as they reach 101. 8 for null, 100 without an entry. Empty slots are
 * passed over. */
MORIX_EXPORT uint32_t GetRemainingPercentageBW(const SDMDevice *device);

/* The device build's bandwidth budget check: copies the physical port
 * number into each virtual port's entry; an enabled bandwidth virtual port
 * (id below 15) that brings the total above 100 percent is set to 0 when it
 * held more than 1 and handed back to the bandwidth allocation with its
 * former share, which takes room from the others. 8 for null, otherwise 0
 * (the re-application's results are not returned). */
MORIX_EXPORT uint32_t AddjustVirtualPortsQoS(const SDMDevice *device);
/* DetectAndAdjustQoSInconsistenciesPerHBA over every QoS-capable physical
 * port of the core device list: the last result, 0 when none. */
MORIX_EXPORT uint32_t DetectAndReAdjustQoSSettings(void);

/* Sets one virtual port's type and value through the QoS lists (built when
 * needed): ValidateQoSTypeAndValue's status, or 0xFFFFFFFF without an
 * entry, lists or list place, 17 for a negative value, 12 when its list has
 * no record at its position, 376 for a share above 100. */
MORIX_EXPORT uint32_t AutoAdjustAndUpdateQoS(const AdapterListEntry *vport, uint32_t type, int32_t value,
                                             uint32_t *flag);
/* Sets QoSType and QoSVal of the device's entry (same WWNN and WWPN) and
 * returns it; null without a device, an adapter list or a match. */
MORIX_EXPORT AdapterListEntry *ModifyAdapterEntryQoSAdapterEntryQoS(const SDMDevice *device, uint16_t type,
                                                                   uint16_t value);

/* The interactive menu of the virtual port at `position` of the chain in
 * list `slot` of masterList: shows its lock and enable state and reads one
 * whole line of standard input per choice. 1 when a choice was carried out
 * or declined; 0 for a refused input (a slot or position out of range, a
 * line that is not a number or not a listed choice) or a bandwidth share
 * the list cannot give. */
MORIX_EXPORT uint32_t SelectAndSetBandwidth(uint32_t slot, uint32_t position);

#ifdef __cplusplus
}
#endif

#endif
