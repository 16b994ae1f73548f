/* The command line's boot-device commands: apply the boot device list
 * (g_SDMBootDeviceList) to one port's boot entries in NVRAM, or in the NVMe
 * view to its FC-NVMe boot drives, and report the outcome on the console or
 * as the XML status footer. */
#ifndef MORIX_BOOTDEVICECOMMANDS_H
#define MORIX_BOOTDEVICECOMMANDS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/bootdevicelist.h"
#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_LIST_NOT_SUPPORTED 7u
#define BOOT_LIST_NO_DEVICE 8u
#define BOOT_LIST_UNKNOWN_RESULT 91u
#define BOOT_LIST_ALREADY_CONFIGURED 97u
#define BOOT_LIST_INVALID_LUN 118u
#define BOOT_LIST_VIRTUAL_PORT 286u
#define BOOT_LIST_NVME_IN_BIOS 321u

/* Comparison results of a list (or entry) with a port's boot settings. */
#define BOOT_LIST_ADD 0u
#define BOOT_LIST_DUPLICATE 1u
#define BOOT_LIST_MODIFY 2u
#define BOOT_LIST_NOTHING 3u

/* Compares the list's first FC entry numbered 0-7 with the record's slot of
 * that number: 0, 2 or 3. The device is not used. */
MORIX_EXPORT uint32_t SearchBootDeviceEntryList(SDMDevice *device, const HBAParamsInfo *record,
                                                const BootDeviceListEntry *list);
/* Changes the record's boot entries from the list's FC entries, checking
 * each named discovered target's LUN: 0, 8, 118 or 321 (failure text in
 * the calling thread's boot list message). Entries handled before a
 * failure stay changed in the record. */
MORIX_EXPORT uint32_t UpdateBootDeviceEntryList(SDMDevice *device, HBAParamsInfo *record,
                                                const BootDeviceListEntry *list);
/* The primary-entry-only forms: a comparison giving 0-3 and an update
 * giving 0, 8, 118 or 321. */
MORIX_EXPORT uint32_t SearchBootDeviceEntries(SDMDevice *device, const HBAParamsInfo *record,
                                              const BootDeviceListEntry *entry);
MORIX_EXPORT uint32_t UpdateBootDeviceEntries(SDMDevice *device, HBAParamsInfo *record,
                                              const BootDeviceListEntry *list);
/* Accepts every target and LUN: 0. */
MORIX_EXPORT uint32_t CheckBootTargetID(SDMDevice *device, const uint8_t *target, uint32_t lun);

/* The commands. Statuses: 0, 7, 8, 91, 97, 118, 286, 321, or the status
 * of the read, the write or the re-read of the port's settings. */
MORIX_EXPORT uint32_t SetAdapterBootDevices(SDMDevice *device);
MORIX_EXPORT uint32_t ClearBootDevices(SDMDevice *device);
MORIX_EXPORT uint32_t SetAutoBootDevices(SDMDevice *device);
MORIX_EXPORT uint32_t SetAdapterNVMeBootDevices(SDMDevice *device);
MORIX_EXPORT uint32_t ClearNVMeBootDevices(SDMDevice *device);

/* The calling thread's last boot list failure text (MsgStr; "" before any). */
MORIX_EXPORT const char *GetBootDeviceListMessage(void);

#ifdef __cplusplus
}
#endif

#endif
