/* The factory commands of the converged adapters' iSCSI areas: the factory
 * defaults or parameters from a data file on one port or on every matching
 * adapter, the firmware control block rebuilt from the factory defaults,
 * and the iSCSI driver-use region (0x6E) erased. Family codes: 2 K4X (chip
 * types 16-18), 3 Wenna (21, 24), 6 Drusa (26); the subsystem device id
 * filter 0xFFFF takes every adapter. Each adapter is handled once, through
 * the port the flash update status check chooses. The commands' own
 * messages go to the console only. */
#ifndef MORIX_ISCSIFACTORY_H
#define MORIX_ISCSIFACTORY_H

#include "morix/iscsiupdates.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* A walk in which an update failed on some port, or that was given a family
 * code no walk serves. */
#define ISCSI_FACTORY_WALK_FAILED 360u
/* An erase walk in which some port failed. */
#define ISCSI_ERASE_WALK_FAILED 144u

/* One port by family code, after the file check (1 cannot be opened, 13
 * corrupted): the preset (1900 factory defaults, 1901 parameters) for no
 * port, a virtual port or an unknown family; else the family command's
 * status. */
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                         uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                    uint32_t family);
/* One port of the family: the preset for no port, a virtual port, another
 * family code or chip type; else the update's status. The Drusa commands
 * run the Wenna-family updates. */
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort(SDMDevice *device, const char *file,
                                                                            uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                              uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                              uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToK4XHBAPort(SDMDevice *device, const char *file,
                                                                       uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                         uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                         uint32_t family);

/* Every adapter of the family that the filter lets through: 8 without
 * adapters; 1 or 13 from the file check; 360 when a port failed or the
 * family code is unknown; else the last port's status, 0 when none ran. */
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(const char *file, uint32_t family,
                                                                         uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToAllHBAs(const char *file, uint32_t family,
                                                                    uint32_t ssdidFilter);
/* The family's walk, with its own file check. */
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllK4XHBAs(const char *file, uint32_t family,
                                                                            uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllWennaHBAs(const char *file, uint32_t family,
                                                                              uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllDrusaHBAs(const char *file, uint32_t family,
                                                                              uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs(const char *file, uint32_t family,
                                                                       uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToAllWennaHBAs(const char *file, uint32_t family,
                                                                         uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateiSCSIParametersFromFileToAllDrusaHBAs(const char *file, uint32_t family,
                                                                         uint32_t ssdidFilter);

/* The control block of a Wenna-family port (family 3) rebuilt from its
 * factory defaults: 1902 for no port, a virtual port, another family or
 * chip type; else the rebuild's status. */
MORIX_EXPORT uint32_t FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion(SDMDevice *device, uint32_t family);

/* Region 0x6E of a K4X-family port (chip types 16-18) set to 0xFF, then a
 * 5-second wait: 0 erased; 201 erased, not yet activated; 1901 no device;
 * 121 chip type; 286 virtual port; 115 no memory; else the region layer's
 * status or the write's answer. */
MORIX_EXPORT uint32_t EraseiSCSIDriverUseRegion(SDMDevice *device);
/* One K4X port (family 2): 1901 for no port, a virtual port, another family
 * or chip type; else the erase's status. */
MORIX_EXPORT uint32_t FABWERKEraseiSCSIDriverRegionK4XHBAPort(SDMDevice *device, uint32_t family);
MORIX_EXPORT uint32_t FABWERKEraseiSCSIDriverRegionHBAPort(SDMDevice *device, uint32_t family);
/* Every K4X adapter the filter lets through: 8 without adapters, for
 * another family or when no port was erased; 144 when a port failed; else
 * the last port's status. */
MORIX_EXPORT uint32_t FABWERKEraseiSCSIDriverRegionAllK4XHBAs(uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKEraseiSCSIDriverRegionAllHBAs(uint32_t family, uint32_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif
