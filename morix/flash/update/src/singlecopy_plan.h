// What the builds of the single-copy families (first converged, K4X, Wenna,
// Drusa) share, without flash I/O: the validation and combining of an image
// for one adapter, the buffer of one region write, and the build over a
// family's table of write rows that the Wenna and Drusa families use whole.
// Their flash holds one copy of each region, so whatever would stop an
// update halfway must stop its build.
#pragma once

#include "pelkoplan.h"

#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morix::flash::single {

// Validation statuses of the builds besides the image checks' own.
inline constexpr std::uint32_t kNoCardType = 451;         // no card type of the image is the adapter's
inline constexpr std::uint32_t kComponentsInvalid = 452;  // a component of the card type failed its check
inline constexpr std::uint32_t kNotCombined = 453;        // the combining failed

// The CRBInit region, whose entries of another chip revision are logged as
// not matched.
inline constexpr std::uint32_t kCrbInit = 0x70;

// A build's result, as the Pelko builds give it: the status, whether the
// validation and combining passed, the image's versions, the adapter's
// card type and the region writes in write order.
using Plan = pelko::Plan;

// What a build does with an entry's component besides copying it to the
// start of a 0xFF-filled buffer of the region's size.
enum class Handling {
    plain,
    layout_table,   // the image layout table copied behind it
    boot_defaults,  // the table behind it, then the adapter's BIOS defaults carried in
    chip_test,      // passed over when the entry is not for the adapter's chip revision
};

// How the update hands a step's buffer to the FC library.
enum class Writer {
    reset_word_by_reference,  // the updater's reset word, which the write may set; a lockdown answer is logged as one
    reset_word_as_it_stands,  // the word's value at this write; a lockdown answer is a plain failure
    k4x_fc_gate,              // FCUpdateK4XOptionRom
    k4x_ethernet_gate,        // EthernetUpdateK4XOptionRom
};

// One write step of a family's sequence: its region, its progress text, the
// build's handling, the status a failed write is logged with, and how it is
// written.
struct WriteRow {
    std::uint32_t code;
    const char* progress;
    Handling handling;
    std::uint32_t failure;
    Writer writer;
};

// The row of a region code, or null.
const WriteRow* row_of(std::span<const WriteRow> rows, std::uint32_t code);

// A family's flash update sequence as its C initializer fills it.
template <std::size_t N>
std::array<std::uint32_t, N> sequence_of(void (*init)(std::uint32_t*, std::uint32_t, std::uint16_t),
                                         std::uint16_t chip_revision = 0) {
    std::array<std::uint32_t, N> sequence{};
    init(sequence.data(), static_cast<std::uint32_t>(N), chip_revision);
    return sequence;
}

// What a family's C sequence initializer does: the first `count` entries
// of `sequence` cleared, then `codes` written whatever `count` is (the
// array holds them all), and the first `logged` entries logged under the
// initializer's name. Nothing for a null array.
void fill_sequence(std::span<const std::uint32_t> codes, std::uint32_t* sequence, std::uint32_t count,
                   std::uint32_t logged, const char* name);

// A running boot code, read before the build, that the new one takes the
// adapter's BIOS defaults from.
struct RunningBootCode {
    std::uint32_t code = 0;
    std::span<const std::uint8_t> bytes;  // empty: none to take them from
};

// The bytes of the running boot code of a region (empty when none was read).
std::span<const std::uint8_t> running_of(std::span<const RunningBootCode> running, std::uint32_t code);

// What a family's build needs besides the image, as the update hands it over.
struct BuildInput {
    std::span<const std::uint8_t> image;
    std::span<const SDM_OPT_ROM_REGION> layout;  // the adapter's regions
    std::span<const RunningBootCode> running;    // the running boot codes read
    SAdapterImageInfo info{};                    // the adapter, filled
    const SDMDevice* device = nullptr;           // for the BIOS defaults only
};

// A family's checks of an image for one adapter and its combining, in the
// order every build takes them: the regions to update and the header, the
// adapter's card type, each component of it, then all of them combined into
// the flash buffer.
struct ImageChecks {
    const char* who;  // the update's name in the log
    // The family's flash update sequence (null: no regions-to-update
    // check), its length, and how many of its leading codes the check
    // looks for.
    void (*sequence)(std::uint32_t* codes, std::uint32_t count, std::uint16_t chip_revision);
    std::uint32_t sequence_length;
    std::uint32_t checked;
    std::int32_t (*regions)(const std::uint8_t* image, std::uint32_t size, const std::uint32_t* sequence,
                            std::uint32_t count, std::uint16_t chip_revision);
    std::int32_t (*header)(std::uint32_t ssdid, std::uint32_t ssvid, const std::uint8_t* image, std::uint32_t size,
                           std::uint16_t chip_revision);
    std::uint16_t (*card_type)(const std::uint8_t* image, std::uint32_t size, std::uint16_t ssdid, std::uint16_t ssvid);
    // How many components of the card type pass their check (their versions
    // noted).
    std::uint8_t (*components)(const std::uint8_t* image, std::uint32_t size, std::uint8_t count,
                               std::uint16_t card_type, SCnaFlashImageVersions* versions, std::uint16_t chip_revision);
    std::uint8_t (*combine)(std::span<std::uint8_t> flash, const ILT_Region_t& entry,
                            std::span<const std::uint8_t> image, const SAdapterImageInfo& info);
    const char* combiner;  // the combining walk's name in the log
    // Only the entries of the adapter's chip revision are counted and
    // combined; otherwise the card type alone picks them.
    bool by_revision;
};

// 0, or the first failing check's status (the image checks' own, 451, 452,
// 453). The card type and the versions go to `plan`, the combined image to
// `flash`.
std::uint32_t validate_and_combine(const ImageChecks& checks, std::span<const std::uint8_t> image,
                                   const SAdapterImageInfo& info, Plan& plan, std::vector<std::uint8_t>& flash);

// How one region's buffer is built from an entry of the combined image.
struct RegionBuild {
    std::uint32_t code = 0;
    std::uint32_t region_size = 0;  // the buffer's length
    // What the component and the table behind it may take: the region, or
    // less for boot code built in a smaller buffer (the rest stays 0xFF).
    std::uint32_t room = 0;
    bool layout_table = false;              // the image layout table behind the component
    bool keep_defaults = false;             // the adapter's BIOS defaults carried in from `running`
    std::span<const std::uint8_t> running;  // the running boot code
};

// The build of a write row's region: the table behind boot code, which is
// built within `boot_code_buffer` bytes of its region, and the BIOS
// defaults for boot code with a running copy to take them from.
RegionBuild row_build(const WriteRow& row, std::uint32_t region_size, std::span<const std::uint8_t> running,
                      std::uint32_t boot_code_buffer = UINT32_MAX);

// The log line of an entry passed over as not for the adapter's chip.
void log_other_chip(const char* who, std::uint32_t code, const ILT_Region_t& entry);

// One region write appended to `writes`: 0, or 507 for a component outside
// the combined image, -4 for one (with the table behind it) longer than
// its room, 458 when the BIOS defaults could not be kept.
std::uint32_t region_write(std::span<const std::uint8_t> flash, const ILT_Region_t& entry, const RegionBuild& how,
                           const SDMDevice* device, const char* who, std::vector<pelko::RegionWrite>& writes);

// A family whose build is its table of write rows: each row's region that
// the layout lists (the others passed over), once for every entry of the
// adapter's card type and chip revision, in row order.
struct RowBuild {
    ImageChecks checks;
    std::span<const WriteRow> rows;  // in sequence order
    // Boot code and the table behind it are built within this many bytes of
    // their region.
    std::uint32_t boot_code_buffer;
    // The family's check of the combined image against the layout before any
    // write is built: 0 or its refusal (null: none).
    std::uint32_t (*fits)(std::span<const std::uint8_t> flash, std::span<const SDM_OPT_ROM_REGION> layout);
};

// The build of a row family. `status` 0: the writes may go (none for a
// request of other than all regions, which the updates refuse). Otherwise a
// status of the checks or of the family's fit check, 451-453, or one of the
// build's own refusals: -4 (as the unsigned word 0xFFFFFFFC) a component,
// or boot code with the layout table behind it, longer than its region or
// the boot-code buffer; 507 a component outside the image; 115 no memory;
// 458 the adapter's BIOS defaults could not be carried into boot code.
Plan build_rows(const RowBuild& family, const BuildInput& input);

}  // namespace morix::flash::single
