// The Vint online update's build, without flash I/O: the match list, the
// validation and combining of an image for one adapter, and every region
// buffer written into the copies of the set that is not running (the FC
// board config with the adapter's own settings carried over, the boot code
// with its BIOS defaults). The updater reads first, builds, then writes;
// the tests and the fuzz target drive the build alone.
#pragma once

#include "pelkoplan.h"

#include "flashversions_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morix::flash::vint {

inline constexpr std::size_t kMatchListLength = 20;
inline constexpr std::uint32_t kExpectedRegions = 20;

inline constexpr std::uint32_t kBootCode = 0x07;
inline constexpr std::uint32_t kBootCode2 = 0x09;
inline constexpr std::uint32_t kBoardConfig = 0xBA;
inline constexpr std::uint32_t kBoardConfig2 = 0x10B;
inline constexpr std::uint32_t kRiscFirmware = 0x01;

// Refusals of the build after a passed validation (besides -4, 507, 115
// and 458 of the Pelko build): the adapter's board settings could not be
// carried into the new FC board config.
inline constexpr std::uint32_t kBoardConfigNotKept = 531;
inline constexpr std::uint32_t kChipRevisionMismatch = 505;

// The match list: the set-1 codes the image's entries are matched against.
std::array<std::uint32_t, kMatchListLength> match_list();

struct PlanInput {
    std::span<const std::uint8_t> image;  // without a PLDM package header
    std::span<const SDM_OPT_ROM_REGION> layout;
    std::span<const std::uint8_t> bios_backup;          // the running boot code
    std::span<const std::uint8_t> board_config_backup;  // the running FC board config (empty: none)
    SAdapterImageInfo info{};
    SD_ACTIVE_REGIONS active{};         // which set and board config copy run
    const SDMDevice* device = nullptr;  // for the carried-over settings only
};

struct Plan {
    std::uint32_t status = 0;  // as pelko::Plan, plus 531 and 505
    bool validated = false;
    SFlashComponentsVersion versions{};
    std::uint16_t card_type = 0;
    std::vector<pelko::RegionWrite> writes;  // in match-list order
    bool board_config = false;               // the FC board config is among the writes
};

Plan build_plan(const PlanInput& input);

}  // namespace morix::flash::vint
