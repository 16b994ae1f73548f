// The preload regions of an adapter as the table commands reach them: which
// copy is the active one on the chip types with two image sets, and a whole
// region read into a buffer sized as the flash layout reports it.
#pragma once

#include "morix/sdmdevice.h"

#include <cstdint>
#include <vector>

namespace morix::tables {

// The last chip type with a single image set (one preload region).
inline constexpr int kLastSingleSetChip = 26;
// The image sets the active-regions record names.
inline constexpr std::uint8_t kFirstImageSet = 1;
inline constexpr std::uint8_t kSecondImageSet = 2;

// The image set the adapter's active-regions record names; 0 when the
// query failed or no record was valid.
std::uint8_t active_image_set(SDMDevice& device);

// The preload region a read takes: the first one on the single-set chip
// types, else the copy of the active set, the first only when the record
// names set 1 (a record naming neither selects the secondary copy).
std::uint32_t active_preload_region(SDMDevice& device, int chip);

// The whole region into `image`, sized as the flash layout reports it and
// cut to what the read gave: the region layer's status, or
// MORIX_TOOL_OUT_OF_MEMORY when the buffer cannot be had.
std::uint32_t read_whole_region(SDMDevice& device, std::uint32_t region, std::vector<std::uint8_t>& image);

}  // namespace morix::tables
