/* The statistics of the FCoE engine chip (Orvel) of the first converged
 * adapters: its CPU, the Ethernet, FC and network-interface (NSL) ports of
 * its two engine ports, per port and per logical interface (LIF), and the
 * chip's own (ASIC) counters. The commands read a block through the engine
 * management call and show it through a statistics field table, as console
 * lines or, with XML output, as a report; the printers show a block the
 * caller already holds. */
#ifndef MORIX_ORVELMONITORING_H
#define MORIX_ORVELMONITORING_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/orvelstattable.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The commands. `port` 0 names the given adapter port's engine port, 1 the
 * other port of the same adapter (8 without one, nothing shown), any other
 * value the given port again, asking for engine port 1; titles show it as
 * given. `lif` non-zero asks for the LIF statistics instead of the port's.
 * Results: 0; 8 without a device; 115 without memory; the command's own
 * failure code (MORIX_ORVEL_*_STATS_FAILED) when the engine gave no result
 * or refused the read. The CPU, NSL and ASIC commands show their failure,
 * the Ethernet and FC commands only return it when the engine refused. */
MORIX_EXPORT uint32_t GetOrvelStatisticsCPU(SDMDevice *device);
MORIX_EXPORT uint32_t GetOrvelStatisticsEthernet(SDMDevice *device, int lif, int port);
MORIX_EXPORT uint32_t GetOrvelStatisticsFC(SDMDevice *device, int lif, int port);
MORIX_EXPORT uint32_t GetOrvelStatisticsNSL(SDMDevice *device, int port);
/* The ASIC statistics; a refused read returns 1112 without a report, a
 * missing result record reports and returns 1112. */
MORIX_EXPORT uint32_t GetOrvelStatisticsASIC(SDMDevice *device);

/* Printers of a block of `size` bytes the caller holds: a rule, the title
 * and a rule, then the block through the kind's field table. */
MORIX_EXPORT void OrvelPrintCPULIFStats(const uint8_t *data, uint16_t size);
MORIX_EXPORT void OrvelPrintEthernetStats(const uint8_t *data, uint16_t size, int port, int lif);
MORIX_EXPORT void OrvelPrintFCStats(const uint8_t *data, uint16_t size, int port, int lif);
MORIX_EXPORT void OrvelPrintNSLLIFStats(const uint8_t *data, uint16_t size, int port);
MORIX_EXPORT void OrvelPrintASICStats(const uint8_t *data, uint16_t size);

/* A block through any field table, walked as the engine's statistics are. */
MORIX_EXPORT void PrintASICLIFStats(const uint8_t *data, uint16_t size, const StatFieldTable *table);

#ifdef __cplusplus
}
#endif

#endif
