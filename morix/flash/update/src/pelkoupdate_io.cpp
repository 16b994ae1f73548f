// The Pelko updates' shared reads, reports and texts.
#include "pelkoupdate_io.h"

#include "imagefile.h"
#include "modeltext.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "coreutil_internal.h"
#include "flashversions_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "morix/preserve.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "xml_report_internal.h"

#include "regionlayout.h"
#include "field_text.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace morix::flash::pelko {

namespace {

using inventory::format_message;

// Deleter for the layout buffer that GetOptionRomRegionLayout hands back. It must go back through
// CoreFree, and holding it in a unique_ptr does that on each way out of read_layout.
struct LayoutFree {
    void operator()(SDM_OPT_ROM_LAYOUT* layout) const { CoreFree(layout); }
};

// The validation statuses' messages. `online_only`: the offline update
// does not name the status and refuses it as an unlisted one.
enum class Names { nothing, file, ids, file_instance_model };
// `names` has to agree with the placeholders in `text`: it alone decides which arguments named()
// passes, and the format warning is switched off there, so the compiler does not catch a mismatch.
struct ValidationRow {
    std::uint32_t status;
    const char* text;
    Names names;
    bool online_only;
};
// plan_refusal takes the first row whose status matches. A status that both updates should name
// needs `online_only` false; otherwise the offline update reports it with kUnlistedText and status
// 34.
constexpr ValidationRow kValidationRows[] = {
    {9, "Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", Names::ids, true},
    {12, "Flash image file has invalid checksum!", Names::nothing, true},
    {25, "Flash image file has invalid checksum!", Names::nothing, true},
    {29, "Flash image file has invalid checksum!", Names::nothing, true},
    {22, "Boot/Multi-boot image file %s does not have valid signature header!", Names::file, true},
    {23, "Boot/Multi-boot image file %s does not have valid signature data!", Names::file, true},
    {27,
     "%s is not an acceptable flash FW file for this HBA %u (%s), wrong size and wrong file for this specific adapter!",
     Names::file_instance_model, true},
    {30,
     "%s is not an acceptable flash FW file for this HBA %u (%s), wrong size and wrong file for this specific adapter!",
     Names::file_instance_model, true},
    {31,
     "%s is not an acceptable flash boot code file for this HBA %u (%s), wrong size and wrong file for this specific "
     "adapter!",
     Names::file_instance_model, true},
    {32,
     "%s is not an acceptable flash data file for this HBA %u (%s), wrong size and wrong file for this specific "
     "adapter!!",
     Names::file_instance_model, true},
    {450, "File signature or layout does not match with HBA %u ssdid=0x%x ssvid=0x%x)!", Names::ids, false},
    {505, "Incorrect flash image (Chip revision mismatched)!", Names::nothing, false},
    {506, "Incompatible flash image (Unknown flash layout table version)!", Names::nothing, false},
    {507, "Invalid flash image (Incorrect/missing flash component)!", Names::nothing, false},
    {520, "Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", Names::ids, false},
    {521, "Failed to modify flash image file '%s'!", Names::file, false},
    {522, "Incorrect flash image file for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", Names::ids, false},
};
constexpr const char* kRegionSizeText = "Incompatible flash image (Region size mismatched)!";
// Takes the same four arguments in the same order as the Names::ids rows other than 450: instance,
// model, SSDID, SSVID.
constexpr const char* kUnlistedText = "Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Fills a row's text with the arguments its `names` calls for. The order passed is the order of
// the placeholders, so a new text with another order needs its own case, as 450 has.
std::string named(const ValidationRow& row, const char* path, const SDMDevice& device, const SAdapterImageInfo& info) {
    const unsigned instance = device.DeviceNumber;
    switch (row.names) {
    case Names::nothing: return row.text;
    case Names::file: return format_message(row.text, path);
    case Names::file_instance_model: return format_message(row.text, path, instance, info.Model);
    case Names::ids:
        // 450 names the instance and the IDs only.
        if (row.status == 450) return format_message(row.text, instance, info.SSDID, info.SSVID);
        return format_message(row.text, instance, info.Model, info.SSDID, info.SSVID);
    }
    // Reached only by a `names` value outside the enumerators; the text then goes out with its
    // placeholders unfilled.
    return row.text;
}
#pragma GCC diagnostic pop

}  // namespace

// The subsystem IDs are taken from the current NVRAM image, not from the PCI properties.
// OnlineSession::check_adapter relies on this when it compares the two sources.
SAdapterImageInfo adapter_info(SDMDevice& device) {
    SAdapterImageInfo info{};
    info.SSVID = SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1);
    info.SSDID = SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1);
    info.Instance = device.DeviceNumber;
    info.RequestRegion = requested_region();
    info.PciDeviceId = device.DeviceChipProperty.DeviceID;
    info.ChipRevision = GetAdapterChipRevision(&device);
    const std::string model = update_model_text(device);
    // A model text longer than the field is cut so that the terminator still fits: with a field of
    // N bytes at most N - 1 characters are kept.
    const std::size_t length = std::min(model.size(), sizeof info.Model - 1);
    std::memcpy(info.Model, model.data(), length);
    info.Model[length] = '\0';
    return info;
}

// A failed query, a null layout, a layout of zero regions and a lack of memory for the copy all
// end as the same status, with `regions` left empty.
LayoutRead read_layout(SDMDevice& device) {
    LayoutRead out;
    SDM_OPT_ROM_LAYOUT* raw = nullptr;
    std::uint32_t size = 0;
    const std::uint32_t status = GetOptionRomRegionLayout(&device, &raw, kAllRegions, &size);
    // Ownership is taken before the status is looked at, so a buffer handed out along with an
    // error is freed too.
    const std::unique_ptr<SDM_OPT_ROM_LAYOUT, LayoutFree> layout(raw);
    if (status != 0 || !layout || layout->NoOfRegions == 0) {
        out.status = kLayoutUnreadable;
        return out;
    }
    try {
        // The entries are copied because the library's buffer is freed when this function returns.
        out.regions.assign(layout->Region, layout->Region + layout->NoOfRegions);
    } catch (const std::bad_alloc&) {
        out.status = kLayoutUnreadable;
    }
    return out;
}

std::uint32_t read_status_copy(SDMDevice& device, std::uint32_t region, StatusCopy& copy) {
    copy = StatusCopy{};
    std::uint32_t size = 0;
    // Having no size is not an error here: the caller gets 0 with an empty `region`, and must look
    // at the copy itself to learn whether there is anything to use.
    if (GetOptionROMRegionSize(&device, region, &size) != 0 || size == 0) return 0;
    try {
        copy.region.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // This read is told no capacity and writes as many bytes as the layout gives for the region,
    // so the buffer must already have the region's full size. It also does the retries while the
    // chip resets.
    copy.read = getHBAOptionROMInfos(&device, copy.region.data(), region) == 0;
    // A failed attempt may have left part of the region in the buffer; clearing it keeps such
    // bytes from being taken for a record.
    if (!copy.read) std::ranges::fill(copy.region, std::uint8_t{0});
    return 0;
}

// `image` is assigned only after the checks have passed, so on a refusal the caller's vector keeps
// what it held before.
Refusal read_unwrapped_image(const char* path, std::vector<std::uint8_t>& image) {
    WholeImage file = read_update_image(path);
    if (file.status != 0) return {file.status, image_read_text(file.status, path)};
    // A file shorter than the package header's fixed part is no package.
    if (file.bytes.size() >= CORE_PLDM_HEADER_READ_SIZE) {
        const PackagedImage unwrapped = unwrap_pldm_image(file.bytes);
        if (unwrapped.packaged)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Online flash update: PLDM package header of 0x%zx bytes",
                           unwrapped.header);
        // This has to come before the erase below, which would run past the end of the vector if
        // the header claimed more bytes than the file has.
        if (!unwrapped.fits) return {kImageCorrupted, image_read_text(kImageCorrupted, path)};
        // What follows the header moves to offset 0: a file of 0x1100 bytes with a header of 0x100
        // leaves an image of 0x1000 bytes.
        file.bytes.erase(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(unwrapped.header));
    }
    image = std::move(file.bytes);
    return {};
}

std::string layout_unreadable_text(const SDMDevice& device, const SAdapterImageInfo& info) {
    return format_message("Unable to validate flash layout tables of HBA %u (%s)!", device.DeviceNumber, info.Model);
}

// The size comes from the layout the caller has already read, so the adapter is not asked for its
// layout again.
std::uint32_t read_running_region(SDMDevice& device, std::span<const SDM_OPT_ROM_REGION> layout, std::uint32_t region,
                                  std::vector<std::uint8_t>& into) {
    const std::optional<std::uint32_t> found = layout_region_size(layout, region);
    if (!found) return kBootCodeUnreadable;
    const std::uint32_t size = *found;
    try {
        into.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // A single attempt, unlike getHBAOptionROMInfos, which tries again while the chip resets.
    const SDStatusCode status = SDGetOptionRomEx(device.DeviceHandle, 0, into.data(), size, region);
    if (status == SD_ERR_NONE) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Flash update: running region 0x%x not read (0x%x - %s)", region, status,
                   SDGetErrorString(status));
    // Leaves no partly read region behind, so a caller finds either the whole region or an empty
    // vector after a failed read.
    into.clear();
    return kBootCodeUnreadable;
}

// The returned status is not always the plan's own: kRegionTooLarge and statuses without a usable
// row both become 34, and only the message tells them apart.
Refusal plan_refusal(std::uint32_t status, bool online, const char* path, const SDMDevice& device,
                     const SAdapterImageInfo& info) {
    // These statuses have no row in the table and are settled before it is searched.
    switch (status) {
    case kRegionTooLarge: return {kNotAllRegions, kRegionSizeText};
    case MORIX_TOOL_OUT_OF_MEMORY: return {MORIX_TOOL_OUT_OF_MEMORY, kNoMemoryText};
    case kBuildDefaultsLost:
        return {kBuildDefaultsLost, format_message("Unable to preserve BIOS default area of HBA %u (%s)!",
                                                   device.DeviceNumber, info.Model)};
    default: break;
    }
    // Status 12, for example, gives the online update {12, "Flash image file has invalid
    // checksum!"}. Offline its row is skipped, the loop finds no other, and the result is 34 with
    // the unlisted text. Status 505 gives both updates the same answer.
    for (const ValidationRow& row : kValidationRows)
        if (row.status == status && (online || !row.online_only)) return {status, named(row, path, device, info)};
    return {kNotAllRegions, format_message(kUnlistedText, device.DeviceNumber, info.Model, info.SSDID, info.SSVID)};
}

// Has to run before the first region write, since its return value decides whether the writes may
// start. The texts go through console(), so in XML mode only the returned status reaches the
// caller.
std::uint32_t report_plan(const Plan& plan, bool online, const char* path, const SDMDevice& device,
                          const SAdapterImageInfo& info) {
    if (plan.status != 0) {
        // "Failed" closes the validation step, so it is left out when validation had passed and a
        // later build step failed, and also for a region that is too large. In those cases only
        // the refusal's message appears.
        if (!plan.validated && plan.status != kRegionTooLarge) console("Failed");
        const Refusal r = plan_refusal(plan.status, online, path, device, info);
        console(r.message);
        return r.status;
    }
    console("Success");
    // A plan for a single region is built and validated like a full one, and is turned down only
    // here.
    if (info.RequestRegion == kAllRegions) return 0;
    // The count of finished regions is a fixed 0 because nothing has been written at this point.
    console(format_message("Unable to complete updating all flash regions (%d of %d) of HBA %u (%s)!", 0,
                           static_cast<int>(PELKO_EXPECTED_REGIONS), device.DeviceNumber, info.Model));
    return kNotAllRegions;
}

// With more than one port the text leaves out the instance number, as the update concerns them
// all. The single-port form pads the model on the left to eight characters, so a six-character
// model gets two leading spaces.
std::string announce_text(SDMDevice& device, const SAdapterImageInfo& info) {
    if (GetNumberOfPortsOnThisHBA(&device) > 1)
        return format_message("Updating Flash on HBA port(s) - %s. Please wait...", info.Model);
    return format_message("Updating Flash on HBA %u - %8s. Please wait...", device.DeviceNumber, info.Model);
}

// Lockdown overrides the step's own `failure` status, so callers can tell it from an ordinary
// write error whichever region was being written.
Refusal write_failure(const SDMDevice& device, const SAdapterImageInfo& info, SDStatusCode answer,
                      std::uint32_t failure) {
    if (answer == kLockdown)
        return {kLockdownStatus, format_message("Flash update failed with HBA %u (%s). Firmware lockdown mode enabled!",
                                                device.DeviceNumber, info.Model)};
    return {failure, write_failed_text(device, answer)};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// `format` must hold three integer placeholders unless `shown` is none. With version bytes 8, 7, 5
// the form "%d.%02d.%02d" gives "8.07.05". For none the text is returned as it stands, without
// being treated as a format.
std::string progress_text(const char* format, ShownVersion shown, const SCnaFlashImageVersions& v) {
    const std::uint8_t* version = nullptr;
    switch (shown) {
    case ShownVersion::mpi: version = v.MpiFwVersion.New; break;
    case ShownVersion::duv: version = v.EdcFwVersion.New; break;
    case ShownVersion::softrom: version = v.BootLoaderVersion.New; break;
    case ShownVersion::risc: version = v.RiscFwVersion.New; break;
    case ShownVersion::none: return format;
    }
    return format_message(format, version[0], version[1], version[2]);
}
#pragma GCC diagnostic pop

// console() and the xml_ functions test the same flag in opposite senses, so a caller may call
// both in a row and just one of them produces output.
void console(const std::string& text) {
    if (bXmlOutPut == 0) zefxPrint("%s\n", text.c_str());
}

void xml_status(const std::string& message) {
    if (bXmlOutPut != 0) XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
}

// The adapter element is closed before the status in both kinds of run. xml_adapter_end differs
// from this when the run covers all adapters.
void xml_closing_status(const std::string& message) {
    if (bXmlOutPut == 0) return;
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (bAllHBA != 0)
        XML_EmitStatusMessageNoRebootOption(1, message.c_str(), 0, 0);
    else
        XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
}

void xml_adapter_open(const SDMDevice* device) {
    if (bXmlOutPut == 0) return;
    // In a run over all adapters the head is skipped, as this function would otherwise write it
    // again for each adapter.
    if (bAllHBA == 0) XML_EmitMainHeader();
    XML_EmitHBAHeaderFooter(device, 1, 0);
}

// The order matters for the document's structure: over all adapters the status goes inside the
// adapter element, while for one adapter the element is closed first and the status follows it.
void xml_adapter_end(bool success, const char* message) {
    if (bXmlOutPut == 0) return;
    if (bAllHBA != 0) {
        XML_EmitStatusMessageNoRebootOption(success ? 0 : 1, message, 0, 0);
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    } else {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(success ? 0 : 1, message, success ? 1 : 0, 0, 1);
    }
}

namespace {
// Shared by the vendor and the device ID mismatch; only the message says which one differed.
constexpr std::uint32_t kSubsystemMismatch = 11;
constexpr std::uint32_t kOnlineUnsupported = 1203;
constexpr std::uint32_t kSessionOpen = 525;
// Goes into the message text only; nothing here waits or measures this time.
constexpr std::uint32_t kSessionMinutes = 15;
constexpr SDStatusCode kSessionInProgress = 0x200000C0;
constexpr SDStatusCode kActivationRefused = 0x20000063;
}  // namespace

// open_session sets `session_` and end_session leaves it set, so a session already ended is not
// ended again here. The other side of this is that a derived update which opened a session must
// call end_session itself. The device and the `who_` text must outlive the object.
OnlineSession::~OnlineSession() {
    if (session_) return;
    const SDStatusCode end = SDEndFlashUpdate(device_.DeviceHandle, 0, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: online mode ended (0x%x)", who_, end);
}

// Hands the status back so that a check can report and leave in one statement. The adapter element
// is not closed here, so that remains for the caller.
std::uint32_t OnlineSession::refuse(std::uint32_t status, const std::string& message) const {
    console(message);
    xml_status(message);
    return status;
}

std::uint32_t OnlineSession::refuse_closing(std::uint32_t status, const std::string& message) const {
    console(message);
    xml_closing_status(message);
    return status;
}

// The checks run from the cheapest to the one that asks the library, and the first that fails ends
// them. The first three refusals keep the adapter element open while the last closes it, so a
// caller must not treat them alike in XML mode.
std::uint32_t OnlineSession::check_adapter(const SAdapterImageInfo& info) {
    if (isVirtualPortHBA(&device_) != 0) return refuse(MORIX_TOOL_VIRTUAL_PORT, virtual_port_text(device_));
    const std::uint32_t pci_ssvid = device_.DeviceChipProperty.SubVendorID;
    const std::uint32_t pci_ssdid = device_.DeviceChipProperty.SubSystemID;
    if (info.SSVID != pci_ssvid)
        return refuse(kSubsystemMismatch,
                      format_message("Adapter subsystem vendor Id mismatched (pci ssvid=0x%X nvram ssvid=0x%X)",
                                     pci_ssvid, info.SSVID));
    if (info.SSDID != pci_ssdid)
        return refuse(kSubsystemMismatch,
                      format_message("Adapter subsystem device Id mismatched (pci ssdid=0x%X nvram ssdid=0x%X)",
                                     pci_ssdid, info.SSDID));
    SD_UINT64 capability = 0;
    // Only the call's answer decides; the capability value it fills in is not examined.
    if (SDGetFlashUpdateCapabilities(device_.DeviceHandle, 0, &capability) != SD_ERR_NONE)
        return refuse_closing(kOnlineUnsupported, format_message("Option is unsupported with HBA %u (%s)!",
                                                                 device_.DeviceNumber, info.Model));
    return 0;
}

std::uint32_t OnlineSession::read_image(std::vector<std::uint8_t>& image) {
    const Refusal r = read_unwrapped_image(path_, image);
    return r.status == 0 ? 0 : refuse_closing(r.status, r.message);
}

std::uint32_t OnlineSession::open_session() {
    const SDStatusCode start = SDStartFlashUpdate(device_.DeviceHandle, 0, &token_);
    // Returns before `session_` is set, so the destructor still ends the online mode on this path.
    if (start == kSessionInProgress)
        return refuse_closing(
            kSessionOpen,
            format_message("Flash update session in progress, please wait %u minutes and try again.", kSessionMinutes));
    // Set for any other answer, errors included, which from here on makes end_session responsible
    // instead of the destructor.
    session_ = true;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDStartFlashUpdate 0x%x token 0x%x", who_, start, token_);
    UpdateFlashAccessAdapterEntry(&device_, static_cast<std::uint32_t>(token_));
    return 0;
}

SDStatusCode OnlineSession::end_session() {
    const SDStatusCode end = SDEndFlashUpdate(device_.DeviceHandle, 0, token_);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDEndFlashUpdate 0x%x (%s)", who_, end, SDGetErrorString(end));
    // `session_` is not reset here, whatever the answer, which keeps the destructor from making a
    // second end call.
    if (end == SD_ERR_NONE) UpdateFlashAccessAdapterEntry(&device_, 0);
    return end;
}

// The buffer's size serves as both the region size and the data size, so the comparison covers
// exactly the bytes that were to be written.
bool OnlineSession::verified(const RegionWrite& write) {
    const auto size = static_cast<std::uint32_t>(write.buffer.size());
    return CoreCheckOptionRomData(&device_, write.region, size, write.buffer.data(), size) == 0;
}

// The library's answer travels with the tool status so that the caller can still word its message
// from it. Answers not told apart here end as kActivationFailed.
OnlineSession::Activation OnlineSession::activate() {
    const SDStatusCode answer = AppActivateOnlineFlashUpdate(&device_);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: activation 0x%x", who_, answer);
    if (answer == SD_ERR_NONE) return {0, answer};
    if (answer == kWrittenResetDisabled) return {MORIX_TOOL_REBOOT_REQUIRED, answer};
    if (answer == kActivationRefused) return {kNotActivated, answer};
    return {kActivationFailed, answer};
}

}  // namespace morix::flash::pelko
