// The Wenna update's build: its sequence, its write rows and its checks;
// the shared row build validates, combines and makes every region buffer
// before the first write.
#include "wennaplan.h"

#include "familyvalidation_internal.h"
#include "morix/iltchecks.h"
#include "wennacombine_internal.h"

namespace morix::flash::wenna {

namespace {

using single::Handling;
using single::Writer;

// The regions-to-update check looks for the sequence's codes but its last
// two FC VPD copies.
constexpr std::uint32_t kCheckedSequence = 11;

constexpr std::array<std::uint32_t, kSequenceLength> kSequence{
    kFcBootCode, 0x2E, kFcoeBootCode, 0x4F,       single::kCrbInit, 0x72,   0x73,
    0xA4,        0x01, 0x97,          kNicCnaVpd, kFcVpd0,          kFcVpd1};

constexpr WriteRow kRows[] = {
    {kFcBootCode, "Updating Adapter FC Boot Code... ", Handling::boot_defaults, 458, Writer::reset_word_by_reference},
    {0x2E, "Updating Adapter NIC Boot Code... ", Handling::layout_table, 502, Writer::reset_word_by_reference},
    {kFcoeBootCode, "Updating Adapter FCoE Boot Code... ", Handling::boot_defaults, 458,
     Writer::reset_word_by_reference},
    {0x4F, "Updating Adapter iSCSI Boot Code... ", Handling::layout_table, 501, Writer::reset_word_by_reference},
    {single::kCrbInit, "Updating Adapter CRBInit... ", Handling::chip_test, 503, Writer::reset_word_by_reference},
    {0x72, "Updating Adapter BootLoader... ", Handling::plain, 504, Writer::reset_word_by_reference},
    {0x73, "Updating Adapter Varnick ... ", Handling::plain, 500, Writer::reset_word_by_reference},
    {0xA4, "Updating Adapter FCoE FW... ", Handling::chip_test, 459, Writer::reset_word_as_it_stands},
    {0x01, "Updating Adapter FC FW... ", Handling::chip_test, 459, Writer::reset_word_by_reference},
    {0x97, "Updating Adapter NIC/CNA FW... ", Handling::chip_test, 459, Writer::reset_word_by_reference},
};

// The boot code and the table behind it must fit both the region and the
// buffer the defaults are carried in.
constexpr single::RowBuild kBuild{
    .checks = {.who = kWho,
               .sequence = InitWennaPFlashUpdateSequence,
               .sequence_length = kSequenceLength,
               .checked = kCheckedSequence,
               .regions = ValidateWennaILTImageRegionsToUpdate,
               .header = ValidateWennaILTImageHeader,
               .card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList,
               .components = ValidateWennaImageComponents,
               .combine = morix::combine_wenna_image,
               .combiner = "CombineWennaImageComponentsInBuffer",
               .by_revision = true},
    .rows = kRows,
    .boot_code_buffer = kBootCodeBuffer,
    .fits = nullptr,
};

}  // namespace

std::span<const WriteRow> write_rows() { return kRows; }

const WriteRow* write_row(std::uint32_t code) { return single::row_of(kRows, code); }

std::array<std::uint32_t, kSequenceLength> flash_update_sequence() {
    return single::sequence_of<kSequenceLength>(InitWennaPFlashUpdateSequence);
}

Plan build_update(const single::BuildInput& input) { return single::build_rows(kBuild, input); }

Plan build_plan(const PlanInput& in) {
    const single::RunningBootCode running[] = {{kFcBootCode, in.saved_fc_boot_code},
                                               {kFcoeBootCode, in.saved_fcoe_boot_code}};
    return build_update({in.image, in.layout, running, in.info, in.device});
}

}  // namespace morix::flash::wenna

extern "C" void InitWennaPFlashUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t /*chipRevision*/) {
    using namespace morix::flash;
    single::fill_sequence(wenna::kSequence, sequence, count, count, "InitWennaPFlashUpdateSequence");
}
