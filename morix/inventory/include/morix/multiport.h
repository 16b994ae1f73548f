/* Multi-port boards: the ports of a board (all sharing the adapter serial
 * number), a sibling port, and which port of a board carries a flash update
 * written to all adapters. */
#ifndef MORIX_MULTIPORT_H
#define MORIX_MULTIPORT_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_types.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flash-update status of a port (CheckAdapterFlashUpdateStatus). */
#define FLASH_UPDATE_THIS_PORT 1       /* the board's first or only port */
#define FLASH_UPDATE_LEFT_TO_SIBLING 2 /* port 2, or the one-chip board's other port */
#define FLASH_UPDATE_OWN_ODD_PORT 3    /* an odd port above 1, per-port flag set */
#define FLASH_UPDATE_OTHER_EVEN_PORT 4 /* an even port other than 2 */
#define FLASH_UPDATE_IA64_HOST 5       /* chip types 0 to 7 on an IA64 host: refused */
#define FLASH_UPDATE_UNSUPPORTED 6     /* refused */
#define FLASH_UPDATE_FCOE_FUNCTION 7   /* refused */
#define FLASH_UPDATE_PORT2_PER_PORT 8  /* port 2, per-port flag set */
#define FLASH_UPDATE_EVEN_PER_PORT 9   /* an even port other than 2, per-port flag set */
#define FLASH_UPDATE_ODD_PORT 10       /* an odd port above 1, per-port flag clear */

/* 1 when another port of the tool device list has this port's adapter
 * serial number (any case), else 0. */
MORIX_EXPORT uint32_t QueryHBAType(const SDMDevice *device);
/* The chip property's ChipType word (the chip revision); 0 for null. */
MORIX_EXPORT uint16_t GetAdapterChipRevision(const SDMDevice *device);
/* The record's PortNumber after a fresh chip-property read that is only
 * logged when it fails; 0 for null. */
MORIX_EXPORT uint32_t GetAdapterPciPhysicalPortNumber(const SDMDevice *device);
/* The physical ports of the tool device list with this port's adapter serial
 * number (any case); 0 for null. */
MORIX_EXPORT uint32_t GetNumberOfPortsOnThisHBA(const SDMDevice *device);
/* Ports of the tool device list with this port's SSVID and SSDID, the count
 * starting again after 3; 0 for null. */
MORIX_EXPORT uint32_t GetNumberOfPortsOEMHBA(const SDMDevice *device);
/* The port's index (0 or 1) among the ports of boards with its SSVID and
 * SSDID in the tool device list; -1 when none has them; 0 for null. */
MORIX_EXPORT int32_t GetPortIndexOEM(const SDMDevice *device);
/* Another port of the board in the core list: the same serial number, another
 * instance and neither name of the port; null when none. */
MORIX_EXPORT SDMDevice *FindAdapterPortMultiPortHBA(const SDMDevice *device);
/* Copies the firmware, option-ROM and flash version fields of `nodeProperty`
 * into the board's other ports of the tool device list; 0 when a port was
 * updated, else 8. */
MORIX_EXPORT uint32_t UpdateOtherPortDeviceNodeProperty(const SDMDevice *device,
                                                        const DEVICENODEPROPERTY *nodeProperty);
/* The port's flash-update status (FLASH_UPDATE_*); `perPortFlag` non-zero
 * lets ports above 1 carry updates of their own. */
MORIX_EXPORT uint32_t CheckAdapterFlashUpdateStatus(const SDMDevice *device, uint32_t perPortFlag);
/* The port choice of CheckAdapterFlashUpdateStatus, without its support,
 * FCoE and excluded-chip tests. */
MORIX_EXPORT uint32_t CheckPortUpdateOption(const SDMDevice *device, uint32_t perPortFlag);

#ifdef __cplusplus
}
#endif

#endif
