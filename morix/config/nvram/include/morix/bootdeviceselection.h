/* The process-wide boot configuration mode: which view of a port's boot
 * settings (legacy BIOS, UEFI of FCP disks, UEFI of FC-NVMe disks) the
 * screens, the boot-list updates and the reports take. */
#ifndef MORIX_BOOTDEVICESELECTION_H
#define MORIX_BOOTDEVICESELECTION_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mode bits. Legacy BIOS stands alone; UEFI and NVMe combine. */
#define BFS_MODE_BIOS 0x01u
#define BFS_MODE_UEFI 0x02u
#define BFS_MODE_NVME 0x04u

/* 1 (legacy BIOS) at load; changed only by SetBfsConfigMode. */
MORIX_EXPORT extern uint8_t g_BootConfigMode;

MORIX_EXPORT uint8_t GetBfsConfigMode(void);
/* Only the low byte counts: 1 selects legacy BIOS alone; 2 or 4 is added to
 * the UEFI views (replacing legacy BIOS); anything else changes nothing. */
MORIX_EXPORT void SetBfsConfigMode(uint32_t mode);

/* Result of a copy other than 0 (initial) or 1 (current): nothing read. */
#define BOOT_INFO_BAD_COPY 0x20000064u
#define BOOT_INFO_NOT_SUPPORTED 7u
#define BOOT_INFO_NOT_READABLE 90u

/* Reads the port's NVRAM (copy 0 into the initial image, 1 into the current
 * one) and fills the record's boot part from the chosen copy, whether or
 * not the read succeeded. BootNodeName is the node name of the discovered
 * target whose port name is BootPortName (zeros when none). Returns 8 for
 * no device, 0x20000064 for another copy, else the read's status. */
MORIX_EXPORT uint32_t GetBootDeviceInfo(SDMDevice *device, HBAParamsInfo *record, uint32_t copy);
/* Writes the record's boot part into a copy of the port's current NVRAM
 * image and commits it (identity carried over, reloaded). Once the adapter
 * holds the new image DeviceCurrentNVRAM does too; after a failure it is as
 * it was. Returns 8 for no device, else the commit's status. */
MORIX_EXPORT uint32_t SetBootDeviceInfo(SDMDevice *device, const HBAParamsInfo *record);
/* Applies the command line's pending boot parameters to the port, commits
 * them, re-reads the NVRAM and reports the outcome (console, or the XML
 * status footer). Returns 0, 8, UpdateUserNVRAMConfig's code, or the
 * commit's or the re-read's status. */
MORIX_EXPORT uint32_t SetSelectableBootOption(SDMDevice *device);
/* The record's boot part to the debug log; nothing for no device. */
MORIX_EXPORT void PrintStructBootParamsInfo(SDMDevice *device, const HBAParamsInfo *record);
/* GetBootDeviceInfo with the current copy on supported adapters: 0, 7 not
 * supported, 8 no device, 90 the read failed. */
MORIX_EXPORT uint32_t GetAdapterBootDeviceInfo(SDMDevice *device, HBAParamsInfo *record);
/* 1 when the port is configured to boot from SAN, else 0 (every failure
 * too). The second argument is not used. */
MORIX_EXPORT uint32_t GetFCBootConfigInfo(SDMDevice *device, uint32_t ignored);
/* 1 when any physical port of the port's adapter boots from SAN (FC, or
 * iSCSI on chip type 17); 0 with the force option set, for no device, or
 * when none does. The second argument is not used. */
MORIX_EXPORT uint32_t IsConfigureToBootFromSAN(SDMDevice *device, uint32_t ignored);

#ifdef __cplusplus
}
#endif

#endif
