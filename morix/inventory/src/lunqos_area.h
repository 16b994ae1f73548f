// The saved form of a port's LUN QoS tables: one flash area per port, a
// 16-byte little-endian header followed by one 272-byte slot per target of
// the port, in target-list order.
#pragma once

#include "morix/chiptype.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace morix::inventory::lunqos {

inline constexpr std::uint32_t kAreaSize = 0x20000;
inline constexpr std::uint16_t kVersion = 1;

// Header offsets.
namespace at {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kChecksum = 2;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kTargetCount = 8;
inline constexpr std::size_t kFirstSlot = 16;
}  // namespace at

inline constexpr std::size_t kSlotSize = sizeof(SD_LUN_QOS);
// Slots that fit behind the header.
inline constexpr std::uint32_t kMaxSlots = (kAreaSize - at::kFirstSlot) / kSlotSize;
static_assert(kSlotSize == 272 && kMaxSlots == 481);

// The flash offset of the port's area, by chip type and the port's index on
// its board (from 1); none for a chip type without an area.
std::optional<std::uint32_t> area_offset(CoreYdqType chipType, int portIndex);

// Fills `area` (at least 16 + 272 x the port's target count bytes, the
// caller clears it) with the header and every target's slot: the driver's
// table of each target with LUNs whose read succeeds, zeros otherwise. The
// checksum makes the 16-bit little-endian words of the first `length` bytes
// add up to 0. Returns `length`; 0 when the area is too small (nothing
// written).
std::uint32_t build_area(const SDMDevice& device, std::span<std::uint8_t> area);

}  // namespace morix::inventory::lunqos
