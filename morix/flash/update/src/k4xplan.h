// The K4X update's build, without flash I/O: the validation of an image for
// one adapter, its combining, and the seven region buffers in write order
// (0xFF-filled regions with the component, the layout table behind each
// boot code, the adapter's BIOS defaults kept in the FCoE boot code). The
// updater reads first, builds, then writes; the tests and the fuzz target
// drive the build alone.
#pragma once

#include "singlecopy_plan.h"

#include "morix/k4xupdate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morix::flash::k4x {

inline constexpr const char* kWho = "CNAK4ORevA0ptionROMRegionUpdate";
inline constexpr std::size_t kSequenceLength = K4X_SEQUENCE_LENGTH;
inline constexpr std::size_t kRequiredRegions = K4X_REQUIRED_REGIONS;

inline constexpr std::uint32_t kFcoeBootCode = 0x07;
inline constexpr std::uint32_t kIscsiBootCode = 0x4F;
inline constexpr std::uint32_t kNicBootCode = 0x2E;
inline constexpr std::uint32_t kCrbInit = single::kCrbInit;
inline constexpr std::uint32_t kFirmwareOf54 = 0x74;
inline constexpr std::uint32_t kFirmware = 0x97;
inline constexpr std::uint32_t kVpd = 0x81;
// The chip revision whose firmware is region 0x74.
inline constexpr std::uint16_t kFirstRevision = 0x54;

// The build's refusal when the seven regions cannot each be written once:
// a region the layout does not list (or lists with no bytes), or a region
// for which the image holds no component of the adapter's card type and
// chip revision, or more than one.
inline constexpr std::uint32_t kNotSevenRegions = 34;

// The update sequence of an adapter of `chip_revision`.
std::array<std::uint32_t, kSequenceLength> update_sequence(std::uint16_t chip_revision);

using WriteRow = single::WriteRow;

// The write steps of either chip revision's sequence, in sequence order
// (chip_test: the chip rule of CRBInit and the firmware), each with its
// write gate.
std::span<const WriteRow> write_rows();
// The step of a region code, or null.
const WriteRow* write_row(std::uint32_t code);

struct PlanInput {
    std::span<const std::uint8_t> image;            // the image file's bytes
    std::span<const SDM_OPT_ROM_REGION> layout;     // the adapter's regions
    std::span<const std::uint8_t> saved_boot_code;  // the adapter's FCoE boot code (empty: none to keep)
    SAdapterImageInfo info{};                       // the adapter, filled (its chip revision picks the firmware)
    const SDMDevice* device = nullptr;              // for the BIOS defaults only
};

// The build's result. `status` 0: the writes may go. Otherwise the
// validation's status (450, 451, 452, 453, 505, 506, 507), or one of the
// build's own refusals after it: -4 (the unsigned word 0xFFFFFFFC) a
// component, with the layout table behind boot code, longer than its
// region; 507 a component outside the image; 115 no memory; 458 the BIOS
// defaults could not be kept; kNotSevenRegions. A validated image of a
// request for other than all regions gives status 0 and no writes. The
// writes are the seven regions in sequence order.
using Plan = single::Plan;

// Validates and combines the image and builds the seven region buffers
// (0xFF-filled regions with the component, the layout table behind each
// boot code, the adapter's BIOS defaults kept in the FCoE boot code).
Plan build_plan(const PlanInput& input);
// The same build over the running boot code the update read.
Plan build_update(const single::BuildInput& input);

}  // namespace morix::flash::k4x
