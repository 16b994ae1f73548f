/* Whether a usable optical transceiver (SFP) is plugged into a port and
 * whether its link is up. */
#ifndef MORIX_SFPCHECK_H
#define MORIX_SFPCHECK_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the check: 0 a usable transceiver (or none reported as not
 * applicable); 8 no device, the port property unreadable or an unknown
 * transceiver state; else the transceiver problem. */
#define SFP_CHECK_OK 0u
#define SFP_CHECK_NO_DEVICE 8u
#define SFP_NOT_PRESENT 411u
#define SFP_4G_RATE_MISMATCH 412u
#define SFP_8G_RATE_MISMATCH 413u
#define SFP_VENDOR_VALIDATION_FAILED 414u
#define SFP_SPEED_VALIDATION_FAILED 415u
#define SFP_ACCESS_ERROR 416u

/* One port: reads its port property afresh into the record and shows the
 * identity block, the transceiver state and the link status. With XML
 * output on, the whole check is the XML report's, with the two flags. */
MORIX_EXPORT uint32_t CheckAdapterSFPModule(SDMDevice *device, int32_t withMainHeader, int32_t withHbaHeader);
/* Every physical port of the tool device list: 0 when all gave 0, else the
 * last non-zero result; 8 without a device list. */
MORIX_EXPORT uint32_t CheckAllAdaptersSFPModule(int32_t withMainHeader, int32_t withHbaHeader);

#ifdef __cplusplus
}
#endif

#endif
