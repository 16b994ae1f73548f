/* The C++ side of "morix/ilt.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ILT_INTERNAL_H
#define MORIX_ILT_INTERNAL_H

#include <cstdint>
#include <span>

#include "morix/ilt.h"
#include "iltcardtype_internal.h"
#include "iltentry_internal.h"

namespace morix {

/* Which fields of the record the FC boot-code walk fills: the boot-code
 * region's (BIOS, FCode, UEFI) or the boot-code expansion region's. */
enum class BootCodeFields { Main, Expansion };

/* The same walk over region bytes, for callers that hold a span (and the
 * flash fuzzer). */
std::uint32_t walk_boot_code_versions(std::span<const std::uint8_t> region, std::uint16_t device_id,
                                      SFlashComponentsVersion& versions, BootCodeFields fields = BootCodeFields::Main);

}  // namespace morix

#endif
