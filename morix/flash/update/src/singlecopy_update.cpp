// The update the K4X, Wenna and Drusa families run: read, build, write.
#include "singlecopy_update.h"

#include "singlecopy_io.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/corelog.h"
#include "morix/k4xupdate.h"
#include "morix/logmessage.h"
#include "memoblock_internal.h"
#include "optionromfile_internal.h"
#include "ossimpl_internal.h"
#include "morix/regionaccess.h"
#include "vpdpreserve_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <optional>
#include <string>
#include <vector>

namespace morix::flash::single {

namespace {

using inventory::format_message;
using pelko::console;

// Everything the writes need, read and built before the first of them.
struct Prepared {
    SAdapterImageInfo info{};
    std::vector<SDM_OPT_ROM_REGION> layout;
    Plan plan;
};

class Update {
public:
    Update(const UpdateFamily& family, SDMDevice& device, const char* path, std::uint16_t disable_reset)
        : family_(family), device_(device), path_(path), disable_reset_(disable_reset), report_(&device) {}

    std::uint32_t run();

private:
    std::uint32_t prepare(Prepared& p);
    std::uint32_t read_saved_boot_code(const Prepared& p, const SavedBootCode& which, std::vector<std::uint8_t>& into);
    std::uint32_t report_build(const Prepared& p);
    bool write_regions(Prepared& p);
    SDStatusCode write(const WriteRow& row, pelko::RegionWrite& w);
    std::uint32_t update_vpd(const Prepared& p);
    // The update's one message and its result.
    std::uint32_t end(std::uint32_t status, const std::string& message) const;

    const UpdateFamily& family_;
    SDMDevice& device_;
    const char* path_;
    // The updater's copy of the caller's reset choice, handed to every
    // write (and, where the family lets a write change it, changed).
    std::uint16_t disable_reset_;
    bool reset_left_ = false;  // a write was answered "written, reset disabled"
    Report report_;
    std::uint32_t written_ = 0;
    std::uint32_t vpd_status_ = 0;  // of the VPD steps, when they ran
};

std::uint32_t Update::end(std::uint32_t status, const std::string& message) const {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit (FlashUpdStat=%d, VpdUpdStat=%d)", family_.who,
                   static_cast<int>(status), static_cast<int>(vpd_status_));
    return report_.finish(status, message);
}

// A running boot-code region read whole. 0 also when the layout lacks it
// (no defaults to keep, and no write of it either); 36 when it cannot be
// read or is larger than the family takes; 115 without memory.
std::uint32_t Update::read_saved_boot_code(const Prepared& p, const SavedBootCode& which,
                                           std::vector<std::uint8_t>& into) {
    const std::optional<std::uint32_t> size = layout_region_size(p.layout, which.code);
    if (!size) return 0;
    std::uint32_t status = kBootCodeUnreadable;
    if (*size == 0 && family_.empty_boot_code_unallocated)
        status = MORIX_TOOL_OUT_OF_MEMORY;
    else if (*size > family_.largest_boot_code)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of 0x%x bytes does not fit the boot-code buffer",
                       family_.who, which.code, *size);
    else
        status = pelko::read_running_region(device_, p.layout, which.code, into);
    if (status == MORIX_TOOL_OUT_OF_MEMORY) return end(status, pelko::kNoMemoryText);
    if (status != 0)
        return end(status, format_message("Unable to read %sboot code region of HBA %u (%s)!", which.name,
                                          device_.DeviceNumber, p.info.Model));
    return 0;
}

std::uint32_t Update::prepare(Prepared& p) {
    p.info = pelko::adapter_info(device_);
    if (family_.reset_choice_logged)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ForceDisableReset=%d", family_.who, disable_reset_);
    if (family_.chip_revision_logged)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Chip Rev.= 0x%x", family_.who, p.info.ChipRevision);
    Reads reads = read_inputs(device_, path_, family_.who, false);
    if (reads.status != 0) return end(reads.status, reads.message);
    p.layout = std::move(reads.layout);

    std::vector<std::vector<std::uint8_t>> saved(family_.saved.size());
    std::vector<RunningBootCode> running;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (const std::uint32_t status = read_saved_boot_code(p, family_.saved[i], saved[i]); status != 0)
            return status;
        running.push_back({family_.saved[i].code, saved[i]});
    }

    console("Validating Flash Image File... ");
    p.plan = family_.build({reads.image, p.layout, running, p.info, &device_});
    return report_build(p);
}

// The build's outcome: 0 when the writes may go. A plan that cannot write
// every region once, a plan of more writes than the family has regions (an
// image that lists a region twice writes it twice, which no image of this
// adapter's does, and the count after the writes would refuse it anyway),
// and a request for other than all regions after a passed build, are
// refused as incomplete before anything is written.
std::uint32_t Update::report_build(const Prepared& p) {
    const bool too_many = p.plan.status == 0 && p.plan.writes.size() > family_.required;
    if (too_many)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %d region writes built (required %d)", family_.who,
                       static_cast<int>(p.plan.writes.size()), static_cast<int>(family_.required));
    console(p.plan.status == 0 && !too_many ? "Success" : "Failed");
    if (too_many || p.plan.status == kNotAllRegions ||
        (p.plan.status == 0 && p.info.RequestRegion != pelko::kAllRegions))
        return end(kNotAllRegions, unfinished_text(0, family_.required, device_, p.info));
    if (p.plan.status != 0) {
        const Refusal r = validation_refusal(p.plan.status, path_, device_, p.info, family_.unlisted_is_incomplete);
        return end(r.status, r.message);
    }
    return 0;
}

SDStatusCode Update::write(const WriteRow& row, pelko::RegionWrite& w) {
    const auto size = static_cast<std::uint32_t>(w.buffer.size());
    switch (row.writer) {
    case Writer::reset_word_by_reference:
        return AppUpdateOptionRomEx3(&device_, w.buffer.data(), w.region, size, &disable_reset_);
    case Writer::reset_word_as_it_stands:
        return AppUpdateOptionRomEx2(&device_, w.buffer.data(), w.region, size, disable_reset_);
    case Writer::k4x_fc_gate: return FCUpdateK4XOptionRom(&device_, w.buffer.data(), w.region, size, disable_reset_);
    case Writer::k4x_ethernet_gate: break;
    }
    return EthernetUpdateK4XOptionRom(&device_, w.buffer.data(), w.region, size, disable_reset_);
}

// The plan's writes in order; the first that fails stops them. True when
// every write succeeded.
bool Update::write_regions(Prepared& p) {
    console(pelko::announce_text(device_, p.info));
    for (pelko::RegionWrite& w : p.plan.writes) {
        const WriteRow& row = *row_of(family_.rows, w.code);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Flash Update region sequence[%d] = 0x%x", family_.who,
                       static_cast<int>(&row - family_.rows.data()), w.code);
        const SDStatusCode answer = shown_write(row.progress, [&] { return write(row, w); });
        const bool done = was_written(answer);
        if (done) {
            // Written with the reset disabled: the region holds the new
            // contents, the adapter runs the old ones until it restarts.
            if (answer == pelko::kWrittenResetDisabled) {
                reset_left_ = true;
                if (family_.reset_disabled_sticks) disable_reset_ = 1;
            }
            ++written_;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%x successfully updated (%d of %d).", family_.who,
                           w.region, static_cast<int>(written_), static_cast<int>(family_.required));
        } else {
            const std::uint32_t status = answer == pelko::kLockdown && row.writer == Writer::reset_word_by_reference
                                             ? pelko::kLockdownStatus
                                             : row.failure;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%x not updated (0x%x - %s)", family_.who, w.region, answer,
                           SDGetErrorString(answer));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Flash update status = %d", family_.who, static_cast<int>(status));
        }
        OSSSleep(family_.pause_after_write);
        if (!done) return false;
    }
    return true;
}

// The version keywords of the family's VPD regions: the VPD status of the
// last step (0, 39 not updated, 454 no layout entry, 166 a blank VPD where
// the step shows it). The message a failed step would leave is replaced by
// the final one; it goes to the log.
std::uint32_t Update::update_vpd(const Prepared& p) {
    std::uint32_t vpd_status = 0;
    for (const VpdStep& step : family_.vpd) {
        const std::optional<std::uint32_t> size = layout_region_size(p.layout, step.code);
        if (!size) {
            vpd_status = kVpdLayoutMissing;
            if (family_.vpd_missing_logged)
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: GetFlashLayoutEntryByRegionCode() returned %d", family_.who, 0);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: VPD region 0x%x: %s", family_.who, step.code,
                           pelko::layout_unreadable_text(device_, p.info).c_str());
        } else {
            const VpdOutcome outcome = shown_vpd_step(step.progress, step.blank_shown, [&] {
                return step.keywords == Keywords::nic_cna
                           ? UpdateAndRestoreK4XVPD(&device_, &p.plan.versions, *size, disable_reset_)
                           : UpdateAndRestoreWennaFcVPD(&device_, &p.plan.versions, *size, step.code, disable_reset_);
            });
            vpd_status = outcome.status;
            if (outcome.status == kVpdNotUpdated) {
                CoreLogMessage(family_.vpd_failure_log, "%s: Unable to UpdateAndRestoreK4XVPD (error=%d", family_.who,
                               static_cast<int>(outcome.answer));
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to update versions in VPD of HBA %u (%s)!", family_.who,
                               device_.DeviceNumber, p.info.Model);
            }
        }
        if (step.pause_after) OSSSleep(family_.pause_after_write);
    }
    return vpd_status;
}

std::uint32_t Update::run() {
    Prepared p;
    if (const std::uint32_t status = prepare(p); status != 0) return status;

    const bool all_written = write_regions(p);
    OSSSleep(family_.pause_after_writes);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Number of region updated = %d (required %d).", family_.who,
                   static_cast<int>(written_), static_cast<int>(family_.required));
    // Never more writes than the family has regions (the build's outcome
    // refuses them); fewer where the family's build allows them.
    if (!all_written) return end(kNotAllRegions, unfinished_text(written_, family_.required, device_, p.info));

    if (family_.memo_block) {
        // The block's own answer does not change the update's.
        const std::uint32_t memo = UpdateFlashMemoBlockRegion(&device_, &p.plan.versions);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Flash Memo Block update status = %u", family_.who, memo);
    }
    vpd_status_ = update_vpd(p);
    if (family_.memo_block) UpdateVpdRetCode(vpd_status_);
    return end(0, final_text(device_, p.info, vpd_status_, disable_reset_ != 0 || reset_left_));
}

}  // namespace

std::uint32_t run_update(const UpdateFamily& family, SDMDevice* device, const char* path, std::uint16_t disable_reset) {
    if (device == nullptr) {
        console(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const UpdateLock lock;
    Update update(family, *device, path == nullptr ? "" : path, disable_reset);
    return update.run();
}

}  // namespace morix::flash::single
