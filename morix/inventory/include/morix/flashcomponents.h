/* The console view of what an adapter's flash holds: the image and family
 * firmware versions and the version of each flash component, for one
 * adapter or for every physical adapter. */
#ifndef MORIX_FLASHCOMPONENTS_H
#define MORIX_FLASHCOMPONENTS_H

#include "morix/morix_types.h"

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One adapter port's flash versions, after the adapter header when
 * printHeader is non-zero; `reserved` is not used. The component listing's
 * result, 8 for no device. */
MORIX_EXPORT int DisplayAdapterFlashComponentsVersion(SDMDevice *device, uint32_t reserved, int printHeader);
/* The view above for the first port of every adapter of the tool device
 * list: the last adapter's result, 8 when none was shown. */
MORIX_EXPORT int DisplayAllAdaptersFlashComponentsVersion(void);

#ifdef __cplusplus
}
#endif

#endif
