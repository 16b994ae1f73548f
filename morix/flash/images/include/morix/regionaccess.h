/* Reads of whole flash regions through the adapter's region layout, retried
 * while the adapter resets, under the OS layer's critical section (which the
 * caller must not hold). */
#ifndef MORIX_REGIONACCESS_H
#define MORIX_REGIONACCESS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the region reads (besides 0, 8 no device and 115 no memory). */
#define REGION_READ_FAILED 36u       /* unreadable, not found by a data read, or too large for the buffer */
#define REGION_NOT_IN_LAYOUT 37u     /* size query: code not listed; data read: no regions at all */
#define REGION_LAYOUT_UNREADABLE 38u

/* The region's size in `*size` (0 at entry), after one test read of the
 * whole region. A layout without regions gives 0 with size 0. */
MORIX_EXPORT uint32_t GetOptionROMRegionSize(const SDMDevice *device, uint32_t region, uint32_t *size);

/* Reads the whole region into `buffer`. On entry `*size` is the buffer's
 * capacity; on return the region's size (0 when the region was not found).
 * A region larger than the capacity gives 36 without a read. */
MORIX_EXPORT uint32_t GetOptionROMRegionData(const SDMDevice *device, uint8_t *buffer, uint32_t region,
                                             uint32_t *size);

#ifdef __cplusplus
}
#endif

#endif
