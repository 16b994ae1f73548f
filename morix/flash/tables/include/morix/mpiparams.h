/* The DCBX and ETS settings of a converged FCoE port shown as a console
 * screen or, with XML output on, as the port's DCBX and ETS elements. */
#ifndef MORIX_MPIPARAMS_H
#define MORIX_MPIPARAMS_H

#include "morix/dcbxparams.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The port's settings, read with the family's reader. `port` is the access
 * port of the first converged family's table. 0 also for a port without a
 * DCBX table; 8 no device; 286 virtual port; else the read's status. */
MORIX_EXPORT int DisplayNicMpiParameters(SDMDevice *device, uint32_t port, int withHeader, int withFooter);
/* The K4X and the Wenna/Drusa forms: 7 adapter not supported, 8 no device
 * or not a converged port, 115 no memory, else the read's status. */
MORIX_EXPORT int DisplayNicK4XMpiParameters(SDMDevice *device, int withHeader, int withFooter);
MORIX_EXPORT int DisplayWennaEPortParameters(SDMDevice *device, int withHeader, int withFooter);
/* The console screen of a record: 8 no device, else the host query's
 * status (0 when no host record could be had). `port` is not used. */
MORIX_EXPORT int PrintNicMpiParams(SDMDevice *device, const MORIX_DataCenterBridgingParams *record, uint32_t port);

#ifdef __cplusplus
}
#endif

#endif
