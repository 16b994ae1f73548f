// The single-copy families' shared build: validation and combining, one
// region write's buffer, and the build over a table of write rows.
#include "singlecopy_plan.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "morix/logmessage.h"

#include "regionlayout.h"

#include <algorithm>
#include <optional>

namespace morix::flash::single {

namespace {

// The card type lists' answer when none of their entries is the adapter's.
constexpr std::uint16_t kNoCardTypeFound = 0xFFFF;

// Runs on the combined image once validate_and_combine has set plan.card_type, which picks the
// entries here. Rows are taken in table order and each applying entry appends one write, so a
// region with two applying entries gets two writes. The first entry that region_write refuses ends
// the walk with its status, and the writes appended before it stay in the plan.
std::uint32_t row_writes(const RowBuild& family, const BuildInput& in, std::span<const std::uint8_t> flash,
                         Plan& plan) {
    const char* who = family.checks.who;
    const std::uint16_t revision = in.info.ChipRevision;
    for (const WriteRow& row : family.rows) {
        const std::optional<std::uint32_t> region_size = layout_region_size(in.layout, row.code);
        if (!region_size) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%x is not in the flash layout, passed over", who,
                           row.code);
            continue;
        }
        // Worked out once per row, since it depends on the row, the layout and the running boot
        // code but not on the entry.
        const RegionBuild how = row_build(row, *region_size, running_of(in.running, row.code), family.boot_code_buffer);
        for (const ILT_Region_t* entry : pelko::applying_entries(flash, row.code, plan.card_type, revision)) {
            // Only chip_test rows look at the entry's own revision again. A mismatch skips that
            // entry and is no failure, so such a row can end without a write.
            if (row.handling == Handling::chip_test && ValidateImageChipRevision(entry, revision) != 0) {
                log_other_chip(who, row.code, *entry);
                continue;
            }
            if (const std::uint32_t status = region_write(flash, *entry, how, in.device, who, plan.writes); status != 0)
                return status;
        }
    }
    // Also 0 when no row gave a write.
    return 0;
}

}  // namespace

const WriteRow* row_of(std::span<const WriteRow> rows, std::uint32_t code) {
    const auto row = std::ranges::find(rows, code, &WriteRow::code);
    // The pointer goes into the caller's table, not to a copy: the update subtracts the table's
    // start from it to log the step's index.
    return row != rows.end() ? &*row : nullptr;
}

void fill_sequence(std::span<const std::uint32_t> codes, std::uint32_t* sequence, std::uint32_t count,
                   std::uint32_t logged, const char* name) {
    if (sequence == nullptr) return;
    // Clearing has to come before the copy, or it would wipe the codes. With a count of 6 and 4
    // codes, entries 4 and 5 stay 0.
    std::fill_n(sequence, count, 0u);
    std::ranges::copy(codes, sequence);
    for (std::uint32_t i = 0; i < logged; ++i)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %d: 0x%x", name, static_cast<int>(i), sequence[i]);
}

std::span<const std::uint8_t> running_of(std::span<const RunningBootCode> running, std::uint32_t code) {
    const auto found = std::ranges::find(running, code, &RunningBootCode::code);
    // A code that is not listed and a listed one without bytes give the same empty span, which
    // row_build takes as no defaults to carry. The span is a view, so the bytes must outlive the
    // build.
    return found != running.end() ? found->bytes : std::span<const std::uint8_t>{};
}

// Each step feeds the next: the card type selects the components to count, and the count is what
// the component check must reach. The flash buffer is touched only after every check has passed,
// while plan.card_type is already set to 0xFFFF when no card type is found.
std::uint32_t validate_and_combine(const ImageChecks& checks, std::span<const std::uint8_t> image_bytes,
                                   const SAdapterImageInfo& adapter, Plan& plan, std::vector<std::uint8_t>& flash) {
    const std::uint8_t* image = image_bytes.data();
    const std::uint32_t size = length32(image_bytes.size());
    const std::uint16_t revision = adapter.ChipRevision;
    const auto ssdid = static_cast<std::uint16_t>(adapter.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(adapter.SSVID);

    std::int32_t status = 0;
    if (checks.sequence != nullptr) {
        // Sized for the whole sequence because the initializer fills all of it, though the check
        // then reads only the first `checked` codes.
        std::vector<std::uint32_t> sequence(checks.sequence_length);
        checks.sequence(sequence.data(), checks.sequence_length, revision);
        status = checks.regions(image, size, sequence.data(), checks.checked, revision);
    }
    if (status == 0) status = checks.header(adapter.SSDID, adapter.SSVID, image, size, revision);
    // A negative check status wraps in the cast: -4 becomes 0xFFFFFFFC.
    if (status != 0) return static_cast<std::uint32_t>(status);

    plan.card_type = checks.card_type(image, size, ssdid, ssvid);
    if (plan.card_type == kNoCardTypeFound) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "%s: Unable to find card type that matches current adapter (ssdid=0x%x ssvid=0x%x)!", checks.who,
                       ssdid, ssvid);
        return kNoCardType;
    }
    // A copy, as the adapter's record is const here; the combine callback gets the card type just
    // found through it.
    SAdapterImageInfo info = adapter;
    info.CardType = plan.card_type;
    // The walks take at most MAX_WALKED_REGIONS entries, below every
    // failure code, so the count and a failure cannot be confused here.
    const std::uint8_t count = checks.by_revision
                                   ? HowManyImagesForCardTypeGeneric(image, size, plan.card_type, revision)
                                   : HowManyImagesForCardType(image, size, plan.card_type);
    const std::uint8_t validated = checks.components(image, size, count, plan.card_type, &plan.versions, revision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: card type 0x%x, %u components, %u validated", checks.who, plan.card_type,
                   count, validated);
    // One failing component refuses the whole image: 5 counted and 4 validated gives 452.
    if (validated != count) return kComponentsInvalid;

    flash.assign(image_bytes.size(), 0);
    // Follows the same by_revision choice as the count above, so the combining selects entries by
    // the rule they were counted by.
    const std::optional<std::uint16_t> combined_revision =
        checks.by_revision ? std::optional<std::uint16_t>(revision) : std::nullopt;
    if (!pelko::combined_whole(
            flash, image_bytes, plan.card_type, combined_revision, checks.combiner,
            [&](const ILT_Region_t& entry) { return checks.combine(flash, entry, image_bytes, info); }, validated)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Failed to modify all images!", checks.who);
        return kNotCombined;
    }
    return 0;
}

void log_other_chip(const char* who, std::uint32_t code, const ILT_Region_t& entry) {
    // Both formats take the same three arguments in the same order, so one call serves either
    // text.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   code == kCrbInit ? "%s: Chip version not matched (Region No=0x%x Offset=0x%x)"
                                    : "%s: Skipping Region No=0x%x Offset=0x%x",
                   who, code, HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh));
}

RegionBuild row_build(const WriteRow& row, std::uint32_t region_size, std::span<const std::uint8_t> running,
                      std::uint32_t boot_code_buffer) {
    const bool boot_code = row.handling == Handling::boot_defaults;
    RegionBuild how;
    how.code = row.code;
    how.region_size = region_size;
    // For boot code in a region of 0x80000 with a buffer of 0x60000, room is 0x60000 and
    // region_write pads the last 0x20000 bytes with 0xFF. The default of UINT32_MAX leaves the
    // region's size as the limit.
    how.room = boot_code ? std::min(region_size, boot_code_buffer) : region_size;
    how.layout_table = boot_code || row.handling == Handling::layout_table;
    // Without the running boot code (the layout lacks it) there are no
    // defaults to carry.
    how.keep_defaults = boot_code && !running.empty();
    how.running = running;
    return how;
}

// The buffer is built in a fixed order: component, table, defaults, padding. It joins `writes`
// only at the end, so a refused region leaves the list as it was.
std::uint32_t region_write(std::span<const std::uint8_t> flash, const ILT_Region_t& entry, const RegionBuild& how,
                           const SDMDevice* device, const char* who, std::vector<pelko::RegionWrite>& writes) {
    pelko::RegionWrite write;
    // The update looks up the write row by `code` and passes `region` to the library; here they
    // are the same.
    write.code = how.code;
    write.region = how.code;
    std::size_t length = 0;
    if (const std::uint32_t status = pelko::component_buffer(flash, entry, how.room, write.buffer, length);
        status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x (0x%x bytes) cannot hold its component of 0x%zx (%u)", who,
                       how.code, how.room, length, status);
        return status;
    }
    if (how.layout_table) {
        // `length` is the component's end as component_buffer reported it, which is where the
        // table goes.
        if (const std::uint32_t status = pelko::append_layout_table(flash, length, write.buffer); status != 0)
            return status;
    }
    // The device is used only when defaults are kept, so it may be null for other regions.
    if (how.keep_defaults && !pelko::keep_boot_defaults(device, how.running, write.buffer)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to preserve BIOS default area", who);
        return pelko::kBuildDefaultsLost;
    }
    // Boot code built in a smaller buffer: the whole region is written.
    write.buffer.resize(how.region_size, 0xFF);
    writes.push_back(std::move(write));
    return 0;
}

Plan build_rows(const RowBuild& family, const BuildInput& in) {
    // The two steps share the plan and the flash buffer: the first fills the buffer, the second
    // only reads it.
    return pelko::build_in_steps<Plan>(
        in.info, in.image.size(),
        [&](Plan& plan, std::vector<std::uint8_t>& flash) {
            const std::uint32_t status = validate_and_combine(family.checks, in.image, in.info, plan, flash);
            // The fit check needs a complete combined image, so it is reached only after status 0;
            // without one, that status is the step's result.
            if (status != 0 || family.fits == nullptr) return status;
            return family.fits(flash, in.layout);
        },
        [&](Plan& plan, std::span<const std::uint8_t> flash) { return row_writes(family, in, flash, plan); });
}

}  // namespace morix::flash::single
