/* The first views of the FC adapters: the one-screen adapter list, the
 * general information of a port (for all ports, by port name or by
 * instance), the shorter adapter information, the FC-NVMe host identity,
 * and three small routines of the same commands.
 *
 * Every line goes to the console print sink; in XML mode the commands call
 * the report emitters instead. */
#ifndef MORIX_ADAPTERVIEWS_H
#define MORIX_ADAPTERVIEWS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/nvramparamtable.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mask bits of DisplayNVMeHostInfo. */
#define NVME_HOST_INFO_NQN 0x1u
#define NVME_HOST_INFO_ID 0x2u

/* The adapter list of the tool device list: 0, or 8 when it is empty; in
 * XML mode 0 at once without output. */
MORIX_EXPORT int DisplayBrenikDevices(void);
/* The port's FC-NVMe host NQN (mask bit 0) and host id (mask bit 1) read
 * afresh: 0; 8 for no device or when the query fails ("N/A" lines). */
MORIX_EXPORT int DisplayNVMeHostInfo(SDMDevice *device, uint32_t mask);
/* The general information of one port. Refreshes the record's node and
 * port properties (each only when its read succeeds) and stores the fabric
 * names into the port property. Always 0, also for a null device. */
MORIX_EXPORT int PrintHBAGenInfos(SDMDevice *device);
/* General information of every port of the tool list except FCoE
 * functions: the result of the last port shown, 8 when none was shown. */
MORIX_EXPORT int DisplayAllHBAGeneralInfo(void);
/* General information of one port by port name (8 bytes) or instance: 0,
 * the emitter's error, or 8 when no port matches. */
MORIX_EXPORT int DisplayHBAGeneralInfoByDevWWPN(const uint8_t *portName);
MORIX_EXPORT int DisplayHBAGeneralInfoByDevNum(uint32_t instance);
/* The shorter adapter information of one port: always 0. */
MORIX_EXPORT int PrintHBAInformation(SDMDevice *device);
/* PrintHBAInformation (XML: XML_EmitHBAInformation) for one instance: 0,
 * the emitter's error, or 8 when no port matches. */
MORIX_EXPORT int DisplayHBAGeneralInformation(uint32_t instance);
/* Kept for the command line; no operation, -1. */
MORIX_EXPORT int DetectMiniPortDriverType(void);
MORIX_EXPORT int DetectMiniPortDriverTypeForSingleAdapter(const SDMDevice *device);
/* 1 when the version text's first two "."-separated numbers are at least
 * 6.3 as a version (first above 6, or 6 and second at least 3), else 0 (also
 * for a null text). The caller's text is not changed. */
MORIX_EXPORT int isFlashFixedLinuxVersion(const char *text);
/* 1 when one of the first `count` rows of User_NVRam_Entry other than the
 * execution throttle ("ExecutionThrottle", "ET", case ignored) was given on
 * the command line, else 0. `table` is not read; `count` is bounded by the
 * table's rows. */
MORIX_EXPORT int CheckForRebootMsg(const UserNVRamEntry *table, int16_t count);

#ifdef __cplusplus
}
#endif

#endif
