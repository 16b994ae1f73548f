/* The C++ side of "morix/fwtable.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_FWTABLE_INTERNAL_H
#define MORIX_FWTABLE_INTERNAL_H

#include <cstddef>

#include "morix/fwtable.h"

namespace morix {
// Whether the preload table of this chip type holds a version at all; a take
// for any other chip type leaves the record as another adapter left it.
bool fw_preload_version_has_place(int chipType);
// Whether a preload data file may be read for this chip type (12, 15, 21,
// 24, 25, 27).
bool fw_preload_file_chip(int chipType);
}  // namespace morix

#endif
