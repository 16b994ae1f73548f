// The Vint online update's build: validation, combining and every region
// buffer, before the session opens.
#include "vintplan.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "onlinesession_internal.h"
#include "morix/preserve.h"
#include "vintcombine_internal.h"

#include "regionlayout.h"

#include <algorithm>
#include <climits>
#include <new>

namespace morix::flash::vint {

namespace {

// Builds the region writes for one adapter and image in two passes that build_plan hands to
// pelko::build_in_steps. The first pass validates the image and combines its components into a
// flash-sized buffer; the second walks the match list and cuts a buffer from that combined flash
// for each applying entry. The second pass needs the card type the first one stores in the plan,
// so their order is fixed. A table keyed by region code decides what must hold or be patched
// before a write is queued, and a non-zero status ends the build.
constexpr std::uint16_t kNoCardType = 0xFFFF;
constexpr std::uint32_t kNoCardTypeMatch = 520;
constexpr std::uint32_t kCombineFailed = 521;
constexpr std::uint32_t kComponentsFailed = 522;

// What the build does before a region's write: the chip test, or for the
// RISC firmware a chip revision that must match; the boot code's table and
// defaults; the board config's carried settings.
enum class Before { nothing, chip_test, boot_code, boot_expansion, board_config, firmware };
struct Step {
    std::uint32_t code;
    Before before;
};
// The order of these rows has no effect on the writes, which follow match_list. A match-list code
// without a row here gets no write at all.
constexpr Step kSteps[] = {
    {0x9E, Before::nothing},           {kBootCode, Before::boot_code}, {0x11, Before::boot_expansion},
    {0xD2, Before::chip_test},         {0xD1, Before::chip_test},      {0xCF, Before::chip_test},
    {0x13, Before::chip_test},         {0x101, Before::chip_test},     {0xD3, Before::chip_test},
    {0x102, Before::chip_test},        {0x103, Before::chip_test},     {kBoardConfig, Before::board_config},
    {kRiscFirmware, Before::firmware},
};

// Null tells build_writes to pass the code over; that also covers slots of the match list left at
// zero, since no row has code 0.
const Step* step_of(std::uint32_t code) {
    for (const Step& s : kSteps)
        if (s.code == code) return &s;
    return nullptr;
}

std::uint32_t validate_and_combine(const PlanInput& in, Plan& plan, std::vector<std::uint8_t>& flash) {
    const auto list = match_list();
    const std::uint8_t* image = in.image.data();
    const std::uint32_t size = length32(in.image.size());
    const std::uint16_t revision = in.info.ChipRevision;
    const auto ssdid = static_cast<std::uint16_t>(in.info.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(in.info.SSVID);

    auto status = static_cast<std::uint32_t>(
        ValidateVintILTImageRegionsToUpdate(image, size, list.data(), kMatchListLength - 1, revision));
    if (status == 0)
        status = static_cast<std::uint32_t>(ValidateVintILTImageHeader(ssdid, ssvid, image, size, revision));
    if (status != 0) return status;
    plan.card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList(image, size, ssdid, ssvid);
    // The sentinel has to be caught here, before the component count and the combining use it as a
    // real card type.
    if (plan.card_type == kNoCardType) return kNoCardTypeMatch;
    // The input stays untouched; component validation and combining get this copy, which carries
    // the card type found in the image.
    SAdapterImageInfo info = in.info;
    info.CardType = plan.card_type;
    // Every component counted for this card must validate: with a count of 12 and 11 validated,
    // the build ends with 522.
    const std::uint8_t count = HowManyImagesForCardTypeGeneric(image, size, plan.card_type, revision);
    if (ValidateVintImageComponents(image, size, count, plan.card_type, &plan.versions, info) != count)
        return kComponentsFailed;
    flash.assign(in.image.size(), 0);
    if (!pelko::combined_whole(
            flash, in.image, plan.card_type, revision, "CombineVintImageComponentsInBuffer",
            [&](const ILT_Region_t& entry) { return morix::combine_vint_image(flash, entry, in.image, info); }, count))
        return kCombineFailed;
    // The lengths are checked on the combined flash, not on the image, because the region buffers
    // are cut from it.
    return pelko::region_lengths_fit(flash, in.layout, list);
}

// Whether the entry is for this adapter's chip: passed over (no write,
// no refusal) when not.
bool for_this_chip(const ILT_Region_t& entry, std::uint16_t revision) {
    const std::uint32_t offset = HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh);
    // An entry revision of 0 passes this test. On a revision 2 adapter, entries with 0 or 2 go on
    // to the check below and one with 3 is skipped.
    if (entry.chipRevision != 0 && entry.chipRevision != revision) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: Skipping Region No=0x%x Offset=0x%x",
                       entry.regionCode, offset);
        return false;
    }
    if (ValidateImageChipRevision(&entry, revision) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "VintOnlineFlashUpdate: Chip version not matched (Region No=0x%x Offset=0x%x)", entry.regionCode,
                       offset);
        return false;
    }
    return true;
}

std::uint32_t build_write(const PlanInput& in, std::span<const std::uint8_t> flash, const Step& step,
                          const ILT_Region_t& entry, std::uint32_t region_size, Plan& plan) {
    const std::uint16_t revision = in.info.ChipRevision;
    // A firmware mismatch refuses the whole build with 505, while a mismatch in the next test
    // merely leaves the entry out.
    if (step.before == Before::firmware && ValidateImageChipRevision(&entry, revision) != 0)
        return kChipRevisionMismatch;
    if ((step.before == Before::chip_test || step.before == Before::board_config) && !for_this_chip(entry, revision))
        return 0;
    pelko::RegionWrite write;
    write.code = step.code;
    // The code stays the match-list one; the region actually written is chosen from the active
    // set.
    write.region = CoreGetAlternateRegion(step.code, &in.active);
    std::size_t length = 0;
    if (const std::uint32_t status = pelko::component_buffer(flash, entry, region_size, write.buffer, length);
        status != 0)
        return status;
    switch (step.before) {
    case Before::boot_code:
    case Before::boot_expansion:
        // Uses the length that component_buffer returned, so the table can only be appended after
        // that call.
        if (const std::uint32_t status = pelko::append_layout_table(flash, length, write.buffer); status != 0)
            return status;
        // Returning here keeps a boot code without its BIOS defaults out of plan.writes.
        if (step.before == Before::boot_code && !pelko::keep_boot_defaults(in.device, in.bios_backup, write.buffer))
            return pelko::kBuildDefaultsLost;
        break;
    case Before::board_config:
        // The adapter's own transceiver, credit-recovery and FEC settings go
        // into the new table; without the running copy there are none to
        // carry, and the table would reset them.
        if (in.board_config_backup.empty() ||
            CorePreserveFCBrdCfgData(const_cast<SDMDevice*>(in.device), in.board_config_backup.data(),
                                     length32(in.board_config_backup.size()), write.buffer.data(),
                                     length32(write.buffer.size())) != 0)
            return kBoardConfigNotKept;
        plan.board_config = true;
        break;
    case Before::firmware:
        write.attributes = pelko::firmware_attributes_of(write.buffer, FIRMWARE_SUPPORTS_VINT);
        break;
    case Before::nothing:
    case Before::chip_test: break;
    }
    // Reached only after every preparation succeeded, so a queued buffer is complete.
    plan.writes.push_back(std::move(write));
    return 0;
}

// Stops at the first refusal; writes queued before it are still in the plan, so the status must be
// looked at first.
std::uint32_t build_writes(const PlanInput& in, std::span<const std::uint8_t> flash, Plan& plan) {
    for (const std::uint32_t code : match_list()) {
        const Step* step = step_of(code);
        if (step == nullptr) continue;
        const auto entries = pelko::applying_entries(flash, code, plan.card_type, in.info.ChipRevision);
        // A board config for this adapter needs the running copy's settings,
        // whichever copy the layout lacks.
        if (step->before == Before::board_config && !entries.empty() && in.board_config_backup.empty())
            return kBoardConfigNotKept;
        // A region the adapter's layout does not list is skipped without an error.
        const std::optional<std::uint32_t> region_size = layout_region_size(in.layout, code);
        if (!region_size) continue;
        for (const ILT_Region_t* entry : entries)
            if (const std::uint32_t status = build_write(in, flash, *step, *entry, *region_size, plan); status != 0)
                return status;
    }
    return 0;
}

}  // namespace

// Validation and write building both take their codes from here, so they work on the same list in
// the same order.
std::array<std::uint32_t, kMatchListLength> match_list() {
    std::array<std::uint32_t, kMatchListLength> list{};
    InitOnlineFlashUpdateSequenceForVintAdapter(list.data(), kMatchListLength, 0, 1);
    return list;
}

Plan build_plan(const PlanInput& in) {
    Plan plan = pelko::build_in_steps<Plan>(
        in.info, in.image.size(),
        [&](Plan& built, std::vector<std::uint8_t>& flash) { return validate_and_combine(in, built, flash); },
        [&](Plan& built, std::span<const std::uint8_t> flash) { return build_writes(in, flash, built); });
    // The flag is set as soon as the board config is queued. If a later region then fails, for
    // example firmware with 505, it would otherwise claim a write that must not happen.
    if (plan.status != 0) plan.board_config = false;
    return plan;
}

}  // namespace morix::flash::vint
