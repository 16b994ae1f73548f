// The single-copy families' shared reads and texts.
#include "singlecopy_io.h"

#include "imagefile.h"
#include "modeltext.h"

#include "morix/adaptersubsystemid.h"
#include "morix/multiport.h"
#include "morix/optionstate.h"
#include "xml_report_internal.h"

#include "regionlayout.h"
#include "field_text.h"

#include "optionromfile_internal.h"

namespace morix::flash::single {

namespace {
using inventory::format_message;
using pelko::console;

bool all_adapters() { return bAllHBA != 0; }
bool xml_mode() { return bXmlOutPut != 0; }
}  // namespace

// The constructor opens the adapter element and keeps nothing, so the object has no state and its
// methods don't check which of them ran before. The caller must pick one ending that suits the
// element being open.
Report::Report(const SDMDevice* device) { pelko::xml_adapter_open(device); }

std::uint32_t Report::finish(std::uint32_t status, const std::string& message) const {
    console(message);
    const bool success = status == 0;
    // On success the footer gets a null message, so the completion text goes only to the console
    // call above.
    pelko::xml_adapter_end(success, success ? nullptr : message.c_str());
    return status;
}

std::uint32_t Report::at_once(std::uint32_t status, const std::string& message) const {
    console(message);
    // The last argument is 0 in a run over all adapters and 1 in a run for one adapter.
    if (xml_mode()) XML_EmitStatusMessage(1, message.c_str(), 0, 0, all_adapters() ? 0 : 1);
    return status;
}

std::uint32_t Report::closing(std::uint32_t status, const std::string& message) const {
    console(message);
    if (!xml_mode()) return status;
    // The footer must come before the status message, or the status would land inside the adapter
    // element still open.
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (all_adapters())
        XML_EmitStatusMessageNoRebootOption(1, message.c_str(), 0, 0);
    else
        XML_EmitStatusMessage(1, message.c_str(), 0, 0, 1);
    return status;
}

// Lack of memory keeps its own status, while any other failure of the region reader becomes 38, so
// its original status is lost to the caller.
FlashLayout read_flash_layout(const SDMDevice& device, const char* who) {
    FlashLayout out;
    RegionLayout layout = read_region_layout(device, who);
    if (layout.status == MORIX_TOOL_OUT_OF_MEMORY) {
        out.status = MORIX_TOOL_OUT_OF_MEMORY;
        out.message = pelko::kNoMemoryText;
    } else if (layout.status != 0) {
        out.status = kLayoutUnreadable;
        out.message = format_message("Unable to retrieve flash update layout table of HBA %u (Error=%d)!",
                                     device.DeviceNumber, static_cast<int>(kLayoutUnreadable));
    } else if (layout.regions.empty()) {
        out.status = kLayoutEmpty;
        out.message = "Specified flash update region is invalid!";
    }
    out.regions = std::move(layout.regions);
    return out;
}

// The step is set before each read starts, so an early return already names the read that refused.
// A layout refusal still returns the image bytes, so callers must go by the status and not by
// whether the image is filled.
Reads read_inputs(SDMDevice& device, const char* path, const char* who, bool empty_image_refused) {
    Reads out;
    if (isVirtualPortHBA(&device) != 0) {
        out.status = MORIX_TOOL_VIRTUAL_PORT;
        out.message = virtual_port_text(device);
        return out;
    }
    out.step = ReadStep::image;
    WholeImage image = read_update_image(path);
    if (image.status != 0) {
        out.status = image.status;
        out.message = image_read_text(image.status, path);
        return out;
    }
    // An empty file leaves nothing to allocate a read buffer for.
    if (empty_image_refused && image.bytes.empty()) {
        out.status = MORIX_TOOL_OUT_OF_MEMORY;
        out.message = pelko::kNoMemoryText;
        return out;
    }
    out.image = std::move(image.bytes);
    out.step = ReadStep::layout;
    FlashLayout layout = read_flash_layout(device, who);
    out.status = layout.status;
    out.message = std::move(layout.message);
    out.layout = std::move(layout.regions);
    return out;
}

// Three statuses get their texts here, and the rest go through the shared table, whose message is
// kept even when its status is replaced below.
Refusal validation_refusal(std::uint32_t status, const char* path, const SDMDevice& device,
                           const SAdapterImageInfo& info, bool unlisted_is_incomplete) {
    const unsigned instance = device.DeviceNumber;
    switch (status) {
    case kNoCardType:
        return {status, format_message("Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", instance,
                                       info.Model, info.SSDID, info.SSVID)};
    case kComponentsInvalid:
        return {status, format_message("Incorrect flash image file for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", instance,
                                       info.Model, info.SSDID, info.SSVID)};
    case kNotCombined: return {status, format_message("Failed to modify flash image file '%s'!", path)};
    default: break;
    }
    Refusal r = pelko::plan_refusal(status, false, path, device, info);
    // The shared table gives 34 to statuses it does not name; these updates
    // return the validator's own status for them.
    if (r.status == kNotAllRegions && status != pelko::kRegionTooLarge && !unlisted_is_incomplete) r.status = status;
    return r;
}

bool was_written(SDStatusCode answer) { return answer == SD_ERR_NONE || answer == pelko::kWrittenResetDisabled; }

// The write runs once, between the two console lines. Its answer is returned unchanged, so the
// caller can still tell a plain success from a write with reset disabled, though both print
// "Success".
SDStatusCode shown_write(const char* progress, const std::function<SDStatusCode()>& write) {
    console(progress);
    const SDStatusCode answer = write();
    console(was_written(answer) ? "Success" : "Failed");
    return answer;
}

// The raw answer is kept beside the mapped status. An answer of 166 gives status 166 with
// blank_shown, but status 39 and "Unsuccessful" without it.
VpdOutcome shown_vpd_step(const char* progress, bool blank_shown, const std::function<std::uint32_t()>& update) {
    console(progress);
    VpdOutcome out;
    out.answer = update();
    if (out.answer == 0) {
        console("Success");
    } else if (blank_shown && out.answer == kVpdBlank) {
        console("N/A");
        out.status = kVpdBlank;
    } else {
        console("Unsuccessful");
        out.status = kVpdNotUpdated;
    }
    return out;
}

std::string unfinished_text(std::size_t written, std::size_t required, const SDMDevice& device,
                            const SAdapterImageInfo& info) {
    // The casts match %d, since a size_t passed there can be wider than the int the format reads.
    return format_message("Unable to complete updating all flash regions (%d of %d) of HBA %u (%s)!",
                          static_cast<int>(written), static_cast<int>(required), device.DeviceNumber, info.Model);
}

// A VPD failure is tested first and hides the reboot notice, so a caller that needs both must
// report the reboot itself. The reboot text is the same for any port count.
std::string final_text(SDMDevice& device, const SAdapterImageInfo& info, std::uint32_t vpd_status, bool reboot) {
    const bool multi_port = GetNumberOfPortsOnThisHBA(&device) > 1;
    if (vpd_status != 0)
        return multi_port ? pelko::kVpdErrorsText
                          : format_message("Flash update complete on HBA %u - %s (Unable to update VPD version).",
                                           device.DeviceNumber, info.Model);
    if (reboot) return pelko::kRebootText;
    return multi_port ? pelko::kSavedText : "Flash update complete. Changes have been saved to adapter(s).";
}

}  // namespace morix::flash::single
