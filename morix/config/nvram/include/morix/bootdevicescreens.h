/* The command-line engine's boot screens: a port's boot settings and boot
 * drives in the legacy BIOS view, the UEFI view of FCP disks and the UEFI
 * view of FC-NVMe disks, as console text or, with the XML output switch,
 * through the boot report emitters. Which view a screen shows follows the
 * process-wide boot configuration mode and the adapter's boot images. */
#ifndef MORIX_BOOTDEVICESCREENS_H
#define MORIX_BOOTDEVICESCREENS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses besides 0, 7 (not supported), 8 (no device, a mode the screen
 * does not show, no memory for the NVMe block) and the NVRAM read's. */
#define BOOT_SCREEN_NOT_READABLE 90u
#define BOOT_SCREEN_NO_BIOS 99u

/* Every port of the tool list: virtual ports and FCoE functions are named
 * and passed over, the others show their boot settings and drives. The
 * status of the last settings read (0 when none was made). */
MORIX_EXPORT uint32_t ViewAllAdaptersAllBootDevices(void);
/* One port's boot settings and drives: 0, 7, 8, 99 or the read's status. */
MORIX_EXPORT uint32_t ViewSingleAdapterBootDevices(SDMDevice *device);
/* The legacy BIOS boot parameters: 0, 8, 99, or the read's status. */
MORIX_EXPORT uint32_t DisplayAdapterBiosBootParams(SDMDevice *device);
/* The FCP boot drive table: 0, 8, 99, or the read's status. */
MORIX_EXPORT uint32_t DisplayFCPBootDriveMapping(SDMDevice *device);
/* The UEFI settings and the FCP or the FC-NVMe drive table: 0, 7, 8, 88,
 * or the read's status. */
MORIX_EXPORT uint32_t DisplayAdapterBfsParameters(SDMDevice *device);
/* As DisplayAdapterBfsParameters with the XML forms; an adapter without an
 * EFI driver or NVMe boot is told so with 0; 90 when the settings cannot be
 * read. */
MORIX_EXPORT uint32_t DisplayAdapterUEFIBootSettings(SDMDevice *device);
/* The UEFI FCP settings and drives; 8 outside the UEFI view. */
MORIX_EXPORT uint32_t DisplayAdapterFCPBootSettings(SDMDevice *device);
/* The port's FC-NVMe boot drives from its boot parameters block: 0, 7 on
 * chip types 24 and below, 8, 88 when no valid block is stored, or the
 * block read's status. */
MORIX_EXPORT uint32_t DisplayNvmeBootDriveMapping(SDMDevice *device);
/* The settings block of the record: 0, 8, or 99 in the legacy BIOS view
 * without a BIOS image. */
MORIX_EXPORT uint32_t DisplayNVRAMBootSettings(SDMDevice *device, const HBAParamsInfo *record);
/* The settings heading and the drive table of the record: 0, 99, or 8 (no
 * device, or a view other than legacy BIOS and UEFI FCP alone). */
MORIX_EXPORT uint32_t DisplayNVRAMBootDeviceEntries(SDMDevice *device, const HBAParamsInfo *record);
/* The drive table of the record, as text in either output mode. */
MORIX_EXPORT uint32_t PrintAdapterFCPBootDriveMapping(SDMDevice *device, const HBAParamsInfo *record);
/* The settings block and the drives the record names; `copy` is only
 * passed along. Nothing for no device. */
MORIX_EXPORT void PrintBootDeviceInfo(SDMDevice *device, const HBAParamsInfo *record, uint32_t copy);

#ifdef __cplusplus
}
#endif

#endif
