// The K4X update's build: validation, combining and the seven region
// buffers, before anything is written. Every region holds one copy, so
// whatever would stop the update halfway (a region the layout lacks, a
// component missing, of another chip revision or too long, BIOS defaults
// that cannot be kept, no memory) stops it here.
#include "k4xplan.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "k4xcombine_internal.h"
#include "morix/logmessage.h"

#include "regionlayout.h"

#include <optional>

namespace morix::flash::k4x {

namespace {

using single::Handling;
using single::Writer;

constexpr Writer kFcGate = Writer::k4x_fc_gate;
constexpr WriteRow kRows[] = {
    {kFcoeBootCode, "Updating Adapter FCoE Boot Code... ", Handling::boot_defaults, kNotSevenRegions, kFcGate},
    {kIscsiBootCode, "Updating Adapter iSCSI Boot Code... ", Handling::layout_table, kNotSevenRegions, kFcGate},
    {kNicBootCode, "Updating Adapter NIC Boot Code... ", Handling::layout_table, kNotSevenRegions,
     Writer::k4x_ethernet_gate},
    {kCrbInit, "Updating Adapter CRBInit... ", Handling::chip_test, kNotSevenRegions, kFcGate},
    {0x72, "Updating Adapter BootLoader... ", Handling::plain, kNotSevenRegions, kFcGate},
    {0x73, "Updating Adapter Varnick ... ", Handling::plain, kNotSevenRegions, kFcGate},
    {kFirmwareOf54, "Updating Adapter FW... ", Handling::chip_test, kNotSevenRegions, kFcGate},
    {kFirmware, "Updating Adapter FW... ", Handling::chip_test, kNotSevenRegions, kFcGate},
};

// Entries are combined by card type alone: the chip revision picks among
// them when the writes are built.
constexpr single::ImageChecks kChecks{.who = kWho,
                                      .sequence = InitK4XFlashUpdateSequence,
                                      .sequence_length = kSequenceLength,
                                      .checked = kSequenceLength,
                                      .regions = ValidateILTImageRegionsToUpdate,
                                      .header = ValidateILTImageHeader,
                                      .card_type = ILT_K4XCardTypeList_GetMyCardTypeFromCardList,
                                      .components = ValidateK4XImageComponents,
                                      .combine = morix::combine_k4x_image,
                                      .combiner = "CombineK4XImageComponentsInBuffer",
                                      .by_revision = false};

// Whether an entry is for this adapter's chip: CRBInit of its chip
// revision (or of any, 0) that the revision check takes, firmware the
// check takes; the other regions carry no chip revision rule.
bool for_this_chip(const WriteRow& row, const ILT_Region_t& entry, std::uint16_t revision) {
    if (row.handling != Handling::chip_test) return true;
    if (row.code == kCrbInit && entry.chipRevision != 0 && entry.chipRevision != revision) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Skipping Region No=0x%x Offset=0x%x", kWho, row.code,
                       HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh));
        return false;
    }
    if (ValidateImageChipRevision(&entry, revision) == 0) return true;
    single::log_other_chip(kWho, row.code, entry);
    return false;
}

std::uint32_t build_writes(const PlanInput& in, std::span<const std::uint8_t> flash, Plan& plan) {
    const std::uint16_t revision = in.info.ChipRevision;
    const auto sequence = update_sequence(revision);
    // The last entry, the VPD region, is the VPD step's.
    for (std::size_t i = 0; i < kRequiredRegions; ++i) {
        const WriteRow& row = *write_row(sequence[i]);
        const std::optional<std::uint32_t> region_size = layout_region_size(in.layout, row.code);
        if (!region_size || *region_size == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x is not in the flash layout", kWho, row.code);
            return kNotSevenRegions;
        }
        const single::RegionBuild how = single::row_build(row, *region_size, in.saved_boot_code);
        std::size_t accepted = 0;
        for (const ILT_Region_t* entry : pelko::applying_entries(flash, row.code, plan.card_type, std::nullopt)) {
            if (!for_this_chip(row, *entry, revision)) continue;
            ++accepted;
            if (const std::uint32_t status = single::region_write(flash, *entry, how, in.device, kWho, plan.writes);
                status != 0)
                return status;
        }
        // One write per region: without one the adapter would be left with
        // part of the new image, with two the region would be written twice.
        if (accepted != 1) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %zu components of region 0x%x for this adapter (required 1)", kWho,
                           accepted, row.code);
            return kNotSevenRegions;
        }
    }
    return 0;
}

}  // namespace

std::array<std::uint32_t, kSequenceLength> update_sequence(std::uint16_t chip_revision) {
    return single::sequence_of<kSequenceLength>(InitK4XFlashUpdateSequence, chip_revision);
}

std::span<const WriteRow> write_rows() { return kRows; }

const WriteRow* write_row(std::uint32_t code) { return single::row_of(kRows, code); }

Plan build_plan(const PlanInput& in) {
    return pelko::build_in_steps<Plan>(
        in.info, in.image.size(),
        [&](Plan& plan, std::vector<std::uint8_t>& flash) {
            return single::validate_and_combine(kChecks, in.image, in.info, plan, flash);
        },
        [&](Plan& plan, std::span<const std::uint8_t> flash) { return build_writes(in, flash, plan); });
}

Plan build_update(const single::BuildInput& in) {
    return build_plan({in.image, in.layout, single::running_of(in.running, kFcoeBootCode), in.info, in.device});
}

}  // namespace morix::flash::k4x

extern "C" void InitK4XFlashUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t chipRevision) {
    using namespace morix::flash::k4x;
    const std::array<std::uint32_t, kSequenceLength> codes{kFcoeBootCode,
                                                           kIscsiBootCode,
                                                           kNicBootCode,
                                                           kCrbInit,
                                                           0x72,
                                                           0x73,
                                                           chipRevision == kFirstRevision ? kFirmwareOf54 : kFirmware,
                                                           kVpd};
    morix::flash::single::fill_sequence(codes, sequence, count, kSequenceLength, "InitK4XFlashUpdateSequence");
}
