/* The inventory rebuild: tears the core and every per-feature list down,
 * rediscovers the adapters and rebuilds the tool device list and the
 * adapter-entry list; the adapter-entry build it runs; the re-read of a
 * port's node property after a flash update. */
#ifndef MORIX_REBUILD_H
#define MORIX_REBUILD_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/adapterlist.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the inventory is torn down and not yet rebuilt, else 0; a rebuild
 * started while it is 1 skips the teardown. */
MORIX_EXPORT extern int32_t g_ResourcesDeallocated;

/* Full rebuild: core list, tool device list, adapter-entry list and the LUN
 * change baselines; 0. */
MORIX_EXPORT int TUVOReinitializeDevices(void);
/* The tool list and the adapter-entry list from the core list, and the
 * virtual SANs when "node.hba.virtual.vf.enable" is set; 0. */
MORIX_EXPORT int BuildTUVODevices(void);
/* A new chain of copies of `first`'s chain sorted by adapter serial number
 * (equal serials keep their order); rebuilds g_AdapterList from it. Null
 * when memory runs short. */
MORIX_EXPORT SDMDevice *BuildTUVODeviceList(SDMDevice *first);
/* Frees the tool list, the adapter entries and every per-feature list; a
 * nonzero flag also frees the user's virtual-port options. The core list
 * stays. */
MORIX_EXPORT void FreeMyDeviceList(int32_t freeVportOptions);
/* Rebuilds the fabric topology when fabric scanning is on; 0. */
MORIX_EXPORT int TUVOUpdateCoreDevices(void);
/* Re-reads the device's node property and copies its versions into every
 * tool-list record of the same names (and the board's other port where
 * that applies): 0, 8 for no device, 9 when the read fails, or the result
 * of the other port's update. */
MORIX_EXPORT uint32_t UpdateHBADeviceNodeProperty(const SDMDevice *device);
/* Function 0 of the 0x1028/0x0170 pair takes the option-ROM and BIOS
 * firmware versions of function 1 on the same bus and device; 0, or 8 for
 * no device. */
MORIX_EXPORT uint32_t UpdateHBAVersionForOEM(SDMDevice *device);

/* The adapter-entry build. */

/* 1 once an entry was made for a converged adapter. */
MORIX_EXPORT extern int32_t bFoundFcoEDevice;
/* 1 once an FCoE-engine port got its FCoE-function twin. */
MORIX_EXPORT extern int32_t bHasOrvelDevice;

/* A chain of copies of the list's usable physical ports (and FCoE-function
 * twins) sorted by port name; adds first entries for them and their virtual
 * ports to g_AdapterList. Null for none or when memory runs short. */
MORIX_EXPORT SDMDevice *SortAdapterList(const SDMDeviceList *list);
/* A chain of copies of each record followed by copies of its virtual
 * ports (linked through Next only). Null for none or when memory runs
 * short. */
MORIX_EXPORT SDMDevice *AddVirtualPortsToAdapterList(SDMDevice *first);
/* Appends the final entry of every record of the chain to g_AdapterList,
 * supported or not by the adapter properties file; 0. */
MORIX_EXPORT int BuildAdapterEntryList(SDMDevice *first);
/* Fills `entry` from `device` (it refreshes the device's port property); 0,
 * or 8 for no device. `entry` must have null VPortWWPN slots. */
MORIX_EXPORT int CreateAdapterEntryFromSDMDevice(SDMDevice *device, AdapterListEntry *entry);
/* A port speed code (hex digits spelling Gb/s) as a number; an unknown code
 * is returned as it is. */
MORIX_EXPORT uint32_t ConvertPortSpeedToDecimal(uint32_t speed);

#ifdef __cplusplus
}
#endif

#endif
