/* The C++ side of "morix/flt.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_FLT_INTERNAL_H
#define MORIX_FLT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "morix/flt.h"

namespace morix {

/* The locator check of a boot-code image whose chain ends at `end` (the
 * chain walker's boot-code end): an end past the image, or fewer than 16
 * bytes after it, is a failed locator (0); else ValidateFLTLocator on the
 * bytes from `end`. */
std::uint32_t locator_after_boot_code(std::span<const std::uint8_t> boot_code, std::uint64_t end);

}  // namespace morix

#endif
