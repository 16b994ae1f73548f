// The region that keeps an adapter's Flash Memo Block, by chip type: the
// block reader, the family firmware version reader and the memo-block
// writers choose it the same way.
#pragma once

#include <cstdint>

typedef struct _SDMDevice SDMDevice;

namespace morix::flash {

// The regions that keep a Flash Memo Block: the one of chip types 21 and 24,
// and the block of each image set of the newer families.
inline constexpr std::uint32_t kWennaMemoRegion = 0x89;
inline constexpr std::uint32_t kMemoRegion = 0xDF;
inline constexpr std::uint32_t kSecondaryMemoRegion = 0x124;

// 0x89 on chip type 24; on chip type 27 0x124 while the active-region query
// reports image set 2 (or any set other than 1), else 0xDF; 0xDF otherwise.
std::uint32_t memo_block_region(SDMDevice& device, int chip);

}  // namespace morix::flash
