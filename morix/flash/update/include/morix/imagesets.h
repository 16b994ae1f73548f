/* The two image sets of the FC families from chip type 25 on: which copy of
 * a region belongs to which set, which set an adapter runs, the switch of
 * the active set (and, on chip type 27, of single configuration
 * components) and its display. */
#ifndef MORIX_IMAGESETS_H
#define MORIX_IMAGESETS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;
typedef struct bk_image_status bk_image_status;

#define IMAGE_SET_PRIMARY 1u
#define IMAGE_SET_SECONDARY 2u

/* Statuses of the image-set operations (besides 0, 8 no adapter and 115 no
 * memory). */
#define IMAGE_SET_FEATURE_UNAVAILABLE 7u  /* chip type below 25 */
#define IMAGE_SET_RECORD_INVALID 22u      /* GetAdapterImageStatusMask */
#define IMAGE_SET_REGION_UNREADABLE 36u   /* or, for the region info, a region code it does not take */
#define IMAGE_SET_INFO_INVALID 35u        /* GetAdapterFlashActiveRegionInfo: record not valid */
#define IMAGE_SET_INFO_FAILED 0xFFFFFFFFu /* GetAdapterFlashActiveRegionInfo: size, memory or read */
#define IMAGE_SET_UNSUPPORTED 121u        /* SetAdapterActiveRegion: no such switch on the chip type */
#define IMAGE_SET_VIRTUAL_PORT 286u       /* SetAdapterActiveRegion */
#define IMAGE_SET_SWITCH_FAILED 203u
#define IMAGE_SET_AUX_SWITCH_FAILED 204u

/* The code of `region`'s copy in image `set`, written to *copy (when not
 * null) and returned. Set 1 maps every code to itself. */
MORIX_EXPORT uint32_t GetActiveRegionNumber(uint32_t region, uint32_t *copy, uint32_t set);

/* Whether image set `set` (1 reads 0x95, 2 reads 0x96, other values 0x95)
 * is active: *mask 1 or 0, written only when 0 is returned. */
MORIX_EXPORT uint32_t GetAdapterImageStatusMask(SDMDevice *device, uint32_t set, uint8_t *mask);

/* *copy = `region`'s copy in the adapter's active image set (set 1 when the
 * primary record cannot be read); 0, or 8 for a null adapter (*copy =
 * region). */
MORIX_EXPORT uint32_t GetActiveRegionNumberFromHBA(SDMDevice *device, uint32_t region, uint32_t *copy);

/* The image-status record of region 0x95, 0x96, 0x125 or 0x126: 0 when
 * valid (its set active: *mask = 1 and *generation its generation number;
 * not active: nothing written). */
MORIX_EXPORT uint32_t GetAdapterFlashActiveRegionInfo(SDMDevice *device, uint32_t region, uint8_t *mask,
                                                      uint16_t *generation);

/* Prepares the chip-type-27 record **record for image set `set` (auxiliary
 * when `auxiliary` is non-zero): signature and checksum, and on set 1 the
 * mask and generation bytes. Nothing for a null pointer. */
MORIX_EXPORT void resetVintImageStatusHeader(bk_image_status **record, uint32_t set, uint32_t auxiliary);

/* Makes image set `set` active (components 0; any set but 2 is the
 * primary), or on chip type 27 switches the lowest component named by
 * `components`. 0; 203 or 204 when the record update failed; 121 on chip
 * types other than 25 and 27, and for components on 25 (nothing read or
 * written); 286 for a virtual port; a failure of the active-region query
 * as it came. */
MORIX_EXPORT uint32_t SetAdapterActiveRegion(SDMDevice *device, uint8_t set, uint8_t components);

/* Shows the adapter's active regions; the query's status, or -1. */
MORIX_EXPORT int32_t DisplayAdapterActiveRegions(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
