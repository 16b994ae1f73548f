/* A flash table region named by the caller, written from a data file: to
 * one adapter port (the image builder chosen by chip type) or to every
 * eligible port of the device list (the template builder). The region that
 * was read is written, in place, with the adapter's reset allowed; no copy
 * is switched. Each command builds its message (printed, or in XML mode its
 * status report). */
#ifndef MORIX_REGIONUPDATE_H
#define MORIX_REGIONUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define REGION_UPDATE_NOT_SUPPORTED 7u
#define REGION_UPDATE_CHIP_REFUSED 121u
#define REGION_UPDATE_VIRTUAL_PORT 286u
/* Written, but the driver kept the adapter from resetting. */
#define REGION_UPDATE_WRITTEN_RESET_DISABLED 201u
/* The one-port write failed. */
#define REGION_UPDATE_WRITE_FAILED 34u
/* The all-port writes that failed: the preload table, any other table. */
#define REGION_UPDATE_PRELOAD_WRITE_FAILED 350u
#define REGION_UPDATE_TABLE_WRITE_FAILED 360u

/* One port: 8 no device, 286 virtual port, 121 a chip type without an image
 * builder (only 12, 15, 21, 24, 25 and 27 have one), 7 not supported, 1 or
 * 13 the file cannot be opened or is empty, the region layer's status, 115,
 * the builder's status, 0 written, 201 written with the reset refused, 34
 * the write failed or, for 0xBA and 0x10B (read and written under the
 * library lock), the lock could not be had. Chip types 12 and 15 build with the template builder,
 * 21, 24, 25 and 27 with the combined FC board config builder; on chip type
 * 15 the preload table keeps the adapter's bytes 148-163 (its checksum made
 * anew). */
MORIX_EXPORT uint32_t UpdateSpecificFlashRegionFromFile(SDMDevice *device, uint32_t region, const char *fileName);

/* Every eligible port (chip type 12, 15, 21, 24, 25 or 27, not virtual, a
 * port that updates its adapter's flash; region 0x13, 0x2B or 0x41) through
 * the template builder: 8 no adapters, 1 or 13 the file cannot be opened or
 * is empty, 115 an image could not be allocated (the loop stops), else the
 * first failure of a port (later ports still run), or the status of the last
 * port written. A driver answer 0x20000100 stays a port's status here ... */
MORIX_EXPORT uint32_t UpdateFirmwareTableFromFileToAllAdapters(uint32_t region, const char *fileName);
/* ... and becomes 201 here. */
MORIX_EXPORT uint32_t UpdateAllHBAsWithSpecificFlashRegionFromFile(uint32_t region, const char *fileName);

#ifdef __cplusplus
}
#endif

#endif
