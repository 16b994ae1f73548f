// The Wenna update's build, without flash I/O: the flash update sequence,
// the table of its write steps, and the build that validates an image for
// one adapter, combines it and prepares every region buffer in write order
// (the boot code within its region and the 256 KiB boot-code buffer, with
// the layout table behind it and the adapter's BIOS defaults carried in).
// The updater reads first, builds, then writes; the tests and the fuzz
// target drive the build alone.
#pragma once

#include "singlecopy_plan.h"

#include "morix/wennaupdate.h"

#include <array>
#include <cstdint>
#include <span>

namespace morix::flash::wenna {

inline constexpr const char* kWho = "CNAWennaOptionROMRegionUpdate";
inline constexpr std::size_t kSequenceLength = WENNA_SEQUENCE_LENGTH;
inline constexpr std::uint32_t kRequiredRegions = WENNA_REQUIRED_REGIONS;
inline constexpr std::uint32_t kFcBootCode = 0x07;
inline constexpr std::uint32_t kFcoeBootCode = 0xA2;
inline constexpr std::uint32_t kNicCnaVpd = 0x81;
inline constexpr std::uint32_t kFcVpd0 = 0x14;
inline constexpr std::uint32_t kFcVpd1 = 0x16;
// The buffer the FC and FCoE boot code are built in (and their running
// copies read into): a larger boot-code region cannot be updated.
inline constexpr std::uint32_t kBootCodeBuffer = 0x40000;

using WriteRow = single::WriteRow;

// The write steps in sequence order (the three VPD regions have none: the
// VPD steps after the writes rewrite them).
std::span<const WriteRow> write_rows();
// The step of a region code, or null.
const WriteRow* write_row(std::uint32_t code);

// The flash update sequence.
std::array<std::uint32_t, kSequenceLength> flash_update_sequence();

// What the build needs besides the image.
struct PlanInput {
    std::span<const std::uint8_t> image;
    std::span<const SDM_OPT_ROM_REGION> layout;          // the adapter's regions
    std::span<const std::uint8_t> saved_fc_boot_code;    // the running 0x07 (empty: none)
    std::span<const std::uint8_t> saved_fcoe_boot_code;  // the running 0xA2 (empty: none)
    SAdapterImageInfo info{};                            // the adapter, filled
    const SDMDevice* device = nullptr;                   // for the BIOS defaults only
};

// The build's result, with the statuses of the shared row build: the FC
// and FCoE boot code, with the layout table behind it, must also fit the
// boot-code buffer. An entry listed twice is written twice.
using Plan = single::Plan;

Plan build_plan(const PlanInput& input);
// The same build over the running boot codes the update read.
Plan build_update(const single::BuildInput& input);

}  // namespace morix::flash::wenna
