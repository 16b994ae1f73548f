/* The C++ side of "morix/edifpath.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_EDIFPATH_INTERNAL_H
#define MORIX_EDIFPATH_INTERNAL_H

#include "morix/edifpath.h"

namespace morix::edif {
/* The keys above in the order they are tried. */
inline constexpr const char *kFolderKeys[] = {EDIF_CONFIG_PATH_KEY, EDIF_SOURCE_PATH_KEY};
}  // namespace morix::edif

#endif
