/* The factory single-region update: one flash region of one adapter port
 * written from an image file (the firmware regions) or rewritten with what
 * it holds now (boot code re-fitted to the adapter, every other region as
 * it is). */
#ifndef MORIX_FACTORYREGION_H
#define MORIX_FACTORYREGION_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `region` (an SDM_OPT_ROM_REGION_* code) of the port's adapter. A
 * tool status: 0 written, 201 written without the adapter being reset; 8 no
 * device; -1 or -17 the file could not be read; 27 FCoE firmware file above
 * 0x80000 bytes; 30 a firmware file the header check refuses or larger than
 * its region; 36 the region is not in the layout or cannot be read; 37 the
 * layout cannot be read; 115 no memory; 525 the flash-update session could
 * not be opened; 34, 458 to 465, 900 a failed check or write. */
MORIX_EXPORT uint32_t FABWERKFlashRegionUpdate(SDMDevice *device, const char *fileName, uint32_t region);

#ifdef __cplusplus
}
#endif

#endif
