/* The flash jump table ("FC Preload table jump area") of the FC adapters of
 * chip types 21, 24, 25 and 27, written from a data file: to one adapter,
 * and by the factory commands to one port or to every matching port. Each
 * command reports one message (printed, or in XML mode emitted as the
 * command's status report). */
#ifndef MORIX_FLASHJUMPTABLE_H
#define MORIX_FLASHJUMPTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The region of the jump table: 0xA5 on chip types 21, 24 and 27, 0xCE on 25. */
#define FJT_REGION 0xA5u
#define FJT_REGION_CHIP25 0xCEu

/* Statuses besides the template engine's (morix/fwtableutils.h). */
#define FJT_CHIP_REFUSED 121u
#define FJT_VIRTUAL_PORT 286u
/* The region write failed, or a factory port is not eligible. */
#define FJT_WRITE_FAILED 1806u
/* A factory run over every port in which at least one update failed. */
#define FJT_SOME_PORTS_FAILED 360u

/* Writes the jump table built from `fileName` over the adapter's region:
 * 8 no device, 286 virtual port, 121 chip type without a jump table, 1 or
 * 13 the file cannot be opened or is empty, the region layer's status, 115,
 * the builder's status (updateFlashJumpTableBuffer), 0 written (also when
 * the driver kept the adapter from resetting), 1806 the write failed. */
MORIX_EXPORT uint32_t UpdateAdapterFlashJumpTableFromFile(SDMDevice *device, const char *fileName);

/* The factory update of one port: 1806 for no device or a port that is
 * virtual or whose chip type the family code does not select (3: 21 and
 * 24; 7: 25; 9: 27), else the update's status. */
MORIX_EXPORT uint32_t FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                         uint32_t family);

/* The factory update of every non-virtual port the family code selects,
 * whose subsystem device id is `subsystemDeviceId` (0xFFFF: any) and whose
 * flash may be written: 8 no adapters, 1 or 13 the file, 360 when any
 * update failed, else the last update's status (0 also when none ran). */
MORIX_EXPORT uint32_t FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs(const char *fileName, uint32_t family,
                                                                         uint16_t subsystemDeviceId);

#ifdef __cplusplus
}
#endif

#endif
