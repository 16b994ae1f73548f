// The Drusa update's build, without flash I/O: the flash update sequence,
// the table of its write steps, and the build that validates an image for
// one adapter, combines it, checks every component's length against its
// flash region and prepares every region buffer in write order. The
// updater reads first, builds, then writes; the tests and the fuzz target
// drive the build alone.
#pragma once

#include "singlecopy_plan.h"

#include "morix/drusaupdate.h"

#include <array>
#include <cstdint>
#include <span>

namespace morix::flash::drusa {

inline constexpr const char* kWho = "CNADrusaOptionROMRegionUpdate";
inline constexpr std::size_t kSequenceLength = DRUSA_SEQUENCE_LENGTH;
inline constexpr std::uint32_t kRequiredRegions = DRUSA_REQUIRED_REGIONS;
inline constexpr std::uint32_t kFcoeBootCode = 0xA2;
inline constexpr std::uint32_t kNicCnaVpd = 0x81;

using WriteRow = single::WriteRow;

// The write steps in sequence order (the NIC/CNA VPD has none: the VPD step
// after the writes rewrites it).
std::span<const WriteRow> write_rows();
// The step of a region code, or null.
const WriteRow* write_row(std::uint32_t code);

// The flash update sequence.
std::array<std::uint32_t, kSequenceLength> flash_update_sequence();

// What the build needs besides the image.
struct PlanInput {
    std::span<const std::uint8_t> image;
    std::span<const SDM_OPT_ROM_REGION> layout;     // the adapter's regions
    std::span<const std::uint8_t> saved_boot_code;  // the running FCoE boot code (empty: none)
    SAdapterImageInfo info{};                       // the adapter, filled
    const SDMDevice* device = nullptr;              // for the BIOS defaults only
};

// The build's result, with the statuses of the shared row build; its -4
// also comes from the length check of every listed region of the sequence,
// which `validated` includes. The FCoE firmware the image may carry is
// combined but never written.
using Plan = single::Plan;

Plan build_plan(const PlanInput& input);
// The same build over the running boot codes the update read.
Plan build_update(const single::BuildInput& input);

}  // namespace morix::flash::drusa
