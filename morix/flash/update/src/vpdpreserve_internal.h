/* The C++ side of "morix/vpdpreserve.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_VPDPRESERVE_INTERNAL_H
#define MORIX_VPDPRESERVE_INTERNAL_H

#include <cstdint>
#include <span>
#include <string>

#include "morix/vpdpreserve.h"
#include "flashversions_internal.h"

namespace morix {

/* Pure steps over VPD bytes in memory, shared with the fuzzer: each rewrites
 * the keywords of one routine in place, only ever inside `vpd`, and answers
 * that routine's status before its write (0 to write the bytes back). */

// The text a keyword ("V1", "V3", "V4", "V5", "RM", "V9", "VV") gets from
// the new side of `versions`; empty for any other keyword.
std::string vpd_keyword_text(const char *keyword, const SCnaFlashImageVersions &versions);

// UpdateNicVpdRegion's rewrite: "RM", else "V9", with the multi-boot
// version of the layout table header at the start of `image` (450 when
// `image` is too short for the header).
uint32_t nic_vpd_rewrite(std::span<uint8_t> vpd, std::span<const uint8_t> image);

// UpdateFCVpdRegion's rewrite.
uint32_t fc_vpd_rewrite(std::span<uint8_t> vpd, const SCnaFlashImageVersions &versions);

// UpdateK4XVpdRegion's rewrite for an adapter of `chip_type`.
uint32_t k4x_vpd_rewrite(std::span<uint8_t> vpd, const SCnaFlashImageVersions &versions, std::uint8_t chip_type);

// CheckForValidVpdRegion's verdict on the bytes read: 0, 166 or 161.
uint32_t vpd_region_validity(std::span<const uint8_t> vpd);

}  // namespace morix

#endif
