// The Pelko online update: the image set that is not running is written
// inside one flash update session while the adapter keeps working, the
// image-status records are switched to it, and the new firmware is
// activated without a reboot. Under the flash update lock it reads, builds
// every buffer (regions and both records) and only then opens the session.
// The dispatcher's capability query has put the FC library in online mode,
// so every exit that opens no session ends that mode.
#include "pelkoplan.h"
#include "pelkoupdate_io.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "modeltext.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "flashversions_internal.h"
#include "morix/imagestatus.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"
#include "memoblock_internal.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "ossimpl_internal.h"
#include "morix/preserve.h"
#include "morix/regionaccess.h"
#include "vpdpreserve_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::flash::pelko {

namespace {

using inventory::format_message;

constexpr std::uint32_t kVpdFailed = 39;
constexpr std::uint32_t kNoVpdStatus = static_cast<std::uint32_t>(-1);

// Component kinds of the version comparison.
constexpr std::uint32_t kDuvSoftRomKind = 9;
constexpr std::uint32_t kDuvFirmwareKind = 10;
constexpr std::uint32_t kMpiFirmwareKind = 11;

// The online write steps. `compared`: the component kind whose adapter
// version is compared with the image's before the write, and `reboot`
// whether a difference needs a reboot; `verifying`: read back after the
// write (the signature counts at once).
struct OnlineRow {
    std::uint32_t code;
    const char* progress;
    ShownVersion version;
    const char* verifying;
    std::uint32_t failure;
    std::uint32_t compared;
    bool reboot;
};
constexpr OnlineRow kOnlineRows[] = {
    {0x9E, "Updating Adapter Signature... ", ShownVersion::none, nullptr, 510, 0, false},
    {0x07, "Updating Adapter FC Boot Code... ", ShownVersion::none, "Verifying Adapter FC Boot Code... ", 458, 0,
     false},
    {0xE1, "Updating Adapter Extended MPI FW version %d.%02d.%02d... ", ShownVersion::mpi,
     "Verifying Adapter Extended MPI Fw... ", 511, 0, false},
    {0xD3, "Updating Adapter MPI FW version %d.%02d.%02d ... ", ShownVersion::mpi, "Verifying Adapter MPI Fw... ", 511,
     kMpiFirmwareKind, true},
    {0xD1, "Updating Adapter DUV FW version %d.%02d.%02d... ", ShownVersion::duv, "Verifying Adapter DUV Fw... ", 512,
     kDuvFirmwareKind, true},
    // A differing soft ROM is compared but leaves the reboot need as the
    // firmware regions before it set it: the soft ROM alone needs none, and
    // clearing it would activate changed firmware that needs a reboot.
    {0xD2, "Updating Adapter DUV SoftROM version %d.%02d.%02d...... ", ShownVersion::softrom,
     "Verifying Adapter DUV Fw... ", 512, kDuvSoftRomKind, false},
    {0x01, "Updating Adapter FC RISC FW version %d.%02d.%02d... ", ShownVersion::risc,
     "Verifying Adapter FC RISC Fw... ", 459, 0, false},
};

constexpr std::array<const char*, 4> kVpdNames{"0", "1", "2", "3"};

bool shown(const SFlashVersionPair2& version) { return version.New[0] != 0 || version.New[1] != 0; }

// Everything the session needs, read and built before it opens.
struct Prepared {
    SAdapterImageInfo info{};
    std::vector<SDM_OPT_ROM_REGION> layout;
    Plan plan;
    OnlineTarget target;
    // The two image-status writes, the newly active set's record first.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> record_writes;
};

class OnlineUpdate : public OnlineSession {
public:
    OnlineUpdate(SDMDevice& device, const char* path) : OnlineSession(device, path, "PelkoOnlineFlashUpdate") {}

    std::uint32_t run();

private:
    std::uint32_t prepare(Prepared& p);
    std::uint32_t read_records(Prepared& p, std::array<StatusCopy, 2>& copies);
    std::uint32_t prepare_records(Prepared& p, std::array<StatusCopy, 2>& copies);
    std::uint32_t in_session(Prepared& p);
    std::uint32_t write_regions(Prepared& p);
    std::uint32_t write_region(Prepared& p, RegionWrite& w);
    std::uint32_t write_records(Prepared& p);
    std::uint32_t update_vpd(const Prepared& p);
    std::uint32_t complete(std::uint32_t vpd_status);

    std::uint16_t counted_ = 0;
    SFlashComponentsVersion current_{};
};

std::uint32_t OnlineUpdate::read_records(Prepared& p, std::array<StatusCopy, 2>& copies) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::uint32_t region = i == 0 ? kPrimaryStatus : kSecondaryStatus;
        if (read_status_copy(device_, region, copies[i]) != 0)
            return refuse_closing(MORIX_TOOL_OUT_OF_MEMORY, kNoMemoryText);
        // A primary record that cannot be read would be written back
        // without its signature, marking the set by an invalid record.
        if (i == 0 && !copies[i].region.empty() && !copies[i].read)
            return refuse_closing(kBootCodeUnreadable,
                                  format_message("Unable to retrieve current option rom region of this HBA %u (%s)!",
                                                 device_.DeviceNumber, p.info.Model));
        judge_status_copy(copies[i], i == 1);
    }
    return 0;
}

// Both records rewritten so that the chosen set is active with the new
// generation, and their write buffers in write order.
std::uint32_t OnlineUpdate::prepare_records(Prepared& p, std::array<StatusCopy, 2>& copies) {
    StatusCopy& primary = copies[0];
    StatusCopy& secondary = copies[1];
    if (primary.region.empty() || secondary.region.empty())
        return refuse_closing(MORIX_TOOL_OUT_OF_MEMORY, kNoMemoryText);
    const bool set1 = p.target.set == 1;
    stamp_record(primary.region, set1, set1 ? std::optional<std::uint16_t>(p.target.generation) : std::nullopt);
    stamp_record(secondary.region, !set1, set1 ? std::nullopt : std::optional<std::uint16_t>(p.target.generation));
    std::array<std::uint32_t, 2> order{};
    InitImageStatusFlashUpdateSequence(order.data(), 2, p.info.ChipRevision, set1 ? 1 : 0);
    try {
        for (const std::uint32_t region : order)
            p.record_writes.emplace_back(
                region, status_write_buffer(region == kPrimaryStatus ? primary.region : secondary.region));
    } catch (const std::bad_alloc&) {
        return refuse_closing(MORIX_TOOL_OUT_OF_MEMORY, kNoMemoryText);
    }
    return 0;
}

std::uint32_t OnlineUpdate::prepare(Prepared& p) {
    p.info = adapter_info(device_);
    const char* model = p.info.Model;
    if (const std::uint32_t status = check_adapter(p.info); status != 0) return status;
    std::vector<std::uint8_t> image;
    if (const std::uint32_t status = read_image(image); status != 0) return status;

    std::array<StatusCopy, 2> copies;
    if (const std::uint32_t status = read_records(p, copies); status != 0) return status;

    // The new boot code takes the adapter's defaults from the running set's.
    const std::uint32_t bios_region = copies[0].mask == 1 ? kBootCode : kBootCode2;
    LayoutRead layout = read_layout(device_);
    if (layout.status != 0) return refuse_closing(layout.status, layout_unreadable_text(device_, p.info));
    p.layout = std::move(layout.regions);
    std::vector<std::uint8_t> bios;
    const std::uint32_t bios_status = read_running_region(device_, p.layout, bios_region, bios);
    if (bios_status == MORIX_TOOL_OUT_OF_MEMORY) return refuse_closing(MORIX_TOOL_OUT_OF_MEMORY, kNoMemoryText);
    if (bios_status != 0)
        return refuse(bios_status, format_message("Unable to read FC boot code region of HBA %u (%s)!",
                                                  device_.DeviceNumber, model));

    p.target = online_target(copies[0].mask, copies[1].mask, copies[0].generation, copies[1].generation);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoOnlineFlashUpdate: updating set %u %s, generation %u", p.target.set,
                   p.target.label, p.target.generation);
    std::array<std::uint32_t, PELKO_SEQUENCE_LENGTH> targets{};
    InitPelkoSecuredOnlineFlashUpdateSequence(targets.data(), PELKO_SEQUENCE_LENGTH, p.info.ChipRevision, p.target.set);
    if (const std::uint32_t status = prepare_records(p, copies); status != 0) return status;

    console("Validating Flash Image File... ");
    PlanInput in;
    in.image = image;
    in.layout = p.layout;
    in.saved_boot_code = bios;
    in.info = p.info;
    in.set = p.target.set;
    in.online = true;
    in.device = &device_;
    p.plan = build_plan(in);
    return report_plan(p.plan, true, path_, device_, p.info);
}

std::uint32_t OnlineUpdate::write_region(Prepared& p, RegionWrite& w) {
    const OnlineRow& row = row_for(kOnlineRows, w.code);
    if (row.compared != 0) {
        const int compared = ComparePelkoFlashComponentsVersion(&device_, &current_, &p.plan.versions, row.compared);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoOnlineFlashUpdate: component %u compares %d", row.compared, compared);
        if (row.reboot && compared != FLASH_VERSION_EQUAL) need_reboot_ = true;
    }
    if (w.code == kRiscFirmware) {
        const SDStatusCode sent =
            SDSendFlashUpdateFWAttributes(device_.DeviceHandle, 0, w.attributes, ONLINE_UPDATE_OUTAGE);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoOnlineFlashUpdate: firmware attributes 0x%llx sent (0x%x)",
                       static_cast<unsigned long long>(w.attributes), sent);
        // Activating a set whose firmware was not written would run the
        // stale copy: the update stops here.
        if (sent != SD_ERR_NONE) {
            console(write_failed_text(device_, sent));
            return row.failure;
        }
    }
    console(progress_text(row.progress, row.version, p.plan.versions));
    const SDStatusCode answer = AppUpdateOptionRomEx3(&device_, w.buffer.data(), w.region,
                                                      static_cast<std::uint32_t>(w.buffer.size()), &api_disable_reset_);
    std::uint32_t status = 0;
    if (answer == SD_ERR_NONE || answer == kWrittenResetDisabled) {
        if (answer == kWrittenResetDisabled) need_reboot_ = true;
        console("Success");
        if (row.verifying != nullptr) console(row.verifying);
        if (row.verifying == nullptr || verified(w)) {
            ++counted_;
            if (row.verifying != nullptr) console("Success");
        } else {
            console("Failed");
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoOnlineFlashUpdate: region 0x%x reads back otherwise", w.region);
            status = row.failure;
        }
        if (status == 0 && w.code == kBootCode) {
            const SCnaFlashImageVersions& v = p.plan.versions;
            if (shown(v.FcBiosVersion))
                console(format_message("BIOS version: %02d.%02d", v.FcBiosVersion.New[0], v.FcBiosVersion.New[1]));
            if (shown(v.FcFCodeVersion))
                console(format_message("FCode version: %02d.%02d", v.FcFCodeVersion.New[0], v.FcFCodeVersion.New[1]));
            if (shown(v.FcEfiVersion))
                console(format_message("EFI version: %02d.%02d", v.FcEfiVersion.New[0], v.FcEfiVersion.New[1]));
        }
    } else {
        console("Failed");
        const Refusal r = write_failure(device_, p.info, answer, row.failure);
        console(r.message);
        status = r.status;
    }
    OSSSleep(5);
    return status;
}

std::uint32_t OnlineUpdate::write_regions(Prepared& p) {
    for (RegionWrite& w : p.plan.writes)
        if (const std::uint32_t status = write_region(p, w); status != 0) return status;
    return 0;
}

// The newly active set's record first; a failure of it leaves the other
// record as it was, so the old set stays marked active.
std::uint32_t OnlineUpdate::write_records(Prepared& p) {
    std::uint32_t status = 0;
    for (auto& [region, buffer] : p.record_writes) {
        const bool primary = region == kPrimaryStatus;
        const std::uint32_t failure = primary ? 514 : 515;
        console(primary ? "Updating Adapter Primary Image Status... " : "Updating Adapter Secondary Image Status... ");
        const SDStatusCode answer = AppUpdateOptionRomEx3(
            &device_, buffer.data(), region, static_cast<std::uint32_t>(buffer.size()), &api_disable_reset_);
        status = 0;
        if (answer == SD_ERR_NONE || answer == kWrittenResetDisabled) {
            if (answer == kWrittenResetDisabled) need_reboot_ = true;
            console(primary ? "Verifying Adapter Primary Image Status..."
                            : "Verifying Adapter Secondary Image Status...");
            if (CoreCheckOptionRomData(&device_, region, static_cast<std::uint32_t>(buffer.size()), buffer.data(),
                                       static_cast<std::uint32_t>(buffer.size())) != 0)
                status = failure;
        } else {
            console(write_failure(device_, p.info, answer, failure).message);
            status = failure;
        }
        OSSSleep(2);
        if (status != 0) break;
    }
    return status;
}

std::uint32_t OnlineUpdate::update_vpd(const Prepared& p) {
    std::array<std::uint32_t, 4> regions{};
    InitPelkoVpdUpdateSequence(regions.data(), static_cast<std::uint32_t>(regions.size()), p.info.ChipRevision,
                               p.target.set);
    std::uint32_t vpd_status = kNoVpdStatus;
    std::size_t valid = 0;
    for (const std::uint32_t region : regions) {
        const std::optional<std::uint32_t> size = layout_region_size(p.layout, region);
        if (!size) continue;
        vpd_status = CheckForValidVpdRegion(&device_, region, *size);
        if (vpd_status == 0) ++valid;
    }
    for (std::size_t i = 0; i < valid; ++i) {
        const std::optional<std::uint32_t> size = layout_region_size(p.layout, regions[i]);
        if (!size) continue;
        console(format_message("Updating Adapter FC VPD %s... ", kVpdNames[i]));
        if (UpdateAndRestoreWennaFcVPD(&device_, &p.plan.versions, *size, regions[i], api_disable_reset_) == 0) {
            vpd_status = 0;
            console("Success");
            console(format_message("Verifying Adapter FC VPD %s...", kVpdNames[i]));
            if (bXmlOutPut == 0) OSSSleep(1);
            console("Success");
        } else {
            vpd_status = kVpdFailed;
            console("Unsuccessful");
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to update versions in VPD of HBA %u (%s)!", device_.DeviceNumber,
                           p.info.Model);
        }
    }
    return vpd_status;
}

// Session end, activation and the final report.
std::uint32_t OnlineUpdate::complete(std::uint32_t vpd_status) {
    std::uint32_t status = MORIX_TOOL_REBOOT_REQUIRED;
    // After a session that would not end, or with a component that needs a
    // reboot, the records already name the new set: it runs after a reset.
    if (end_session() == SD_ERR_NONE && !need_reboot_) {
        const Activation activation = activate();
        if (activation.status == kActivationFailed) {
            console(write_failed_text(device_, activation.answer));
            return activation.status;
        }
        status = activation.status;
    }
    if (vpd_status != 0)
        console(kVpdErrorsText);
    else
        console(status == 0 ? kSavedText : kRebootText);
    return status;
}

std::uint32_t OnlineUpdate::in_session(Prepared& p) {
    std::uint32_t status = GetAdapterFlashComponentsVersion(&device_, &current_);
    console(announce_text(device_, p.info));
    if (const std::uint32_t refused = open_session(); refused != 0) return refused;

    if (status == 0) status = write_regions(p);
    OSSSleep(5);
    if (status == 0 && counted_ <= PELKO_EXPECTED_REGIONS) status = write_records(p);
    OSSSleep(2);
    std::uint32_t vpd_status = kNoVpdStatus;
    if (status == 0 && counted_ <= PELKO_EXPECTED_REGIONS) {
        UpdateFlashMemoBlockRegion(&device_, &p.plan.versions);
        vpd_status = update_vpd(p);
    }
    UpdateVpdRetCode(vpd_status);
    if (status != 0) {
        end_session();
        return status;
    }
    return complete(vpd_status);
}

std::uint32_t OnlineUpdate::run() {
    Prepared p;
    const std::uint32_t status = prepare(p);
    return status == 0 ? in_session(p) : status;
}

}  // namespace

}  // namespace morix::flash::pelko

extern "C" uint32_t PelkoOnlineFlashUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const morix::flash::UpdateLock lock;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PelkoOnlineFlashUpdate: DisableReset=%d", disableReset);
        morix::flash::pelko::OnlineUpdate update(*device, fileName == nullptr ? "" : fileName);
        return update.run();
    });
}
