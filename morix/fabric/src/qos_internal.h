/* The C++ side of "morix/qos.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_QOS_INTERNAL_H
#define MORIX_QOS_INTERNAL_H

#include "morix/qos.h"

namespace morix::fabric {

// Whether the port's chip type keeps LUN QoS levels in flash (24 and up).
bool lun_qos_chip_can_save(const SDMDevice &device);

}  // namespace morix::fabric

#endif
