// The first converged family's update without flash I/O: the validation of
// an image for one adapter, its combining for the adapter's card type, and
// every region buffer the update will write, in write order. The updater
// reads first, builds, then writes; the tests and the fuzz target drive the
// build alone.
#pragma once

#include "singlecopy_plan.h"

#include "flashversions_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morix::flash::cna {

inline constexpr const char* kWho = "CNAOptionROMRegionUpdate";
inline constexpr std::size_t kSequenceLength = 6;

inline constexpr std::uint32_t kNicBootCode = 0x2E;
inline constexpr std::uint32_t kMpiConfig = 0x41;
inline constexpr std::uint32_t kEdcFirmware = 0x45;
inline constexpr std::uint32_t kMpiFirmware = 0x40;
inline constexpr std::uint32_t kFcoeBootCode = 0x07;
inline constexpr std::uint32_t kFcoeFirmware = 0x01;
inline constexpr std::uint32_t kFcVpd = 0x14;
inline constexpr std::uint32_t kNicVpd = 0x2C;

// The region write order.
std::array<std::uint32_t, kSequenceLength> flash_update_sequence();

struct PlanInput {
    std::span<const std::uint8_t> image;            // the image file whole
    std::span<const SDM_OPT_ROM_REGION> layout;     // the adapter's regions
    std::span<const std::uint8_t> saved_boot_code;  // region 0x07 as the flash holds it (empty: not listed)
    SAdapterImageInfo info{};                       // subsystem IDs, request region, model text
    bool edc_update = false;                        // the adapter takes EDC PHY firmware (0x45)
    const SDMDevice* device = nullptr;              // for the boot code's defaults only
};

// The build's result. `status` 0: the writes may go (none for a request of
// one region, which the updater refuses). Otherwise the header check's
// status (450, 451, 505, 506, 507), 451, 452, 453, or one of the build's
// own refusals after a passed validation: -4 (0xFFFFFFFC) a component, with
// the layout table behind a boot code, longer than its region; 507 a
// component outside the combined buffer; 115 no memory; 458 the adapter's
// BIOS defaults could not be kept.
struct Plan : single::Plan {
    // The combined update buffer (its layout table gives the NIC VPD the
    // multi-boot version); empty unless the build passed.
    std::vector<std::uint8_t> combined;
};

// Validates and combines the image and builds every region buffer: each
// entry of the adapter's card type (any chip revision) for a region of the
// write order that the layout lists, 0xFF past the component; the image's
// layout table behind both boot codes; the adapter's BIOS defaults in the
// FCoE boot code. The EDC PHY firmware only for an adapter that takes it.
Plan build_plan(const PlanInput& input);

}  // namespace morix::flash::cna
