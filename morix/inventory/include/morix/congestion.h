/* A port's SAN congestion state, virtual lane and I/O throttling as
 * console views: the full congestion view, the congestion block of the
 * general adapter information, and the virtual lane and I/O throttling
 * lines. Each view refreshes the record's port property from the driver
 * before it formats; a failed refresh keeps the property the record has. */
#ifndef MORIX_CONGESTION_H
#define MORIX_CONGESTION_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tool results of the views. */
#define CONGESTION_SHOWN 0
#define CONGESTION_NOT_SUPPORTED 7
#define CONGESTION_NO_ADAPTER MORIX_TOOL_ADAPTER_NOT_FOUND
#define CONGESTION_DISABLED 267

/* The full view of one port: identity, congestion state, fabric
 * connection, then the I/O throttling and virtual lane lines. 0 shown; 7
 * when the adapter has no congestion management; 267 when the KPLM switch
 * is off; 8 for no device. In XML mode, the XML emitter's result. */
MORIX_EXPORT int DisplayAdapterSanCongMgmtStatus(SDMDevice *device);
/* The congestion block of the general adapter information ("N/A" lines
 * when the adapter has no congestion management). Always 8; `reserved` is
 * not used. */
MORIX_EXPORT int DisplayAdapterSCMInfo(SDMDevice *device, uint32_t reserved);
/* The "Virtual Lane" line: 0 shown; 267 when the adapter or driver lacks
 * virtual lanes ("N/A"); 8 for no device. `reserved` is not used. */
MORIX_EXPORT int DisplayAdapterVirtualLaneStatus(SDMDevice *device, uint32_t reserved);
/* The "I/O Throttling" line: 0 shown; 267 when the adapter lacks it ("N/A")
 * or the driver does ("None"); 8 for no device. `reserved` is not used. */
MORIX_EXPORT int DisplayAdapterIOThrottlingStatus(SDMDevice *device, uint32_t reserved);

#ifdef __cplusplus
}
#endif

#endif
