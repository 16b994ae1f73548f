// The preload regions of an adapter as the table commands reach them: which
// copy is the active one on the chip types with two image sets, and a whole
// region read into a buffer sized as the flash layout reports it.
#pragma once

#include "morix/sdmdevice.h"

#include <cstdint>
#include <vector>

namespace morix::tables {

// The chip types of the combined FC board config and serdes image: 21 and
// 24, and 25 and 27.
inline bool wenna_chip(int chip) { return chip == 21 || chip == 24; }
inline bool fcb_chip(int chip) { return chip == 25 || chip == 27; }

// Where the serdes part of the combined image starts; chip types without
// that image have none (0).
inline std::uint32_t serdes_start_of(int chip) { return wenna_chip(chip) ? 0x800 : fcb_chip(chip) ? 0x1200 : 0; }
inline bool has_combined_image(int chip) { return serdes_start_of(chip) != 0; }

// Whether a signature field at `offset` is the serdes signature the chip
// type's test applies to: at the serdes start, and at 0xFFFC on 25 and 27.
inline bool serdes_signature_place(int chip, std::uint32_t offset) {
    return has_combined_image(chip) && (offset == serdes_start_of(chip) || (fcb_chip(chip) && offset == 0xFFFC));
}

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
