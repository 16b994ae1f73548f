// The first converged family's build: validation, combining and every
// region buffer, before the first write.
#include "cnaplan.h"

#include "cnacombine_internal.h"
#include "morix/cnaupdate.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "morix/logmessage.h"

#include "regionlayout.h"

#include <optional>

namespace morix::flash::cna {

namespace {

// This family has no regions-to-update check; its header check at chip
// revision 0 looks at the signature, the table and the card type only, its
// component check at no chip revision, and its entries are combined by
// card type alone, whatever chip revision they name.
constexpr single::ImageChecks kChecks{
    .who = kWho,
    .sequence = nullptr,
    .sequence_length = 0,
    .checked = 0,
    .regions = nullptr,
    .header = [](std::uint32_t ssdid, std::uint32_t ssvid, const std::uint8_t* image, std::uint32_t size,
                 std::uint16_t) { return ValidateILTImageHeader(ssdid, ssvid, image, size, 0); },
    .card_type = ILT_CardTypeList_GetMyCardTypeFromCardList,
    .components = [](const std::uint8_t* image, std::uint32_t size, std::uint8_t count, std::uint16_t card_type,
                     SCnaFlashImageVersions* versions,
                     std::uint16_t) { return ValidateImageComponents(image, size, count, card_type, versions); },
    .combine = morix::combine_cna_image,
    .combiner = "CombineImageComponentsInBuffer",
    .by_revision = false};

std::uint32_t build_writes(const PlanInput& in, std::span<const std::uint8_t> flash, Plan& plan) {
    for (const std::uint32_t code : flash_update_sequence()) {
        if (code == kEdcFirmware && !in.edc_update) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: adapter takes no EDC firmware update", kWho);
            continue;
        }
        const std::optional<std::uint32_t> region_size = layout_region_size(in.layout, code);
        if (!region_size) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x not in the flash layout, passed over", kWho, code);
            continue;
        }
        // Both boot codes take the layout table; the FCoE boot code always
        // carries the adapter's BIOS defaults, which cannot be kept without
        // its running copy.
        const single::RegionBuild how{.code = code,
                                      .region_size = *region_size,
                                      .room = *region_size,
                                      .layout_table = code == kNicBootCode || code == kFcoeBootCode,
                                      .keep_defaults = code == kFcoeBootCode,
                                      .running = in.saved_boot_code};
        for (const ILT_Region_t* entry : pelko::applying_entries(flash, code, plan.card_type, std::nullopt))
            if (const std::uint32_t status = single::region_write(flash, *entry, how, in.device, kWho, plan.writes);
                status != 0)
                return status;
    }
    return 0;
}

}  // namespace

std::array<std::uint32_t, kSequenceLength> flash_update_sequence() {
    std::array<std::uint32_t, kSequenceLength> sequence{};
    InitCNAFlashUpdateSequence(sequence.data());
    return sequence;
}

Plan build_plan(const PlanInput& in) {
    Plan plan = pelko::build_in_steps<Plan>(
        in.info, in.image.size(),
        [&](Plan& built, std::vector<std::uint8_t>& flash) {
            return single::validate_and_combine(kChecks, in.image, in.info, built, flash);
        },
        [&](Plan& built, std::vector<std::uint8_t>& flash) {
            const std::uint32_t status = build_writes(in, flash, built);
            if (status == 0) built.combined = std::move(flash);
            return status;
        });
    if (plan.status != 0) plan.combined.clear();
    return plan;
}

}  // namespace morix::flash::cna

extern "C" void InitCNAFlashUpdateSequence(uint32_t* sequence) {
    if (sequence == nullptr) return;
    using namespace morix::flash::cna;
    constexpr std::uint32_t kOrder[kSequenceLength] = {kNicBootCode, kMpiConfig,    kEdcFirmware,
                                                       kMpiFirmware, kFcoeBootCode, kFcoeFirmware};
    static_assert(kSequenceLength == CNA_FLASH_UPDATE_SEQUENCE_LENGTH);
    for (std::size_t i = 0; i < kSequenceLength; ++i) sequence[i] = kOrder[i];
}
