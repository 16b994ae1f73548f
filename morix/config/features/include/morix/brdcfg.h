/* Board and feature configuration areas of the converged adapters: the
 * feature mask that tells whether the adapter's personality may be changed
 * in the field. */
#ifndef MORIX_BRDCFG_H
#define MORIX_BRDCFG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Flash region holding the feature mask. */
#define BRDCFG_FEATURE_MASK_REGION 0x82u
/* The field-changeable code that lets the personality change in the field. */
#define BRDCFG_PERSONALITY_FIELD_CHANGEABLE 2u

/* Stores the field-changeable code (0-3) of the adapter's feature mask in
 * `mask`. 0; 8 without a device; 121 for chip types other than 21 and 24;
 * otherwise the status of the failing region size or data read. */
MORIX_EXPORT uint32_t GetAdapterFeatureMask(const SDMDevice *device, uint8_t *mask);

#ifdef __cplusplus
}
#endif

#endif
