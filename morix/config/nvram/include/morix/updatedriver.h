/* The process-wide reboot flag of NVRAM changes. */
#ifndef MORIX_UPDATEDRIVER_H
#define MORIX_UPDATEDRIVER_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the last NVRAM change took effect without a reboot (the NVRAM was
 * reloaded and the firmware re-initialised); 0 at load. */
MORIX_EXPORT extern int32_t bNoRebootReq;

/* Stores `value` in bNoRebootReq. */
MORIX_EXPORT void SetNoRebootRequired(int32_t value);

#ifdef __cplusplus
}
#endif

#endif
