/* Console and XML views of an adapter port's discovered targets: identity,
 * inquiry and NVMe data, secure session, congestion, I/O throttling, virtual
 * lane and online state; and the list of the targets the driver reports as
 * congested. */
#ifndef MORIX_TARGETVIEWS_H
#define MORIX_TARGETVIEWS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* View flag of the target displays. */
#define TARGET_VIEW_LINK_SPEED 0 /* the per-target link speed in place of the addresses */
#define TARGET_VIEW_DETAIL 1     /* path, target and device IDs, port ID, type, LUN count */

/* One target's lines. Target view: 0 online, 119 offline. Link-speed view:
 * online the speed read's status (0 when shown), offline 119. 0 and nothing
 * printed when the port or the target is missing. */
MORIX_EXPORT int PrintSingleTargetInformation(SDMDevice *device, SDMTarget *target, int view);

/* The adapter header and every target of the port, each refreshed from the
 * driver's entry of its own identity first. 8 without port, 121 when the
 * link-speed view is refused for the chip, 119 without targets, else the
 * last target's result. */
MORIX_EXPORT int PrintTargetInformation(SDMDevice *device, int view);

/* One target with its adapter (XML element or console header); the
 * display's result, 0 without output when either is missing. */
MORIX_EXPORT int PrintATarget(SDMDevice *device, SDMTarget *target, int view);

/* The heading of a target in the console views; either may be null.
 * Nothing in XML mode. */
MORIX_EXPORT void PrintTargetHeader(const SDMDevice *device, const SDMTarget *target);

/* Every adapter port of the tool device list that is not an FCoE function;
 * the last port's result, 0 when none. */
MORIX_EXPORT int DisplayAllHBATargetInfo(int view);
/* One adapter port by its port name (8 bytes); 0 when it is not found. */
MORIX_EXPORT int DisplayHBATargetInfoByDevWWPN(const uint8_t *wwpn, int view);
/* One adapter port by its instance number; 8 when it is not found. */
MORIX_EXPORT int DisplayHBATargetInfoByDevNum(uint32_t instance, int view);
/* The link speeds of every adapter port's targets; the last port's result. */
MORIX_EXPORT int DisplayAllFCTargetLinkSpeedsAllHBAs(void);

/* One target of one adapter port, in the target view. 8 when the adapter
 * port is not found, 119 when it has no targets or none matches, else the
 * display's result. Port IDs are 3 bytes, port names 8. */
MORIX_EXPORT int DisplaySingleTargetInformationByDevNumAndTargetPortID(uint32_t instance, const uint8_t *portId);
MORIX_EXPORT int DisplaySingleTargetInformationByDevNumAndTargetWWPN(uint32_t instance, const uint8_t *wwpn);
MORIX_EXPORT int DisplaySingleTargetInformationByDevWWPNAndTargetPortID(const uint8_t *deviceWwpn,
                                                                         const uint8_t *portId);
MORIX_EXPORT int DisplaySingleTargetInformationByDevWWPNAndTargetWWPN(const uint8_t *deviceWwpn, const uint8_t *wwpn);

/* One target of the port by its port name (`byName` set, 8 bytes) or port
 * ID (3 bytes). 8 without port, 119 when not found, else the display's. */
MORIX_EXPORT int DisplaySpecificTargetInfo(SDMDevice *device, const uint8_t *target, int byName, int view);

/* Entry point kept for the command table: does nothing, returns 0. */
MORIX_EXPORT int ListNvmeDevicesAllHBAs(void);

/* The targets the driver reports as congested (selection 1), each
 * refreshed from the driver's entry of its own identity first. 0 (also
 * when none is congested), 8, 119, 120, 121, 261, 267, or the last shown
 * target's result. */
MORIX_EXPORT int ListAdapterSanCongMgmtSlowDevices(SDMDevice *device, uint8_t selection);

/* One target's congestion lines: 0 online, 119 offline, 0 without output
 * when the port or the target is missing. `selection` is not read. */
MORIX_EXPORT int SANCongestionTargetInfo(SDMDevice *device, SDMTarget *target, int selection);

#ifdef __cplusplus
}
#endif

#endif
