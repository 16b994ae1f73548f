/* The port beacon: an FC port's LEDs blink so that an operator can find the
 * port. The driver keeps the state per port as a beacon word
 * (SDM_BEACON_ON, SDM_BEACON_OFF); 0x20000066 stands for a port without
 * beaconing and 0x20000075 for a word the driver reported that is neither. */
#ifndef MORIX_FLASHADAPTERLED_H
#define MORIX_FLASHADAPTERLED_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the driver for the port's beacon word and writes it to `state`
 * (when given): on, off, 0x20000066 or 0x20000075. Returns the driver's
 * status; 8 without a device (nothing written) and for chip types 0 and 1
 * (not supported); 0 with "not supported" for the adapter families that
 * have no beaconing, which the driver is never asked about. */
MORIX_EXPORT uint32_t GetAdapterBeaconStatus(SDMDevice *device, uint32_t *state);
/* Switches the beacon to `mode` (SDM_BEACON_ON or SDM_BEACON_OFF) when it
 * is in the other state; any other request changes nothing. 0 done or
 * nothing to do, 242 the driver refused, 243 not supported or the state
 * not recognised, 8 without a device. Nothing is printed. */
MORIX_EXPORT uint32_t UpdateAdapterBeacon(SDMDevice *device, uint32_t mode);
/* The console toggle, from the state the device record holds: the same
 * codes, the outcome printed (an XML status with XML output). */
MORIX_EXPORT uint32_t SetAdapterBeacon(SDMDevice *device);
/* Shows the state the device record holds: 0, 243 not supported or not
 * recognised, 8 without a device. */
MORIX_EXPORT uint32_t DisplayBeaconStatusOfSingleHBA(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
