/* Per-LUN QoS of a port's targets: the feature check, reading and replacing
 * one target's table of 256 levels, and saving the tables of all targets of
 * a port into the port's LUN QoS flash area. */
#ifndef MORIX_LUNQOS_H
#define MORIX_LUNQOS_H

#include "morix/morix_types.h"

#include "bksdm/sd_port.h"

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the port has LUN QoS enabled; -52 when it has not or the query
 * fails; -1 without a device. */
MORIX_EXPORT int CoreIsLunQoSEnable(SDMDevice *device);

/* Fills lunQos->LunQosData with the table of the target lunQos->WWPN
 * names. 0 when filled; -1 without a device or record, when the driver's
 * read fails or answers for another port name (the caller's values then
 * stay as they were); the feature check's result when it is not enabled. */
MORIX_EXPORT int CoreGetTargetLunQoSData(SDMDevice *device, SD_LUN_QOS *lunQos);

/* Makes lunQos->LunQosData the table of the target lunQos->WWPN names,
 * after reading the current one. 0 when written; -1 without a device or
 * record, when the read fails (nothing is written), answers for another
 * port name, or the write fails; the feature check's result when it is not
 * enabled. */
MORIX_EXPORT int CoreSetTargetLunQoSConfig(SDMDevice *device, SD_LUN_QOS *lunQos);

/* Writes the tables of all targets of the port into its LUN QoS flash area
 * (the area's place by chip type and portIndex, the port's index on its
 * board from 1). 0 on success; -1 without a device or with more targets
 * than the area holds; the feature check's result when it is not enabled
 * (also -52 for a chip without an area); -17 out of memory; -18 when the
 * area cannot be read; -19 when it cannot be written. */
MORIX_EXPORT int CoreSaveTargetLunQoSConfig(SDMDevice *device, int portIndex);

#ifdef __cplusplus
}
#endif

#endif
