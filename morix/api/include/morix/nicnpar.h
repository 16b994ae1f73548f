/* The NIC partitions' port masks of the unified adapter API: which bits of
 * an eSwitch port map belong to each PCI function of a NIC-partitioned
 * adapter. */
#ifndef MORIX_NICNPAR_H
#define MORIX_NICNPAR_H

#include <stdint.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Function i's bit group of a port map: 1 << (4 * i). */
#define MORIX_NPAR_PORT_MASKS 8
MORIX_EXPORT extern const uint32_t NPARPortMasks[MORIX_NPAR_PORT_MASKS];

/* The port a set of eight function records (12 words each) belongs to: a
 * record counts for port 0 when its word 8 is 0 and for port 1 when word 8
 * is 1, and only when its word 2 is 1. *portNum is the port with at least
 * two records and *portMap their functions' masks ORed; when both ports or
 * neither have two (or records is null), *portNum is 2 and *portMap
 * 0xFFFFFFFF. */
#define MORIX_NPAR_RECORD_WORDS 12
MORIX_EXPORT void GetPortNumAndPortMap(const uint32_t records[MORIX_NPAR_PORT_MASKS][MORIX_NPAR_RECORD_WORDS],
                                       uint32_t *portMap, uint32_t *portNum);

#ifdef __cplusplus
}
#endif

#endif
