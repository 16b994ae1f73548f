/* The C++ side of "morix/k4xcombine.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_K4XCOMBINE_INTERNAL_H
#define MORIX_K4XCOMBINE_INTERNAL_H

#include <cstdint>
#include <span>

#include "morix/k4xcombine.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

namespace morix {

/* The K4X combining over spans, for the updater's build step and the flash
 * plan fuzzer: one entry, and the whole walk (image bytes, flash buffer and
 * adapter identity in; combined buffer and count or failure code out; no
 * flash I/O). */
std::uint8_t combine_k4x_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                               std::span<const std::uint8_t> image, const SAdapterImageInfo &info);
std::uint16_t combine_k4x_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                     std::uint16_t card_type, const SAdapterImageInfo &info);

}  // namespace morix

#endif
