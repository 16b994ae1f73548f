/* The XML all-information report: per adapter port the general
 * information, flash versions, VPD, HBA parameters, targets and LUNs,
 * bindings and selective LUNs, boot settings, driver features and
 * transceiver data, then the converged-adapter block (first format) or the
 * congestion block (second format). */
#ifndef MORIX_XML_ALLINFO_H
#define MORIX_XML_ALLINFO_H

#include "morix/morix_types.h"

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The report of one port, or of every port of the tool device list when
 * `device` is null; FCoE functions are left out. withHeader makes it a
 * whole document: main header and system information first, status 0 and
 * the root close last. */
MORIX_EXPORT void XML_EmitAllInfo(SDMDevice *device, int withHeader);
MORIX_EXPORT void XML_2_EmitAllInfo(SDMDevice *device, int withHeader);
/* The report of one port inside its short adapter wrapper; nothing for a
 * null device. The first format runs "stty echo" afterwards. */
MORIX_EXPORT void XML_EmitAllInfoForThisOneDevice(SDMDevice *device);
MORIX_EXPORT void XML_2_EmitAllInfoForThisOneDevice(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
