/* QoS bandwidth of virtual ports: the line rate a port's QoS shares are
 * taken of, and a bandwidth share expressed as a rate. */
#ifndef MORIX_QOS_H
#define MORIX_QOS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The QoS line rate in Gb/s of a port of this speed (Gb/s); 21.04 for a
 * speed without a rate of its own. */
MORIX_EXPORT float GetQoSMaxLineRate(uint32_t portSpeed);

/* `percent` of the port's QoS line rate, in Gb/s; a result below 1 is
 * multiplied by 1024/1000. */
MORIX_EXPORT float PercentageToSpeed(uint16_t percent, uint32_t portSpeed);

#ifdef __cplusplus
}
#endif

#endif
