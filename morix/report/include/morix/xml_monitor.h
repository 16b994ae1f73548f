/* XML reports of an adapter port's monitored state: temperature sample, PCI
 * location, serdes parameters, and the SAN congestion state of a port and of
 * one of its targets. They write the same lines in both report formats,
 * under the current format's frame. */
#ifndef MORIX_XML_MONITOR_H
#define MORIX_XML_MONITOR_H

#include "morix/morix_types.h"

#include "morix/hba.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The port's Statistics element with the temperature sample (or, without a
 * sample, closed bare). withHeader makes a complete document, withHBA wraps
 * it in the adapter wrapper. The sample's result code; -1 without a sample;
 * 8 for no device. */
MORIX_EXPORT int XML_EmitHBAThermalTempInfo(const SDMDevice *device, const OnChipTemperatureRecord *sample,
                                            int withHeader, int withHBA);
/* The adapter's PCI bus, device and function numbers from a fresh chip
 * property (the record's copy when that read fails). 0; 8 for no device. */
MORIX_EXPORT int XML_EmitHbaPCIFunction(const SDMDevice *device, int withHeader, int withHBA);
/* One document with the PCI function of every device of the tool list:
 * the last non-zero result, else 0; 8 when the list is empty. */
MORIX_EXPORT int XML_EmitAllAdaptersPCIFunction(void);
/* A complete document with the port's serdes parameters: 0; 700 when they
 * cannot be read; 8 for no device. */
MORIX_EXPORT int XML_EmitReadAdaptersSerdesParams(const SDMDevice *device);
/* Refreshes the record's port property and writes its Congestion element;
 * withHeader makes a complete document, withHBA wraps it in the adapter
 * wrapper, withStatus adds the status footer. 0; 8 for no device (nothing
 * written). */
MORIX_EXPORT int XML_EmitSANCongestionHbaPortInfo(SDMDevice *device, int withHeader, int withHBA, int withStatus);
/* The target's identity and congestion state inside the target wrapper.
 * The device is asked which congestion interface its driver has; `unused`
 * has no effect. Returns 0. */
MORIX_EXPORT int XML_EmitSANCongestionTargetInfo(const SDMDevice *device, const SDMTarget *target, int unused);

#ifdef __cplusplus
}
#endif

#endif
