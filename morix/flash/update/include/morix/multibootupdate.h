/* The region update of the FC multiboot adapters: an image file written by
 * the regions of the adapter's flash layout. */
#ifndef MORIX_MULTIBOOTUPDATE_H
#define MORIX_MULTIBOOTUPDATE_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the image file by the layout's regions, as the request's region
 * says; a tool status. */
MORIX_EXPORT uint32_t OptionROMRegionUpdate(SDMDevice *device, const char *fileName);

/* The same update as one write of the request's region. */
MORIX_EXPORT uint32_t doOptionROMUpdate(SDMDevice *device, const char *fileName);

#ifdef __cplusplus
}
#endif

#endif
