/* The C++ side of "morix/edifpath.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_EDIFPATH_INTERNAL_H
#define MORIX_EDIFPATH_INTERNAL_H

#include "morix/edifpath.h"

#include <optional>
#include <string>
#include <string_view>

namespace morix::edif {
/* The keys above in the order they are tried. */
inline constexpr const char *kFolderKeys[] = {EDIF_CONFIG_PATH_KEY, EDIF_SOURCE_PATH_KEY};

/* The configuration file as a system path: the recorded folder, a slash and
 * "auth-els.conf"; none when that is longer than 259 characters (a cut path
 * would name another file). Open it through brenik::paths::resolve. */
std::optional<std::string> config_file_path();

/* One debug line of the EDif commands: to the core log and to the tool's
 * debug log. Mask secrets before (edifconfig_internal.h). */
void log_debug(std::string_view text);
}  // namespace morix::edif

#endif
