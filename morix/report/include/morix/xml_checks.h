/* XML reports of the fabric management setting and the transceiver (SFP)
 * check. */
#ifndef MORIX_XML_CHECKS_H
#define MORIX_XML_CHECKS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Glenwick element ("Enabled" only for state 1) in the adapter wrapper
 * (withHBA); withHeader makes it a complete document. A null device gives
 * the wrapper without adapter element. Returns 0. */
MORIX_EXPORT int XML_EmitGetGlenwickFCStatus(const SDMDevice *device, int state, int withHeader, int withHBA);
/* One port's SFPModuleInfo element, after reading its port property afresh
 * into the record. Returns the check's result (0, 411 to 416, or 8). */
MORIX_EXPORT int XML_EmitCheckAdapterSFPModule(SDMDevice *device, int withHeader, int withHBA);
/* Every physical port of the tool device list: the last non-zero result,
 * else 0; 8 without a device. */
MORIX_EXPORT int XML_EmitCheckAllAdaptersSFPModule(int withHeader, int withHBA);

#ifdef __cplusplus
}
#endif

#endif
