// The Pelko offline update: image set 1 is always written, and marked
// active first when the image-status records say set 2 runs or disagree.
// Under the flash update lock it reads (image file, layout, the running boot
// code, both image-status records), builds (validation, combining, every
// region buffer, the rewritten records; no flash I/O) and only then writes:
// the records, the regions in sequence order, the Flash Memo Block and the
// FC VPD.
#include "pelkoplan.h"
#include "pelkoupdate_io.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "modeltext.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"
#include "memoblock_internal.h"
#include "optionromfile_internal.h"
#include "ossimpl_internal.h"
#include "morix/regionaccess.h"
#include "vpdpreserve_internal.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morix::flash::pelko {

namespace {

constexpr std::uint32_t kRecordWriteFailed = 514;
constexpr std::uint32_t kVpdFailed = 39;
constexpr std::uint32_t kVpdRegionInvalid = 166;

// The offline write steps: progress text (with the image's version where it
// names one) and the status a failed write gives.
struct OfflineRow {
    std::uint32_t code;
    const char* progress;
    ShownVersion version;
    std::uint32_t failure;
};
constexpr OfflineRow kOfflineRows[] = {
    {0x9E, "Updating Adapter Signature... ", ShownVersion::none, 510},
    {0x07, "Updating Adapter FC Boot Code... ", ShownVersion::none, 458},
    {0xE1, "Updating Adapter Extended MPI FW version %d.%02d.%02d... ", ShownVersion::mpi, 511},
    {0xD3, "Updating Adapter MPI FW version %d.%02d.%02d ... ", ShownVersion::mpi, 511},
    {0xD1, "Updating Adapter DUV FW version %d.%02d.%02d... ", ShownVersion::duv, 511},
    {0x01, "Updating Adapter FC RISC FW version %d.%02d.%02d... ", ShownVersion::risc, 459},
};

constexpr std::array<const char*, 4> kVpdProgress{"Updating Adapter FC VPD 0... ", "Updating Adapter FC VPD 1... ",
                                                  "Updating Adapter FC VPD 2... ", "Updating Adapter FC VPD 3... "};

// Everything the writes need, read and built before the first of them.
struct Prepared {
    SAdapterImageInfo info{};
    std::vector<SDM_OPT_ROM_REGION> layout;
    Plan plan;
    OfflineRecords records;
    // The two image-status writes (0x95, 0x96) when the records are rewritten.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> record_writes;
};

class OfflineUpdate {
public:
    OfflineUpdate(SDMDevice& device, const char* path, std::uint16_t disable_reset)
        : device_(device), path_(path), disable_reset_(disable_reset) {}

    std::uint32_t run();

private:
    std::uint32_t refuse(std::uint32_t status, const std::string& message) const {
        console(message);
        xml_status(message);
        return status;
    }
    std::uint32_t prepare(Prepared& p);
    std::uint32_t read_records(Prepared& p);
    std::uint32_t write_records(Prepared& p);
    std::uint32_t write_regions(Prepared& p);
    std::uint32_t update_vpd(const Prepared& p);
    std::uint32_t finish(std::uint32_t status, std::uint32_t vpd_status) const;

    SDMDevice& device_;
    const char* path_;
    std::uint16_t disable_reset_;  // the updater's copy, handed to every region write
    bool reboot_ = false;
    std::uint16_t counted_ = 0;
};

std::uint32_t OfflineUpdate::prepare(Prepared& p) {
    p.info = adapter_info(device_);
    const char* model = p.info.Model;
    if (isVirtualPortHBA(&device_) != 0) return refuse(MORIX_TOOL_VIRTUAL_PORT, virtual_port_text(device_));

    WholeImage image = read_update_image(path_);
    if (image.status != 0) return refuse(image.status, image_read_text(image.status, path_));

    LayoutRead layout = read_layout(device_);
    if (layout.status != 0) return refuse(layout.status, layout_unreadable_text(device_, p.info));
    p.layout = std::move(layout.regions);

    // The new boot code takes the adapter's defaults from the running one.
    std::vector<std::uint8_t> saved_boot_code;
    std::uint32_t status = read_running_region(device_, p.layout, kBootCode, saved_boot_code);
    if (status == MORIX_TOOL_OUT_OF_MEMORY) return refuse(status, kNoMemoryText);
    if (status != 0)
        return refuse(status, inventory::format_message("Unable to read FC boot code region of HBA %u (%s)!",
                                                        device_.DeviceNumber, model));

    if (status = read_records(p); status != 0) return refuse(status, kNoMemoryText);

    console("Validating Flash Image File... ");
    PlanInput in;
    in.image = image.bytes;
    in.layout = p.layout;
    in.saved_boot_code = saved_boot_code;
    in.info = p.info;
    in.device = &device_;
    p.plan = build_plan(in);
    return report_plan(p.plan, false, path_, device_, p.info);
}

// Both records read; when set 1 must be marked active, its record and the
// other one rewritten in their write buffers.
std::uint32_t OfflineUpdate::read_records(Prepared& p) {
    std::array<StatusCopy, 2> copies;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::uint32_t region = i == 0 ? kPrimaryStatus : kSecondaryStatus;
        if (const std::uint32_t status = read_status_copy(device_, region, copies[i]); status != 0) return status;
        judge_status_copy(copies[i], i == 1);
    }
    StatusCopy& primary = copies[0];
    StatusCopy& secondary = copies[1];
    p.records = offline_records(primary.mask, secondary.mask, primary.generation, secondary.generation);
    if (p.records.debug != nullptr) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", p.records.debug);
    if (!p.records.rewrite) return 0;
    stamp_record(primary.region, true, p.records.primary);
    stamp_record(secondary.region, false, p.records.secondary);
    try {
        p.record_writes.emplace_back(kPrimaryStatus, status_write_buffer(primary.region));
        p.record_writes.emplace_back(kSecondaryStatus, status_write_buffer(secondary.region));
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    return 0;
}

// Both records are written whatever the first gave, but a failure of either
// is kept: a failed primary write followed by a good secondary one would
// otherwise report success with no set marked active.
std::uint32_t OfflineUpdate::write_records(Prepared& p) {
    std::uint32_t status = 0;
    std::uint16_t status_option = 0;
    for (auto& [region, buffer] : p.record_writes) {
        const SDStatusCode answer = AppUpdateOptionRomEx3(&device_, buffer.data(), region,
                                                          static_cast<std::uint32_t>(buffer.size()), &status_option);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoFlashUpdate: image status 0x%x written (0x%x)", region, answer);
        if (answer == SD_ERR_NONE || answer == kWrittenResetDisabled) {
            if (answer == kWrittenResetDisabled) reboot_ = true;
        } else if (status == 0) {
            status = kRecordWriteFailed;
        }
        OSSSleep(2);
    }
    return status;
}

std::uint32_t OfflineUpdate::write_regions(Prepared& p) {
    const SAdapterImageInfo& info = p.info;
    for (RegionWrite& w : p.plan.writes) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoFlashUpdate: Flash Update region sequence = 0x%x", w.code);
        const OfflineRow& row = row_for(kOfflineRows, w.code);
        console(progress_text(row.progress, row.version, p.plan.versions));
        const SDStatusCode answer = AppUpdateOptionRomEx3(&device_, w.buffer.data(), w.region,
                                                          static_cast<std::uint32_t>(w.buffer.size()), &disable_reset_);
        std::uint32_t status = 0;
        if (answer == SD_ERR_NONE || answer == kWrittenResetDisabled) {
            console("Success");
            ++counted_;
            if (answer == kWrittenResetDisabled) reboot_ = true;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoFlashUpdate: Region 0x%x successfully updated (%d of %d).",
                           w.region, counted_, static_cast<int>(PELKO_EXPECTED_REGIONS));
        } else {
            console("Failed");
            const Refusal r = write_failure(device_, info, answer, row.failure);
            console(r.message);
            status = r.status;
        }
        OSSSleep(5);
        if (status != 0) return status;
    }
    return 0;
}

// The FC VPD of set 1: each valid region's version keywords rewritten. The
// VPD status of the last region handled.
std::uint32_t OfflineUpdate::update_vpd(const Prepared& p) {
    std::array<std::uint32_t, 4> regions{};
    InitPelkoVpdUpdateSequence(regions.data(), static_cast<std::uint32_t>(regions.size()), p.info.ChipRevision, 1);
    std::uint32_t vpd_status = kVpdFailed;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::optional<std::uint32_t> size = layout_region_size(p.layout, regions[i]);
        if (!size) continue;
        if (const std::uint32_t check = CheckForValidVpdRegion(&device_, regions[i], *size); check != 0) {
            vpd_status = check == kVpdRegionInvalid ? 0 : check;
            continue;
        }
        console(kVpdProgress[i]);
        if (UpdateAndRestoreWennaFcVPD(&device_, &p.plan.versions, *size, regions[i], disable_reset_) == 0) {
            console("Success");
            vpd_status = 0;
        } else {
            console("Unsuccessful");
            console(inventory::format_message("Unable to update versions in VPD of HBA %u (%s)!", device_.DeviceNumber,
                                              p.info.Model));
            vpd_status = kVpdFailed;
        }
        OSSSleep(5);
    }
    return vpd_status;
}

std::uint32_t OfflineUpdate::finish(std::uint32_t status, std::uint32_t vpd_status) const {
    UpdateVpdRetCode(vpd_status);
    if (vpd_status != 0)
        console(kVpdErrorsText);
    else
        console(reboot_ ? kRebootText : kSavedText);
    return status;
}

std::uint32_t OfflineUpdate::run() {
    Prepared p;
    if (const std::uint32_t status = prepare(p); status != 0) return status;

    reboot_ = disable_reset_ != 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoFlashUpdate: DisableReset=%d", disable_reset_);
    if (p.records.rewrite) {
        if (const std::uint32_t status = write_records(p); status != 0) return status;
    }

    console(announce_text(device_, p.info));
    std::uint32_t status = write_regions(p);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoFlashUpdate: status %u, %d of %d regions updated", status, counted_,
                   static_cast<int>(PELKO_EXPECTED_REGIONS));
    std::uint32_t vpd_status = kVpdFailed;
    if (status == 0) OSSSleep(10);
    if (status == 0 && counted_ <= PELKO_EXPECTED_REGIONS) {
        UpdateFlashMemoBlockRegion(&device_, &p.plan.versions);
        vpd_status = update_vpd(p);
    }
    return finish(status, vpd_status);
}

}  // namespace

}  // namespace morix::flash::pelko

extern "C" uint32_t PelkoFlashUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const morix::flash::UpdateLock lock;
        morix::flash::pelko::OfflineUpdate update(*device, fileName == nullptr ? "" : fileName, disableReset);
        return update.run();
    });
}
