// The first converged family's update. Under the flash update lock it
// reads (the image file whole, the flash layout, the FCoE boot code the
// adapter runs), builds (validation, combining, every region buffer; no
// flash I/O) and only then writes: the six regions in their fixed order
// through the NIC and FC write gates, then the FC and NIC VPD keywords.
#include "morix/cnaupdate.h"

#include "cnaplan.h"
#include "modeltext.h"
#include "singlecopy_io.h"
#include "morix_boundary.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "iltentry_internal.h"
#include "morix/logmessage.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "ossimpl_internal.h"
#include "morix/regionaccess.h"
#include "vpdpreserve_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix::flash::cna {

namespace {

using inventory::format_message;
using pelko::console;

// One region of the write order: its progress text, the side whose gate
// writes it, the pauses after its write (also a failed one) and the status
// a failed write gives.
struct WriteRow {
    std::uint32_t code;
    const char* progress;
    bool fc_side;
    std::uint32_t pause;
    std::uint32_t then;  // a second pause (the management processor restarts)
    std::uint32_t failure;
};
constexpr WriteRow kWriteRows[] = {
    {kNicBootCode, "Updating Adapter NIC Boot Code... ", false, 1, 0, 455},
    {kMpiConfig, "Updating Adapter NIC MPI Config Parameters... ", false, 1, 0, 460},
    {kEdcFirmware, "Updating Adapter NIC EDC FW... ", false, 1, 0, 457},
    {kMpiFirmware, "Updating Adapter NIC MPI FW... ", false, 1, 10, 456},
    {kFcoeBootCode, "Updating Adapter FCoE Boot Code... ", true, 2, 0, 458},
    {kFcoeFirmware, "Updating Adapter FW... ", true, 1, 0, 459},
};

// Everything the writes need, read and built before the first of them.
struct Prepared {
    SAdapterImageInfo info{};   // handed to the build: the model text as the adapter has it
    SAdapterImageInfo shown{};  // for the messages: the model text cleaned
    std::vector<SDM_OPT_ROM_REGION> layout;
    Plan plan;
};

class Update {
public:
    Update(SDMDevice* device, const char* path, std::uint16_t disable_reset)
        : device_(device), path_(path), disable_reset_(disable_reset), report_(device) {}

    std::uint32_t run();

private:
    void identify(Prepared& p) const;
    std::uint32_t prepare(Prepared& p);
    std::uint32_t write_regions(Prepared& p);
    std::uint32_t update_vpd(const Prepared& p);
    std::uint32_t vpd_step(const Prepared& p, std::uint32_t region, const char* progress,
                           const std::function<std::uint32_t(std::uint32_t)>& step);

    SDMDevice* device_;
    const char* path_;
    std::uint16_t disable_reset_;
    single::Report report_;
    std::string message_;
};

// The adapter as the build and the messages name it: the chip property's
// subsystem IDs; this family's combining reads neither the PCI device ID
// nor the chip revision, which stay unset.
void Update::identify(Prepared& p) const {
    p.shown = pelko::adapter_info(*device_);
    p.shown.SSVID = device_->DeviceChipProperty.SubVendorID;
    p.shown.SSDID = device_->DeviceChipProperty.SubSystemID;
    p.shown.PciDeviceId = 0;
    p.shown.ChipRevision = 0;
    p.info = p.shown;
    const std::string_view model = inventory::field_text(device_->DeviceNodeProperty.Model);
    const std::size_t length = std::min(model.size(), sizeof p.info.Model - 1);
    std::memcpy(p.info.Model, model.data(), length);
    p.info.Model[length] = '\0';
}

std::uint32_t Update::prepare(Prepared& p) {
    SDMDevice& device = *device_;
    single::Reads reads = single::read_inputs(device, path_, kWho, true);
    // A refusal of the adapter is reported at once; a file or memory failure
    // closes the adapter element before the failure footer.
    if (reads.status != 0) {
        if (reads.step == single::ReadStep::virtual_port) return report_.at_once(reads.status, reads.message);
        if (reads.step == single::ReadStep::image || reads.status == MORIX_TOOL_OUT_OF_MEMORY)
            return report_.closing(reads.status, reads.message);
        return report_.finish(reads.status, reads.message);
    }
    identify(p);
    p.layout = std::move(reads.layout);

    // The new FCoE boot code takes the adapter's BIOS defaults from the one
    // it runs; a layout without the region writes no boot code.
    std::vector<std::uint8_t> saved_boot_code;
    if (layout_region_size(p.layout, kFcoeBootCode)) {
        const std::uint32_t status = pelko::read_running_region(device, p.layout, kFcoeBootCode, saved_boot_code);
        if (status == MORIX_TOOL_OUT_OF_MEMORY) return report_.closing(status, pelko::kNoMemoryText);
        if (status != 0)
            return report_.at_once(status, format_message("Unable to read boot code region of adapter %u (%s)!",
                                                          device.DeviceNumber, p.shown.Model));
    }

    console("Validating Flash Image File... ");
    p.plan = build_plan({.image = reads.image,
                         .layout = p.layout,
                         .saved_boot_code = saved_boot_code,
                         .info = p.info,
                         .edc_update = isEDCUpdateSupported(&device) != 0,
                         .device = &device});
    if (p.plan.status != 0) {
        console(p.plan.validated ? "Success" : "Failed");
        const single::Refusal r = single::validation_refusal(p.plan.status, path_, device, p.shown);
        return report_.finish(r.status, r.message);
    }
    console("Success");
    // Only a request of all regions is written; anything else is refused
    // before the first write.
    if (p.info.RequestRegion != pelko::kAllRegions)
        return report_.finish(single::kNotAllRegions, single::unfinished_text(0, kSequenceLength, device, p.shown));
    return 0;
}

std::uint32_t Update::write_regions(Prepared& p) {
    for (pelko::RegionWrite& w : p.plan.writes) {
        const WriteRow& row = pelko::row_for(kWriteRows, w.code);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Flash Update region sequence = 0x%x (0x%zx bytes)", kWho, w.code,
                       w.buffer.size());
        const auto size = static_cast<std::uint32_t>(w.buffer.size());
        const SDStatusCode answer = single::shown_write(row.progress, [&] {
            return row.fc_side ? FCUpdateOptionRom(device_, w.buffer.data(), w.region, size, disable_reset_)
                               : EthernetUpdateOptionRom(device_, w.buffer.data(), w.region, size, disable_reset_);
        });
        std::uint32_t status = 0;
        if (!single::was_written(answer)) {
            // Every refused write, a lockdown included, ends with the
            // region's own status.
            message_ = write_failed_text(*device_, answer);
            status = row.failure;
        }
        OSSSleep(row.pause);
        if (row.then != 0) OSSSleep(row.then);
        if (status != 0) return status;
    }
    return 0;
}

// One VPD step: 0 when the pair routine updated the copies, else 39 (also
// for a region the layout lacks, after its progress text).
std::uint32_t Update::vpd_step(const Prepared& p, std::uint32_t region, const char* progress,
                               const std::function<std::uint32_t(std::uint32_t)>& step) {
    const std::optional<std::uint32_t> size = layout_region_size(p.layout, region);
    const single::VpdOutcome outcome = single::shown_vpd_step(progress, false, [&] {
        if (size) return step(*size);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: VPD region 0x%x not in the flash layout", kWho, region);
        return single::kVpdNotUpdated;
    });
    if (outcome.status != 0)
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to update versions in VPD of HBA %u (%s)! (region 0x%x, %u)",
                       kWho, device_->DeviceNumber, p.shown.Model, region, outcome.answer);
    return outcome.status;
}

// The FC VPD copies from the new versions, then the NIC VPD copies from the
// combined buffer's multi-boot version; the NIC step's status is the one
// that counts.
std::uint32_t Update::update_vpd(const Prepared& p) {
    vpd_step(p, kFcVpd, "Updating Adapter FCoE VPD... ", [&](std::uint32_t size) {
        return UpdateAndRestoreFCVpds(device_, &p.plan.versions, size, disable_reset_);
    });
    return vpd_step(p, kNicVpd, "Updating Adapter NIC VPD... ", [&](std::uint32_t size) {
        return UpdateAndRestoreNicVpds(device_, p.plan.combined.data(), length32(p.plan.combined.size()), size,
                                       disable_reset_);
    });
}

std::uint32_t Update::run() {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: enter (DisableReset=%u)", kWho, static_cast<unsigned>(disable_reset_));
    if (device_ == nullptr) return report_.at_once(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    Prepared p;
    if (const std::uint32_t status = prepare(p); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit (FlashUpdStat=%u, VpdUpdStat=%u)", kWho, status,
                       single::kVpdNotUpdated);
        return status;
    }

    console(pelko::announce_text(*device_, p.shown));
    const std::uint32_t status = write_regions(p);
    const SOptionROMRequest* request = getUserOptionROMReq();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region=0x%x FileSize=%u", kWho, request != nullptr ? request->Region : 0u,
                   request != nullptr ? request->FileSize : 0u);
    OSSSleep(1);

    std::uint32_t vpd_status = single::kVpdNotUpdated;
    if (status == 0) {
        vpd_status = update_vpd(p);
        message_ = single::final_text(*device_, p.shown, vpd_status, disable_reset_ != 0);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit (FlashUpdStat=%u, VpdUpdStat=%u)", kWho, status, vpd_status);
    return report_.finish(status, message_);
}

constexpr bool nic_side(std::uint32_t region) {
    return region == kNicBootCode || region == kMpiFirmware || region == kEdcFirmware || region == kMpiConfig;
}

}  // namespace

}  // namespace morix::flash::cna

extern "C" {

uint32_t CNAOptionROMRegionUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        morix::flash::cna::Update update(device, fileName == nullptr ? "" : fileName, disableReset);
        return update.run();
    });
}

SDStatusCode EthernetUpdateOptionRom(SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                                     uint16_t options) {
    using namespace morix::flash;
    if (device == nullptr || buffer == nullptr || requested_region() != pelko::kAllRegions || !cna::nic_side(region)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "EthernetUpdateOptionRom: region 0x%x not written (request 0x%x)", region,
                       requested_region());
        return CNA_WRITE_REFUSED;
    }
    return AppUpdateOptionRomEx2(device, buffer, region, size, options);
}

SDStatusCode FCUpdateOptionRom(SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size, uint16_t options) {
    using namespace morix::flash;
    const std::uint32_t requested = requested_region();
    const bool whole =
        requested == pelko::kAllRegions && (region == cna::kFcoeBootCode || region == cna::kFcoeFirmware);
    const bool named = requested != pelko::kAllRegions && region == requested;
    if (device == nullptr || buffer == nullptr || (!whole && !named)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FCUpdateOptionRom: region 0x%x not written (request 0x%x)", region,
                       requested);
        return CNA_WRITE_REFUSED;
    }
    return AppUpdateOptionRomEx(device, buffer, region, size, options);
}

}  // extern "C"
