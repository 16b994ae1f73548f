/* The entry of every image update of an adapter: refusals, the port or
 * ports to write, the update family chosen from the chip type, the family's
 * updater, and the result with its message. */
#ifndef MORIX_OPTIONROMUPDATE_H
#define MORIX_OPTIONROMUPDATE_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The update family, 1 to 14, chosen from the chip type. */
typedef uint32_t OptionRomUpdateType;

/* The device's update family, or 120 for an unsupported driver. */
MORIX_EXPORT OptionRomUpdateType doYDQCheckForOptionROM(SDMDevice *device);

/* Updates one adapter through `device` from the image file; `count`
 * receives the number of adapters updated once the call reaches its end. */
MORIX_EXPORT uint32_t updateOptionROMSingleHBA(SDMDevice *device, const char *fileName, uint16_t *count,
                                               int UpdateAllPorts, uint16_t disableReset);

/* Updates every adapter of the tool's device list: 0, 34 or 8. */
MORIX_EXPORT uint32_t updateOptionROMAllHBAs(const char *fileName, int UpdateAllPorts, uint16_t disableReset);

/* The port update status of the device with the update-all-ports option
 * on, or 19 without a supported device. */
MORIX_EXPORT uint32_t disableOptionROMCmdOnHBA(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
