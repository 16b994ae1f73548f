/* The C++ side of "morix/adapterstatus.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ADAPTERSTATUS_INTERNAL_H
#define MORIX_ADAPTERSTATUS_INTERNAL_H

#include "morix/adapterstatus.h"

namespace morix {

// Reads the port property afresh into the record; a failed read leaves the
// record's property as it was and is logged under `caller`.
bool refresh_port_property(SDMDevice &device, const char *caller);

}  // namespace morix

#endif
