// The board configuration saved as a data file: region 0x71 of the K4X
// family, and region 0x71 or the FC board configuration 0xBA of the Wenna
// family, each written through its family's template in the installation's
// "nvramdefs". The adapter's flash is only read.
#include "brdcfg_internal.h"

#include "modeltext.h"
#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/brdcfgupdate.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// FindBrdCfgTemplateDir's refusals: no template for the chip type, and a
// template that does not open.
constexpr std::uint32_t kNoTemplateForChip = 19;
// Also the answer when the path does not fit the caller's buffer. save_k4x passes it through and
// save_k4x_reported gives it a text of its own.
constexpr std::uint32_t kTemplateMissing = 194;

namespace morix::brdcfg {
namespace {

using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::uint32_t kNotEnabled = 7;
constexpr std::uint32_t kInvalidData = 15;
constexpr std::uint32_t kWrongRegion = 35;
constexpr std::uint32_t kVirtualPort = 286;
constexpr std::uint32_t kFcBoardConfigRegion = 0xBA;

// Template paths are 256-byte texts.
constexpr std::size_t kPathSize = 256;

// The Wenna family's templates by region, under "nvramdefs/default".
struct WennaTemplate {
    std::uint32_t region;
    const char* file;
};
// Searched by region code, so the order is free. A further region needs its entry here and the
// array size raised; a code without an entry is refused with 35.
constexpr std::array<WennaTemplate, 2> kWennaTemplates = {{
    {BRDCFG_REGION, "bcf_cna_wenna.dat"},
    {kFcBoardConfigRegion, "serdes_table_wenna.dat"},
}};

// Hands the status back unchanged, so a caller can report and return in one statement.
std::uint32_t fail(std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return status;
}

// A save's success: the console line, or an XML status without a message.
void report_saved(const std::string& line, bool reboot) {
    // In XML mode the line is dropped and only the reboot flag is passed on, as 1 or 0.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(0, nullptr, reboot ? 1 : 0, 1, 1);
    else
        morix::tables::progress(line);
}

// Turns null into an empty text so that the %s in the template path has a string; the path then
// begins with "/nvramdefs".
const char* installation_dir() {
    const char* dir = TUVOGetInstallationDir();
    return dir != nullptr ? dir : "";
}

// The region, sized by the layout and read whole, into `region`.
std::uint32_t read_region(const SDMDevice& device, std::uint32_t code, std::uint32_t size,
                          std::vector<std::uint8_t>& region) {
    // Sizes the buffer before the read and clears it, so bytes the read does not fill are 0 and
    // nothing of an earlier content remains.
    region.assign(size, 0);
    return getHBAOptionROMInfosEx(&device, region.data(), size, code);
}

// Does the K4X save without error texts: failures leave as a status and log lines, and
// save_k4x_reported puts them into words. Virtual ports are refused there, not here.
std::uint32_t save_k4x(SDMDevice* device, const char* file) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Asked before the chip type, so an unsupported adapter of another family answers 7.
    // save_wenna asks the other way round and answers MORIX_TOOL_UNSUPPORTED for it.
    if (!morix::tables::supported(*device)) return kNotEnabled;
    const CoreYdqType chip = CoreGetYDQType(device);
    if (!chip_of_family(ConvergedFamily::k4x, chip)) {
        TUVOLogMessage(kDebug, "ERROR_OPTION_UNSUPPORTED_HBA");
        return MORIX_TOOL_UNSUPPORTED;
    }
    const std::string model = morix::tables::model_of(*device);
    std::uint32_t size = 0;
    const std::uint32_t queried = GetOptionROMRegionSize(device, BRDCFG_REGION, &size);
    TUVOLogMessage(kDebug, "SaveBrdCfgDataToFile: Region=0x%x RegionSize=0x%x", BRDCFG_REGION, size);
    // The size counts only after a query status of 0, as it sets both the buffer and the length
    // written.
    if (queried != 0) {
        TUVOLogMessage(kDebug, "SaveBrdCfgDataToFile: Unable to get current firmware area of HBA instance %d!",
                       static_cast<int>(device->DeviceNumber));
        return queried;
    }
    std::vector<std::uint8_t> region;
    if (const std::uint32_t status = read_region(*device, BRDCFG_REGION, size, region); status != 0) return status;
    std::array<char, kPathSize> path{};
    const CHIPPROPERTY& ids = device->DeviceChipProperty;
    // Forms the path and proves that the template opens, so a missing template ends the save
    // before the progress line and before any output is written.
    if (const std::uint32_t status =
            FindBrdCfgTemplateDir(path.data(), ids.SubSystemID, ids.SubVendorID, chip, kPathSize);
        status != 0) {
        TUVOLogMessage(kDebug, "SaveBrdCfgDataToFile: Unable to find Brd config template file!");
        return status;
    }
    morix::tables::progress(
        format_message(text::kSaving, device->DeviceNumber, model.c_str(), file != nullptr ? file : ""));
    // Gets the file pointer as the caller gave it; the empty text in place of null is for the
    // progress line alone.
    const std::uint32_t written =
        WriteMpiBufferToFile(region.data(), size, path.data(), file, ids.SubSystemID, ids.SubVendorID);
    TUVOLogMessage(kDebug, "SaveBrdCfgDataToFile: write return %d", static_cast<int>(written));
    return written;
}

std::uint32_t save_k4x_reported(SDMDevice* device, const char* file) {
    if (device == nullptr) return fail(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText);
    const std::string model = morix::tables::model_of(*device);
    if (isVirtualPortHBA(device) != 0)
        return fail(kVirtualPort, morix::flash::wwpn_message(text::kIgnoredVirtual, *device));
    const char* shown = file != nullptr ? file : "";
    const unsigned hba = device->DeviceNumber;
    // Goes through the exported function, not save_k4x directly, so an exception in the save
    // arrives here as a status and is reported by the switch like any other.
    const std::uint32_t status = SaveBrdCfgDataToFile(device, file);
    switch (status) {
    case 0: report_saved(format_message(text::kSaved, hba, model.c_str(), shown), false); return 0;
    case 1: return fail(status, text::kNoTemplate);
    case kNotEnabled: return fail(status, format_message(text::kNotSupportedOrDisabled, hba, model.c_str()));
    case kInvalidData: return fail(status, format_message(text::kInvalidData, shown));
    case MORIX_TOOL_OUT_OF_MEMORY: return fail(status, text::kNoMemory);
    case kTemplateMissing: return fail(status, format_message(text::kTemplateMissing, hba, model.c_str()));
    // Takes in the statuses without a text of their own, among them a chip outside the K4X family
    // and failed region reads. The status is returned unchanged, whatever the text.
    default: return fail(status, format_message(text::kSaveFailed, hba, model.c_str()));
    }
}

// Reports for itself as it goes, unlike the K4X pair, and serves two regions that differ only in
// code and template.
std::uint32_t save_wenna(SDMDevice* device, const char* file, std::uint32_t code) {
    if (device == nullptr) return fail(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0) return fail(kVirtualPort, morix::flash::virtual_port_text(*device));
    const std::string model = morix::tables::model_of(*device);
    const unsigned hba = device->DeviceNumber;
    if (!chip_of_family(ConvergedFamily::wenna, CoreGetYDQType(device)))
        return fail(MORIX_TOOL_UNSUPPORTED, format_message(text::kNotSupportedOrDisabled, hba, model.c_str()));
    if (!morix::tables::supported(*device))
        return fail(kNotEnabled,
                    format_message(text::kNotSupported, hba, morix::inventory::raw_model(*device).c_str()));
    // Looked up before the region is queried or read, so a wrong code costs no flash access.
    const auto tmpl = std::ranges::find(kWennaTemplates, code, &WennaTemplate::region);
    if (tmpl == kWennaTemplates.end())
        return fail(kWrongRegion, format_message(text::kWrongRegion, hba, model.c_str()));

    std::uint32_t size = 0;
    const std::uint32_t queried = GetOptionROMRegionSize(device, code, &size);
    TUVOLogMessage(kDebug, "SaveWennaAdapterBrdCfgToDatFile: Region=0x%x BrdCfgRegionSize=%u, RegionSize=%u", code,
                   BRDCFG_WENNA_IMAGE_SIZE, size);
    // A failed size query goes back with just the log line above; a failed read below also gets a
    // console text.
    if (queried != 0) return queried;
    std::vector<std::uint8_t> region;
    if (const std::uint32_t status = read_region(*device, code, size, region); status != 0)
        return fail(status, format_message(text::kUnreadable, hba, model.c_str()));

    const char* shown = file != nullptr ? file : "";
    morix::tables::progress(format_message(text::kSaving, hba, model.c_str(), shown));
    std::array<char, kPathSize> path{};
    // A path the buffer cuts short names another file: taken as no template.
    const int length =
        std::snprintf(path.data(), path.size(), "%s/%s/%s/%s", installation_dir(), "nvramdefs", "default", tmpl->file);
    // snprintf returns the length the whole path needs without its terminator: 255 still fits the
    // 256 bytes, 256 means the last character was cut. The status is 1, the same as for the
    // writer's missing template.
    if (length < 0 || static_cast<std::size_t>(length) >= path.size())
        return fail(1, format_message(text::kTemplateMissing, hba, model.c_str()));
    const CHIPPROPERTY& ids = device->DeviceChipProperty;
    // Writes the region at its queried size, not at BRDCFG_WENNA_IMAGE_SIZE. The template has not
    // been opened before this call, so its absence shows up as status 1 from here.
    const std::uint32_t written =
        WriteMpiBufferToFile(region.data(), size, path.data(), file, ids.SubSystemID, ids.SubVendorID);
    TUVOLogMessage(kDebug, "SaveWennaAdapterBrdCfgToDatFile: template %s, write return %u", path.data(), written);
    switch (written) {
    // Passes true for the reboot flag, where the K4X save passes false; it shows only in XML
    // output.
    case 0: report_saved(format_message(text::kSaved, hba, model.c_str(), shown), true); return 0;
    case 1: return fail(written, format_message(text::kTemplateMissing, hba, model.c_str()));
    default: return fail(written, format_message(text::kSaveFailed, hba, model.c_str()));
    }
}

}  // namespace
}  // namespace morix::brdcfg

extern "C" {

// The subsystem ids play no part: the K4X chips 16 to 18 share one template. On 194 the buffer may
// still hold the path that was tried, so callers must go by the status.
uint32_t FindBrdCfgTemplateDir(char* path, uint16_t /*subsystemDeviceId*/, uint16_t /*subsystemVendorId*/, int chipType,
                               uint32_t pathSize) {
    if (path == nullptr) return 0xFFFFFFFFu;
    if (!morix::chip_of_family(morix::ConvergedFamily::k4x, static_cast<CoreYdqType>(chipType))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindBrdCfgTemplateDir: Template not available for this card ");
        return kNoTemplateForChip;
    }
    // Must come before the formatting: with no room even for a terminator, path would stay
    // unwritten and the log line below would print it as a string.
    if (pathSize == 0) return kTemplateMissing;
    const char* dir = TUVOGetInstallationDir();
    // Unlike the Wenna templates this one lies directly in "nvramdefs", without "default": an
    // installation in "/opt/m" gives "/opt/m/nvramdefs/brdcfg.dat".
    const int length = std::snprintf(path, pathSize, "%s/%s/%s", dir != nullptr ? dir : "", "nvramdefs", "brdcfg.dat");
    // A path cut to the buffer names another file: it is not looked at.
    std::FILE* file = length >= 0 && static_cast<uint32_t>(length) < pathSize ? std::fopen(path, "r") : nullptr;
    if (file == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindBrdCfgTemplateDir: Missing template file (%s)", path);
        return kTemplateMissing;
    }
    // Opened only to see that it can be; the writer is later given the path, not this handle.
    std::fclose(file);
    return 0;
}

uint32_t SaveBrdCfgDataToFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const std::uint32_t status = morix::brdcfg::save_k4x(device, fileName);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveBrdCfgDataToFile: returns %d", static_cast<int>(status));
        return status;
    });
}

// The second callable prints the no-memory text at the boundary. SaveBrdCfgDataToFile passes none
// and leaves the wording to its caller.
uint32_t SaveAdapterBrdCfgToDatFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::brdcfg::save_k4x_reported(device, fileName); },
        [] { morix::tables::report_failure(morix::brdcfg::text::kNoMemory); });
}

// The region must be 0x71 or 0xBA; the two factory save rows each fix one of them.
uint32_t SaveWennaAdapterBrdCfgToDatFile(SDMDevice* device, const char* fileName, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::brdcfg::save_wenna(device, fileName, region); },
        [] { morix::tables::report_failure(morix::brdcfg::text::kNoMemory); });
}

}  // extern "C"
