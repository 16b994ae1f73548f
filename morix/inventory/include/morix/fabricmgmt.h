/* Small adapter commands beside the device views: the FCE trace save, the
 * driver's Glenwick fabric management setting, the host header of the
 * statistics logs, and the flash version resync. */
#ifndef MORIX_FABRICMGMT_H
#define MORIX_FABRICMGMT_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the FCE trace buffer. */
#define FCE_TRACE_BUFFER_SIZE 0x40000u

/* Tool results of these commands. */
#define FABRIC_MGMT_OK 0u
#define FABRIC_MGMT_NO_DEVICE ((uint32_t)MORIX_TOOL_ADAPTER_NOT_FOUND)
#define FABRIC_MGMT_REBOOT_REQUIRED ((uint32_t)MORIX_TOOL_REBOOT_REQUIRED)
#define FCE_TRACE_NOT_READ 202u
#define GLENWICK_QUERY_FAILED 920u
#define GLENWICK_ENABLE_FAILED 921u
#define GLENWICK_DISABLE_FAILED 922u
#define GLENWICK_NOT_SUPPORTED 923u

/* Saves the port's FCE trace under `fileName`. Returns 0 when written; 1
 * when the file cannot be opened; 3 when not all of it was written; 202
 * when the trace cannot be read; 8 for no device, no memory or no file
 * name (nothing written then). */
MORIX_EXPORT uint32_t GetAdapterFCTrace(SDMDevice *device, const char *fileName);

/* The driver's Glenwick setting of the port's adapter: 0; 920 when the
 * query fails or there is no device; 923 when the chip does not support
 * it. With XML output the report, framed by the two flags. */
MORIX_EXPORT uint32_t GetGlenwickStatusFC(SDMDevice *device, int32_t withMainHeader, int32_t withHbaHeader);
/* The same for the first compatible adapter of the tool device list (923
 * when there is none). */
MORIX_EXPORT uint32_t GetGlenwickStatusFCAllAdapters(void);
/* Enables (value 1) or disables (any other value) the setting: 0 when it is
 * already so; 201 when changed (reboot needed); 920 query failed or no
 * device; 921 enabling failed; 922 disabling failed; 923 not supported. */
MORIX_EXPORT uint32_t ConfigureGlenwickFC(SDMDevice *device, int32_t value);
/* The same for the first compatible adapter of the tool device list (923
 * when there is none); a failed enable gives 922 here. */
MORIX_EXPORT uint32_t ConfigureGlenwickFCAllAdapters(int32_t value);

/* Writes the host and port header of a statistics log to `stream`
 * (standard output when null). Returns the host information status (0
 * when filled), or -1 for no device or no host record (nothing written). */
MORIX_EXPORT int32_t DisplayAdapterHostInfo(const SDMDevice *device, FILE *stream);

/* Nothing to resync: returns 0. */
MORIX_EXPORT uint32_t ResyncAllAdaptersFlashVersion(void);

#ifdef __cplusplus
}
#endif

#endif
