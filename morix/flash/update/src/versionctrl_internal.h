/* The C++ side of "morix/versionctrl.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_VERSIONCTRL_INTERNAL_H
#define MORIX_VERSIONCTRL_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "morix/versionctrl.h"

namespace morix::flash {

/* The lookup over a list and ids already read, shared with the fuzzer: the
 * first entry from `first` on whose id texts equal "0x%04x" of the ids,
 * ignoring case, or null. */
const SVersionCtrEntry *find_version_entry(const SVersionCtrEntry *first, std::uint32_t subsystem_device,
                                           std::uint32_t subsystem_vendor);

}  // namespace morix::flash

#endif
