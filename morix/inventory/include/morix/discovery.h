/* Discovery of the core device list: one record per FC port that the FC
 * library offers, with its targets (discovered-target table, port database,
 * persistent failover data), their LUNs over SCSI, identity data, failover
 * merges and secure-port entries. */
#ifndef MORIX_DISCOVERY_H
#define MORIX_DISCOVERY_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_api.h"
#include "bksdm/sd_ct.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adapter discovery and device records. */

/* Probes instances 0 to 4095 and adds a record for each port that opens;
 * with target/LUN discovery on, then fills the LUNs' OS device names. The
 * core list is not emptied first. Returns 0. */
MORIX_EXPORT int CoreInitializeDevices(void);
/* Builds one record of an opened port and adds it to the core list (a
 * duplicate is deleted, which closes its handle). */
MORIX_EXPORT void CreateNewSDMDevice(int handle, uint32_t instance);
/* Rebuilds the core list, keeps each port's status bits 0x1001 and raises
 * one host alarm of `alarmKind`; returns 0. */
MORIX_EXPORT int CoreReinitializeDevices(uint32_t alarmKind);
/* No operation; 0. */
MORIX_EXPORT int CheckAndAddNewTargets(SDMDevice *device);

/* Port database and target summary. */

MORIX_EXPORT int RetrieveTargetSummaryForDevice(SDMDevice *device);
MORIX_EXPORT int RetrievePortSummaryForDevice(SDMDevice *device);
MORIX_EXPORT int RetrieveTargetPersistForDevice(SDMDevice *device);
/* Feature 4 ("Bind by WWPN") of the adapter's feature list: 1 by port name,
 * 0 by port id; left as it was when the list has no such entry. */
MORIX_EXPORT SDStatusCode isBindByPortName(SDMDevice *device, uint32_t *bindByPortName);
/* The first target matching by names (binding by port name, or when the
 * mode cannot be read) or by 3-byte port id; null when none. */
MORIX_EXPORT SDMTarget *FindTargetByWWNNAndWWPNOrPortIdInTargetList(SDMDevice *device, const uint8_t *nodeName,
                                                                    const uint8_t *portName, const uint8_t *portId);

/* LUN discovery over SCSI. */

MORIX_EXPORT int CheckTargetReady(SDMDevice *device, SDMTarget *target);
MORIX_EXPORT int CheckLunReady(SDMDevice *device, SDMTarget *target, uint16_t lun, uint32_t *passivePath);
MORIX_EXPORT int RetrieveLunsForTarget(SDMDevice *device, SDMTarget *target);
/* READ CAPACITY(16) through the SCSI pass-through. */
MORIX_EXPORT SDStatusCode SDSendScsiReadCapacityLargeCmdFC(int handle, DESTINATIONADDRESS *address, void *response,
                                                           uint32_t responseSize, void *sense, uint32_t senseSize);

/* Target and LUN identity data. */

MORIX_EXPORT int RetrieveWWULunNumberForLun(SDMDevice *device, SDMTarget *target, SDMLun *lun);
MORIX_EXPORT int RetrieveSerialNumberForTarget(SDMDevice *device, SDMTarget *target, SDMLun *lun);
MORIX_EXPORT const char *GetSCSIPeripheralType(int type);
MORIX_EXPORT int UpdateTargetWithOEMParameters(SDMDevice *device, SDMTarget *target);
/* The FC library's OS device name of a LUN into `name` (256 bytes); -1
 * when the name left is shorter than 8 characters. */
MORIX_EXPORT int GetSingleTargetsOSMapping(SDMDevice *device, SDMTarget *target, uint16_t lun, char *name);

/* Failover data of targets. */

MORIX_EXPORT int RetrieveLunDataForTargets(SDMDevice *device);
MORIX_EXPORT int RetrieveTargetDataForTargets(SDMDevice *device);
MORIX_EXPORT int RetrievePathInfoForTargets(SDMDevice *device);

/* NPIV target queries and LUN OS device names. */

MORIX_EXPORT int QueryNPIVTargetInformation(SDMDevice *device, SDMTarget *target);
MORIX_EXPORT int QueryLunsForNPIVTarget(SDMDevice *device, SDMTarget *target);
MORIX_EXPORT int CoreUpdateLunOSDeviceName(void);
MORIX_EXPORT SDMTarget *FindFCPTargetByWWNNAndWWPNInTargetList(SDMDevice *device, const uint8_t *nodeName,
                                                               const uint8_t *portName);
MORIX_EXPORT SDMTarget *FindNVMeTargetByWWNNAndWWPNInTargetList(SDMDevice *device, const uint8_t *nodeName,
                                                                const uint8_t *portName);
MORIX_EXPORT void s_strcat(char *destination, const char *source);
MORIX_EXPORT void s_strncat(char *destination, const char *source, uint32_t count);

/* Secure port information (chip type 27). */

/* A complete secure-port list in *portInfo (free with CoreFree); 0, or -1. */
MORIX_EXPORT int CoreGetSecurePortInfo(SDMDevice *device, SECUREPORTINFO **portInfo);
MORIX_EXPORT void CorePrintSecurePortInfo(const SECUREPORTINFO *portInfo);
MORIX_EXPORT int RetrieveSecureInfoForTargets(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
