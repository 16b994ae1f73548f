/* The QoS update commands of the tool engine: the virtual-port QoS requests
 * of the command line (validated, applied and reported one by one) and the
 * virtual-fabric QoS levels; and the QoS update that follows a change of a
 * physical port's QoS. */
#ifndef MORIX_QOSUPDATE_H
#define MORIX_QOSUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The command line's request record (morix/vportqosrequests.h). */
struct _UservPortQoSParameters;

/* Checks one vPort QoS request for the command's device and turns a rate
 * request into a percentage request; *flag becomes 1 when the QoS type
 * changes or the percentage is raised. 0, 282 (not a vPort), 283 (no such
 * vPort), 291 (locked: the request's type and value are cleared), 377 (a
 * value that is not a number, out of range or of an unknown unit), 379 (QoS
 * not available for the vPort id) or the status of setting the type and
 * value in the QoS lists. */
MORIX_EXPORT uint32_t ValidateQoSvPortUpdateOptions(const SDMDevice *device, struct _UservPortQoSParameters *request,
                                                    uint32_t *flag);
/* Runs every vPort QoS request of the command line in order, reporting each
 * (console or XML), stops at a request whose result ends the command, frees
 * the request list and returns the status of the last request handled (0
 * when none). */
MORIX_EXPORT uint32_t UpdateVirtualPorts(const SDMDevice *device);
/* Sets the QoS level of every requested virtual fabric, reporting each;
 * stops with 410 at a fabric that does not exist; frees the request list and
 * returns the last result (0 when none). */
MORIX_EXPORT uint32_t UpdateVirtualFabrics(const SDMDevice *device);
/* The QoS update after a change of a physical port's QoS type; the adapter
 * takes QoS from its device build, so there is nothing to pass on: 0. */
MORIX_EXPORT uint32_t UpdateQoSForVPortsPerHBA(const SDMDevice *device, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif
