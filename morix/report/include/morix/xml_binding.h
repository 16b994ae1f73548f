/* XML reports of how a port binds and masks its targets and how it boots
 * from the SAN: persistent bindings, the driver's binding features, the
 * selective-LUN state, and the BIOS, UEFI and FC-NVMe boot settings. */
#ifndef MORIX_XML_BINDING_H
#define MORIX_XML_BINDING_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/bkfoapi.h"
#include "morix/driverparameters.h"
#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bindings of one adapter, or of every adapter of the tool device list
 * when device is null; `document` makes it a complete document. 0. */
MORIX_EXPORT int XML_EmitTargetPersistBinding(SDMDevice *device, int document, int adapter);
MORIX_EXPORT int XML_2_EmitTargetPersistBinding(SDMDevice *device, int document, int adapter);
/* One adapter's bindings from its binding list (rebuilt and freed here).
 * Without device the first format writes nothing, the second a complete
 * "Adapter not found!" document. */
MORIX_EXPORT void XML_EmitJustOneHBATargetPersistBinding(SDMDevice *device, int adapter);
MORIX_EXPORT void XML_2_EmitJustOneHBATargetPersistBinding(SDMDevice *device, int adapter);
/* One adapter's bindings straight from the driver's persistent target data
 * (second-format wrappers). */
MORIX_EXPORT void XML_3_EmitJustOneHBATargetPersistBinding(SDMDevice *device, int adapter);

/* The driver's binding features from a feature query result (the address
 * the query returns): 0; 8 without device; 101 without list (a null address
 * or head). */
MORIX_EXPORT int XML_EmitHBAFeatureList(SDMDevice *device, GetFeatureResultList **list, int document, int adapter);
MORIX_EXPORT int XML_2_EmitHBAFeatureList(SDMDevice *device, GetFeatureResultList **list, int document, int adapter);

/* The selective-LUN state: of one target, of every target of an adapter, or
 * of every adapter (device and target null). A target without device is
 * refused with "Invalid Target/Device Combination". */
MORIX_EXPORT void XML_EmitSelectiveLuns(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                        int targetWrapper);
MORIX_EXPORT void XML_2_EmitSelectiveLuns(SDMDevice *device, SDMTarget *target, int document, int adapter,
                                          int targetWrapper);
/* The LUN lines of one target from the driver's persistent LUN data: the
 * enabled LUNs (first format) or every LUN with its state (second). */
MORIX_EXPORT void XML_EmitSelectiveLunsThisOneTarget(SDMDevice *device, SDMTarget *target);
MORIX_EXPORT void XML_2_EmitSelectiveLunsThisOneTarget(SDMDevice *device, SDMTarget *target, int targetWrapper);

/* One LUN of one target enabled or disabled; `entry` is the target's entry
 * of the failover LUN data. */
MORIX_EXPORT void XML_EmitSelectiveSingleLunInfo(SDMDevice *device, SDMTarget *target, const TGT_LUN_DATA_ENTRY *entry,
                                                 uint16_t lun, int document, int adapter, int targetWrapper,
                                                 int status);
MORIX_EXPORT void XML_2_EmitSelectiveSingleLunInfo(SDMDevice *device, SDMTarget *target,
                                                   const TGT_LUN_DATA_ENTRY *entry, uint16_t lun, int document,
                                                   int adapter, int targetWrapper, int status);
MORIX_EXPORT void XML_EmitUnSelectiveSingleLunInfo(SDMDevice *device, SDMTarget *target,
                                                   const TGT_LUN_DATA_ENTRY *entry, uint16_t lun, int document,
                                                   int adapter, int targetWrapper, int status);
MORIX_EXPORT void XML_2_EmitUnSelectiveSingleLunInfo(SDMDevice *device, SDMTarget *target,
                                                     const TGT_LUN_DATA_ENTRY *entry, uint16_t lun, int document,
                                                     int adapter, int targetWrapper, int status);

/* The BIOS boot settings of the record (filled from the port's NVRAM);
 * `unused` is not read. No status footer. */
MORIX_EXPORT void XML_PrintBootDeviceInfo(SDMDevice *device, const HBAParamsInfo *record, int unused, int document,
                                          int adapter);
MORIX_EXPORT void XML_2_PrintBootDeviceInfo(SDMDevice *device, const HBAParamsInfo *record, int unused, int document,
                                            int adapter);
/* The fixed "Unsupported" boot report; with `status` a status footer of 0
 * carrying the caller's text. */
MORIX_EXPORT void XML_PrintBootDeviceUnsupport(SDMDevice *device, int document, int adapter, const char *message,
                                               int status);
MORIX_EXPORT void XML_2_PrintBootDeviceUnsupport(SDMDevice *device, int document, int adapter, const char *message,
                                                 int status);
/* The UEFI boot parameters and drive mapping when the boot configuration
 * mode has the UEFI view (same lines in both formats): 0; 8 without device. */
MORIX_EXPORT int XML_PrintBootFromSANParametersAndDriveMapping(SDMDevice *device, const HBAParamsInfo *record,
                                                               int document, int adapter);
/* The FC-NVMe boot settings and drive mapping when the mode has the NVMe
 * view (same lines in both formats): the status of the boot block read
 * (0 when the view is off); 8 without device. */
MORIX_EXPORT int XML_PrintNVMeBootFromSANParametersAndDriveMapping(SDMDevice *device, const HBAParamsInfo *record,
                                                                   int document, int adapter);

#ifdef __cplusplus
}
#endif

#endif
