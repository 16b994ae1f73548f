/* The HBA parameters a user asked for (User_NVRam_Entry), checked against
 * the port's chip type and adapter family and merged into its freshly read
 * HBAParamsInfo record. Nothing is written to the adapter. */
#ifndef MORIX_USERNVRAM_H
#define MORIX_USERNVRAM_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Walks the first `rowCount` request rows (at most all of them) and applies
 * each permitted request to `record`. Returns 8 for no device; 60 with its
 * message shown when a request is invalid (the walk stops there, rows
 * applied before it stay); 65 with its message shown when a request was
 * refused and nothing was applied; else 0. Boot-related requests clear the
 * no-reboot flag. */
MORIX_EXPORT int32_t UpdateUserNVRAMConfig(SDMDevice *device, HBAParamsInfo *record, int16_t rowCount);

#ifdef __cplusplus
}
#endif

#endif
