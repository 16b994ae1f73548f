// The Pelko updates without flash I/O: the image-status record rules of
// both updates, and the build that validates an image for one adapter,
// combines it and prepares every region buffer the update will write. The
// updaters read first, build, then write; the tests and the fuzz target
// drive the build alone.
#pragma once

#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"

#include <array>
#include <climits>
#include <new>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::flash::pelko {

inline constexpr std::uint32_t kAllRegions = 0xFF;
inline constexpr std::uint32_t kPrimaryStatus = 0x95;
inline constexpr std::uint32_t kSecondaryStatus = 0x96;
inline constexpr std::uint32_t kBootCode = 0x07;
inline constexpr std::uint32_t kBootCode2 = 0x09;
inline constexpr std::uint32_t kRiscFirmware = 0x01;
inline constexpr std::size_t kStatusRecordSize = 16;

// Mask of a record that was not read or not valid.
inline constexpr std::uint8_t kMaskUnknown = 2;

// One image-status region as read from the adapter.
struct StatusCopy {
    std::vector<std::uint8_t> region;  // the whole region; empty when its size was not obtained
    bool read = false;                 // the region was read (else it stays zero-filled)
    std::uint8_t mask = kMaskUnknown;
    std::uint16_t generation = 0;
};

// Fills mask and generation from the region's record; a secondary record
// that was read but is not valid is rebuilt (signature and checksum) and its
// generation taken from it, its mask staying unknown.
void judge_status_copy(StatusCopy& copy, bool secondary);

// Sets the record at the start of `region`: mask bit 0, and the generation
// when given; then its checksum. Nothing for a region shorter than a record.
void stamp_record(std::span<std::uint8_t> region, bool active, std::optional<std::uint16_t> generation);

// The offline update's rule: whether the records are rewritten so that set
// 1 is active, and the generations then.
struct OfflineRecords {
    bool rewrite = false;
    std::uint16_t primary = 0;
    std::uint16_t secondary = 0;
    const char* debug = nullptr;  // the decision's debug line, if any
};
OfflineRecords offline_records(std::uint8_t primary_mask, std::uint8_t secondary_mask, std::uint16_t primary_gen,
                               std::uint16_t secondary_gen);

// The online update's rule: the set written and its new generation.
struct OnlineTarget {
    std::uint8_t set = 1;
    std::uint16_t generation = 0;
    const char* label = "";
};
OnlineTarget online_target(std::uint8_t primary_mask, std::uint8_t secondary_mask, std::uint16_t primary_gen,
                           std::uint16_t secondary_gen);

// The whole-region buffer of an image-status write: 0xFF with the record
// (the first 16 bytes of `copy`) at its start.
std::vector<std::uint8_t> status_write_buffer(const std::vector<std::uint8_t>& copy);

// What the build needs besides the image.
struct PlanInput {
    std::span<const std::uint8_t> image;            // the image, without a PLDM package header
    std::span<const SDM_OPT_ROM_REGION> layout;     // the adapter's regions
    std::span<const std::uint8_t> saved_boot_code;  // the running set's boot code (empty: none)
    SAdapterImageInfo info{};                       // the adapter, filled
    std::uint8_t set = 1;                           // the image set written
    bool online = false;                            // the online update's write steps
    const SDMDevice* device = nullptr;              // for the boot code's defaults only
};

// One region write of the plan, in write order.
struct RegionWrite {
    std::uint32_t code = 0;    // the sequence code (a primary region)
    std::uint32_t region = 0;  // the region written (the set's copy)
    std::vector<std::uint8_t> buffer;
    std::uint64_t attributes = 0;  // online RISC firmware: the attributes sent before the write
};

// The build's result. `status` 0: the writes may go. Otherwise the
// validation's status (450, 451, 505, 506, 507, 520, 521, 522, -4 as the
// unsigned word 0xFFFFFFFC), or one of the build's own refusals after it:
// -4 a component (the boot code with the layout table behind it) longer
// than its region, 507 a component outside the image, 115 no memory, 458
// the boot code's defaults could not be kept.
struct Plan {
    std::uint32_t status = 0;
    bool validated = false;  // the validation passed (the refusal is the build's own)
    SCnaFlashImageVersions versions{};
    std::uint16_t card_type = 0;
    std::vector<RegionWrite> writes;
};

inline constexpr std::uint32_t kRegionTooLarge = static_cast<std::uint32_t>(-4);
inline constexpr std::uint32_t kComponentOutside = 507;
inline constexpr std::uint32_t kBuildDefaultsLost = 458;

// The flash update sequence, the match list of both updates.
std::array<std::uint32_t, PELKO_SEQUENCE_LENGTH> flash_update_sequence();

// ---- shared by the dual-image families' builds --------------------------------

// The entries of the combined buffer's layout table for `code` (the time
// stamp left out) that apply to the card type and, when given, the chip
// revision, in order.
std::vector<const ILT_Region_t*> applying_entries(std::span<const std::uint8_t> flash, std::uint32_t code,
                                                  std::uint16_t card_type, std::optional<std::uint16_t> chip_revision);

// The region buffer of an entry: `region_size` bytes of 0xFF with the
// component at its start, its length out. 0; 507 for a component outside
// the buffer, -4 for one longer than the region.
std::uint32_t component_buffer(std::span<const std::uint8_t> flash, const ILT_Region_t& entry,
                               std::uint32_t region_size, std::vector<std::uint8_t>& buffer, std::size_t& length);

// The layout table at the start of the combined buffer copied behind the
// boot code's component of `length` bytes; -4 when both do not fit.
std::uint32_t append_layout_table(std::span<const std::uint8_t> flash, std::size_t length,
                                  std::vector<std::uint8_t>& buffer);

// The adapter's BIOS defaults carried from the running boot code into the
// new one; false when they could not be.
bool keep_boot_defaults(const SDMDevice* device, std::span<const std::uint8_t> running,
                        std::vector<std::uint8_t>& buffer);

// The attributes the FC library compares at activation, from the RISC
// firmware's header (0 when it does not name `supported_device`).
std::uint64_t firmware_attributes_of(std::span<const std::uint8_t> firmware, std::uint32_t supported_device);

// Combines the image into `flash`, each entry of the card type (and of the
// chip revision, when given) through `combine_one`: true only when every
// entry combined and their number is `expected`. The
// combining walk answers a count or a failure code in one number, so a
// failure is watched entry by entry, not read from the answer.
bool combined_whole(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, std::uint16_t card_type,
                    std::optional<std::uint16_t> chip_revision, const char* who,
                    const std::function<std::uint8_t(const ILT_Region_t&)>& combine_one, std::uint16_t expected);

// The region-length check for each of `codes` the layout lists: 0, or the
// first refusal (-4).
std::uint32_t region_lengths_fit(std::span<const std::uint8_t> flash, std::span<const SDM_OPT_ROM_REGION> layout,
                                 std::span<const std::uint32_t> codes);

// The shape both families' builds share: validation and combining into the
// flash buffer, then, for a request of all regions, every write (a request
// for one region writes none: the updaters refuse it). A refusal leaves no
// write; a failed allocation refuses with 115.
template <class Plan, class Validate, class Writes>
Plan build_in_steps(const SAdapterImageInfo& info, std::size_t image_size, Validate validate, Writes writes) {
    Plan plan;
    if (image_size > UINT32_MAX) {
        plan.status = kComponentOutside;
        return plan;
    }
    try {
        std::vector<std::uint8_t> flash;
        plan.status = validate(plan, flash);
        if (plan.status != 0) return plan;
        plan.validated = true;
        if (info.RequestRegion != kAllRegions) return plan;
        plan.status = writes(plan, flash);
    } catch (const std::bad_alloc&) {
        plan.status = MORIX_TOOL_OUT_OF_MEMORY;
    }
    if (plan.status != 0) plan.writes.clear();
    return plan;
}

// Validates the image for the adapter, combines it and builds every region
// buffer (0xFF-filled region, the component, the layout table behind the
// boot code with the adapter's defaults kept, chip-tested regions passed
// over). Sequence codes that the layout does not hold are passed over.
Plan build_plan(const PlanInput& input);

}  // namespace morix::flash::pelko
