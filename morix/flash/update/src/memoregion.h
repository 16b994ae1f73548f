// The region that keeps an adapter's Flash Memo Block, by chip type: the
// block reader, the family firmware version reader and the memo-block
// writers choose it the same way.
#pragma once

#include <cstdint>
#include <optional>

typedef struct _SDMDevice SDMDevice;

namespace morix::flash {

// The regions that keep a Flash Memo Block: the one of chip types 21 and 24,
// and the block of each image set of the newer families.
inline constexpr std::uint32_t kWennaMemoRegion = 0x89;
inline constexpr std::uint32_t kMemoRegion = 0xDF;
inline constexpr std::uint32_t kSecondaryMemoRegion = 0x124;

// 0x89 on chip type 24; on chip type 27 0xDF while image set 1 runs and
// 0x124 while set 2 runs, none when the running set is not known; 0xDF
// otherwise.
std::optional<std::uint32_t> memo_block_region(SDMDevice& device, int chip);

}  // namespace morix::flash
