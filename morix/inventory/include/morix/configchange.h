/* Whether the HBA parameters a user asked for (User_NVRam_Entry) would
 * change a port's current HBAParamsInfo record. */
#ifndef MORIX_CONFIGCHANGE_H
#define MORIX_CONFIGCHANGE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a requested value differs from the record's field, else 0 (also
 * for no device or no record). */
MORIX_EXPORT uint32_t IsConfigChanged(SDMDevice *device, const HBAParamsInfo *record);

#ifdef __cplusplus
}
#endif

#endif
