/* Resets of the port's firmware counters. */
#ifndef MORIX_LINKSTATUS_H
#define MORIX_LINKSTATUS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Options of ResetFwPrivStatsCounters: the counter group to reset. */
#define FW_PRIV_STATS_RESET_LINK 1u
#define FW_PRIV_STATS_RESET_FEC 4u

/* Asks the driver for the extended private statistics with `option`, which
 * resets that counter group; the data read is discarded. Returns 0; 55 when
 * the driver call fails; 115 out of memory; 8 without a device. */
MORIX_EXPORT uint32_t ResetFwPrivStatsCounters(SDMDevice *device, uint32_t option);

#ifdef __cplusplus
}
#endif

#endif
