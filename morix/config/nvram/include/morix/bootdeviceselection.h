/* The process-wide boot configuration mode: which view of a port's boot
 * settings (legacy BIOS, UEFI of FCP disks, UEFI of FC-NVMe disks) the
 * screens, the boot-list updates and the reports take. */
#ifndef MORIX_BOOTDEVICESELECTION_H
#define MORIX_BOOTDEVICESELECTION_H

#include "morix/morix_types.h"

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif
