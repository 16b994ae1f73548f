/* Firmware dumps of FC ports: fetched from the driver (in memory, or from
 * the file the driver wrote) and appended to a file the user names. */
#ifndef MORIX_FWDUMP_H
#define MORIX_FWDUMP_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fetches the port's dump of `kind` (0 raw, appended in binary mode; the
 * driver serves 0 to 2) and appends it to `outputFile`, which is never
 * truncated. Returns the SD status of the transfer (0 done; 0x20000074 also
 * for a dump larger than 409,600,000 bytes or one that cannot be held), the
 * driver's dump file reader's result (-1, -17) as its 32-bit pattern, -1
 * when the driver has no dump to fetch, 8 without a device, 121 for chip
 * types below 16, or 1000 when the dump was read but the output file could
 * not be opened or written whole. Prints nothing. */
MORIX_EXPORT uint32_t GetAdapterFirmwareDump(SDMDevice *device, uint32_t kind, const char *outputFile);
/* The one-port command: the dump transfer with one text on the console (or
 * an XML status report) and its code: 0, 286 virtual port, 121, 1000 (also
 * no device, or the output file not written), 1001, 1002, 1004 no dump,
 * 1005. */
MORIX_EXPORT int GetAdapterPortFirmwareDump(SDMDevice *device, uint32_t kind, const char *outputFile);
/* GetAdapterPortFirmwareDump with kind 0. */
MORIX_EXPORT int GetAdapterPortFirmwareDumpRaw(SDMDevice *device, const char *outputFile);
/* The adapter command: the dump of every physical port of the device's
 * adapter into the same file, a text per port. The code of the last port
 * handled; 8 without a device, 121 for chip types below 16. */
MORIX_EXPORT int GetAdapterFirmwareDumpAll(SDMDevice *device, uint32_t kind, const char *outputFile);
/* Says that forcing a dump is not available: 0. */
MORIX_EXPORT int ForceAdapterFirmwareDump(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
