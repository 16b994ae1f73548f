/* The all-information report: for one adapter port or every port of the
 * tool device list, the general information and then the views of nearly
 * every engine area in a fixed order (flash components, VPD, HBA
 * parameters, driver settings, targets and LUNs, persistent binding,
 * selective LUNs, boot devices, transceiver, converged-adapter data,
 * congestion settings), framed by time stamps; and the report of the FCoE
 * engine of the first converged adapters.
 *
 * Every line goes to the console print sink; in XML mode the three display
 * commands hand the report to XML_EmitAllInfo instead. The views run their
 * queries and refresh the records they show whatever the sink does with
 * the text. */
#ifndef MORIX_ALLINFORMATION_H
#define MORIX_ALLINFORMATION_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host information, the adapter list and the report of the port, or of
 * every port but the FCoE functions when `device` is null (in menu mode each
 * followed by the Enter prompt). An FCoE function given alone is skipped. */
MORIX_EXPORT void AllInfo(SDMDevice *device);
/* The report of one port; "Adapter not found!" alone for a null device.
 * A port whose driver is not of the ioctl, ".k"/"-k" and VMware kind gets
 * its persistent bindings, driver settings and selective LUNs shown, and
 * each of its targets' TargetBindingState set (0 bound, 1 not bound). */
MORIX_EXPORT void AllInfoForThisOneDevice(SDMDevice *device);
/* The report of every port: 0, or 8 when the tool device list is empty. */
MORIX_EXPORT int DisplayAllInformation(void);
/* The report of one port by port name (8 bytes) or by instance, FCoE
 * functions included in text mode: 0, or 8 when no port matches. */
MORIX_EXPORT int DisplayAllInformationByDevWWPN(const uint8_t *portName);
MORIX_EXPORT int DisplayAllInformationByDevNum(uint32_t instance);
/* The FCoE engine report of one converged port: general information,
 * parameters and network interface statistics of engine ports 0 and 1, and
 * the logs 8 and 9; "Adapter not found!" alone for a null device. */
MORIX_EXPORT void AllInfoForThisFCoEDevice(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
