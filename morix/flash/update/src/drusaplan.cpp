// The Drusa update's build: its sequence, its write rows, its checks and
// the component lengths against the flash regions; the shared row build
// validates, combines and makes every region buffer before the first write.
#include "drusaplan.h"

#include "drusacombine_internal.h"
#include "familyvalidation_internal.h"
#include "morix/iltchecks.h"
#include "morix/logmessage.h"

#include "regionlayout.h"

#include <optional>

namespace morix::flash::drusa {

namespace {

using single::Handling;
using single::Writer;

// The first nine codes match the rows of kRows one for one and in the same order; the tenth,
// kNicCnaVpd, has no row there. A region added to the writes therefore needs an entry in both
// tables. std::array fills missing initialisers with zero without complaint, so a larger
// kSequenceLength also needs its code added here.
constexpr std::array<std::uint32_t, kSequenceLength> kSequence{0x2E, kFcoeBootCode, 0x4F, single::kCrbInit, 0x72, 0x73,
                                                               0xB1, 0xA3,          0x97, kNicCnaVpd};

// Every write hands the caller's reset choice over as it stands.
constexpr Writer kWriter = Writer::reset_word_as_it_stands;
// Three rows (0xB1, 0xA3 and 0x97) share the number 459, so that number alone does not tell which
// region a row belongs to; the region code does.
constexpr WriteRow kRows[] = {
    {0x2E, "Updating Adapter NIC Boot Code... ", Handling::layout_table, 502, kWriter},
    {kFcoeBootCode, "Updating Adapter FCoE Boot Code... ", Handling::boot_defaults, 458, kWriter},
    {0x4F, "Updating Adapter iSCSI Boot Code... ", Handling::layout_table, 501, kWriter},
    {single::kCrbInit, "Updating Adapter CRBInit... ", Handling::chip_test, 503, kWriter},
    {0x72, "Updating Adapter BootLoader... ", Handling::plain, 504, kWriter},
    {0x73, "Updating Adapter Varnick ... ", Handling::plain, 500, kWriter},
    {0xB1, "Updating Adapter Reset Sequence... ", Handling::chip_test, 459, kWriter},
    {0xA3, "Updating Adapter MiniDump Templates... ", Handling::chip_test, 459, kWriter},
    {0x97, "Updating Adapter NIC/CNA FW... ", Handling::chip_test, 459, kWriter},
};

// Each listed region of the sequence must hold its image's component.
std::uint32_t lengths_fit(std::span<const std::uint8_t> flash, std::span<const SDM_OPT_ROM_REGION> layout) {
    // This loop only writes debug lines. Nothing it finds changes the result, which comes from the
    // region_lengths_fit call below it.
    for (std::size_t i = 0; i < kSequence.size(); ++i) {
        // An empty optional means there is no size to log for this code, so the region is passed
        // over and is not treated as an error here.
        const std::optional<std::uint32_t> region_size = layout_region_size(layout, kSequence[i]);
        if (!region_size) continue;
        // The index is the position in kSequence, not a count of logged regions, so skipped
        // regions leave gaps in the numbers.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Validating Region [%d] = 0x%x", kWho, static_cast<int>(i),
                       kSequence[i]);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Validating FLT Region 0X%02x Size=0X%X(%d)", kWho, kSequence[i],
                       *region_size, static_cast<int>(*region_size));
    }
    const std::uint32_t status = pelko::region_lengths_fit(flash, layout, kSequence);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Status=%d\n", kWho, static_cast<int>(status));
    return status;
}

// The regions-to-update check looks for the image regions of the sequence.
constexpr single::RowBuild kBuild{
    .checks = {.who = kWho,
               .sequence = InitDrusaFlashUpdateSequence,
               .sequence_length = kSequenceLength,
               .checked = kRequiredRegions,
               .regions = ValidateDrusaILTImageRegionsToUpdate,
               .header = ValidateDrusaILTImageHeader,
               .card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList,
               .components = ValidateDrusaImageComponents,
               .combine = morix::combine_drusa_image,
               .combiner = "CombineDrusaImageComponentsInBuffer",
               .by_revision = true},
    .rows = kRows,
    .boot_code_buffer = UINT32_MAX,
    .fits = lengths_fit,
};

}  // namespace

// kRows is constexpr, so the span is usable even while globals of other sources are being
// initialised, which is when kUpdate calls this.
std::span<const WriteRow> write_rows() { return kRows; }

const WriteRow* write_row(std::uint32_t code) { return single::row_of(kRows, code); }

// The codes are fetched through the exported C function instead of being copied from kSequence, so
// C++ callers and C callers get the same answer.
std::array<std::uint32_t, kSequenceLength> flash_update_sequence() {
    return single::sequence_of<kSequenceLength>(InitDrusaFlashUpdateSequence);
}

Plan build_update(const single::BuildInput& input) { return single::build_rows(kBuild, input); }

// Turns the single saved boot code of PlanInput into the list form that build_update takes. The
// list is a local array and lives only until the build returns.
Plan build_plan(const PlanInput& in) {
    const single::RunningBootCode running[] = {{kFcoeBootCode, in.saved_boot_code}};
    return build_update({in.image, in.layout, running, in.info, in.device});
}

}  // namespace morix::flash::drusa

// The chip revision is ignored: every revision gets the same sequence.
extern "C" void InitDrusaFlashUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t /*chipRevision*/) {
    using namespace morix::flash;
    single::fill_sequence(drusa::kSequence, sequence, count, count, "InitDrusaFlashUpdateSequence");
}
