/* The C++ side of "morix/wennacombine.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_WENNACOMBINE_INTERNAL_H
#define MORIX_WENNACOMBINE_INTERNAL_H

#include <cstdint>
#include <span>

#include "morix/wennacombine.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

namespace morix {

/* The Wenna combining over spans, for the updater's build step and the flash
 * plan fuzzer: one entry, and the whole walk (image bytes, flash buffer and
 * adapter identity in; combined buffer and count or failure code out; no
 * flash I/O). */
std::uint8_t combine_wenna_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                 std::span<const std::uint8_t> image, const SAdapterImageInfo &info);
std::uint16_t combine_wenna_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                       std::uint16_t card_type, std::uint16_t chip_revision,
                                       const SAdapterImageInfo &info);

}  // namespace morix

#endif
