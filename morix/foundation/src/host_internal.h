/* The C++ side of "morix/host.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_HOST_INTERNAL_H
#define MORIX_HOST_INTERNAL_H

#include "morix/host.h"

namespace morix {
// An Itanium host, however its type text writes the name.
inline bool ia64_host() { return isHostSystemType("IA64") != 0 || isHostSystemType("ia64") != 0; }
}  // namespace morix

#endif
