/* XML reports of what an FC adapter port sees: one element per discovered
 * target (identity, addresses, state; in the second format its security
 * session and congestion state), one per LUN or NVMe namespace, and one per
 * LUN with its persistent (udev) name. Each first-format operation hands
 * its arguments to its XML_2_ twin when the second format is chosen; the
 * udev operations have no twin and write under the current format's frame.
 * The detail flag selects the full target view (set) or the link-speed
 * view (clear). */
#ifndef MORIX_XML_TARGET_H
#define MORIX_XML_TARGET_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One target element; nothing without device or target. */
MORIX_EXPORT void XML_EmitPrintSingleTargetInfo(SDMDevice *device, SDMTarget *target, int detail);
MORIX_EXPORT void XML_2_EmitPrintSingleTargetInfo(SDMDevice *device, SDMTarget *target, int detail);

/* One target (or, without target, only the wrappers asked for) under the
 * document, adapter and target wrappers asked for; no status footer. 0; 8
 * without device (nothing written). */
MORIX_EXPORT int XML_EmitSingleTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                          int targetWrapper, int detail);
MORIX_EXPORT int XML_2_EmitSingleTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                            int targetWrapper, int detail);

/* Every target of the port, without target wrappers; `target` and
 * `targetWrapper` are not read. 0; 8 without device (a status footer says
 * so). */
MORIX_EXPORT int XML_EmitTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter, int targetWrapper,
                                    int detail);
MORIX_EXPORT int XML_2_EmitTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                      int targetWrapper, int detail);

/* Every target of the port, each refreshed from the driver's table entry
 * of its own identity first; with `status` the status footer follows.
 * `target` is not read. 0; 8 without device; 121 when the link-speed view
 * (detail clear) is refused for the adapter's chip. */
MORIX_EXPORT int XML_EmitDeviceTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                          int targetWrapper, int status, int detail);
MORIX_EXPORT int XML_2_EmitDeviceTargetInfo(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                            int targetWrapper, int status, int detail);

/* One LUN (or namespace) element; nothing without LUN. */
MORIX_EXPORT void XML_EmitOnlyThisLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun);
MORIX_EXPORT void XML_2_EmitOnlyThisLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun);

/* LUN elements chosen by the records given: none, every LUN of every
 * adapter of the tool device list; an adapter, every LUN of its targets; an
 * adapter and a target, that target's LUNs; a target and a LUN, that LUN.
 * 0; 1 (nothing written) for a target or a LUN given alone. */
MORIX_EXPORT int XML_EmitLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun, int document,
                                 int adapter, int targetWrapper);
MORIX_EXPORT int XML_2_EmitLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun, int document,
                                   int adapter, int targetWrapper);

/* One LUN under the wrappers asked for; no status footer. 0. */
MORIX_EXPORT int XML_EmitSpecificLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun,
                                         int document, int adapter, int targetWrapper);
MORIX_EXPORT int XML_2_EmitSpecificLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun,
                                           int document, int adapter, int targetWrapper);

/* One LUN element with its persistent name; written only when device,
 * target and LUN are all given. */
MORIX_EXPORT void XML_EmitOnlyThisLunUdevInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun);

/* As XML_EmitLunInfo, with the persistent-name element. */
MORIX_EXPORT int XML_EmitUdevLunInfo(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun, int document,
                                     int adapter, int targetWrapper);

#ifdef __cplusplus
}
#endif

#endif
