// The FC multiboot region update (the FC adapters of chip types 5 and 8 to
// 13) and its single-write form. Each runs in three steps under the flash
// update lock: read (the image file whole, the adapter's layout, what the
// adapter's flash holds now of the regions the writes cover), build (image
// check and patch, the region buffer, every write's range checked against
// it; no flash I/O), write (in the layout's order, stopping at the first
// failure). Nothing reaches the flash unless the whole build succeeded.
#include "morix/multibootupdate.h"

#include "imagefile.h"
#include "modeltext.h"
#include "multibootupdate_build.h"
#include "pelkoupdate_io.h"
#include "morix_boundary.h"
#include "morix/optionstate.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "optionromfile_internal.h"
#include "morix/print.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace morix::flash {

namespace {

// Tool statuses of the two updates.
constexpr std::uint32_t kCannotOpen = 1;
// The single-write form reports this status as kCannotOpen; the region update passes it on
// unchanged.
constexpr std::uint32_t kFileCorrupted = 33;
constexpr std::uint32_t kNotWritten = 34;
constexpr std::uint32_t kRegionUnreadable = 36;
constexpr std::uint32_t kRegionInvalid = 37;
constexpr std::uint32_t kWrongDataFile = 32;
// The one nonzero result of the image check that still lets the writes go ahead.
constexpr std::uint32_t kFirmwareValid = 28;
// Compared with the status of the layout read only; callers of read_layout see kRegionInvalid in
// its place.
constexpr std::uint32_t kLayoutUnreadable = FLASH_STATUS_LAYOUT_UNREADABLE;
// The FC library's answer for a region written with the reset disabled.
constexpr SDStatusCode kWrittenResetDisabled = 0x20000100;

// The board with the transceiver EDC firmware, and the signature its image
// carries there.
constexpr CoreYdqType kEdcChipType = 12;
constexpr std::uint16_t kEdcBoardSubsystem = 0x0176;
constexpr std::uint16_t kEdcBoardVendor = 0x1E6B;
constexpr std::string_view kEdcSignature = "ZEDC";

// Chip types above this one name a multi-port adapter "port(s)" in the
// progress and completion messages.
constexpr CoreYdqType kLastSinglePortChipType = 7;

// Shared by both builders and both updates, so that a plan the builder completed is also one the
// update writes.
bool write_may_go(std::uint32_t status) { return status == 0 || status == kFirmwareValid; }

// [offset, offset + size) inside `total` bytes.
bool inside(std::size_t total, std::size_t offset, std::uint64_t size) {
    // The offset is compared first because total - offset would wrap around for an offset past the
    // end. With total 0x100000 and offset 0xC0000, 0x40000 bytes remain, so a size of 0x20000 fits
    // and 0x50000 does not.
    return offset <= total && total - offset >= size;
}

bool has_edc_signature(std::span<const std::uint8_t> image) {
    // The range test has to come first: it keeps the comparison from reading past the end of a
    // short image.
    return inside(image.size(), kEdcOffset, kEdcSignature.size()) &&
           std::equal(kEdcSignature.begin(), kEdcSignature.end(), image.begin() + kEdcOffset);
}

// Where a whole-image write of `code` takes its bytes from, or none for a
// pair the whole-image update passes over.
std::optional<std::pair<std::size_t, Writer>> whole_image_source(std::uint32_t code, bool edc_board) {
    // The offset returned is a position in the image and in the region buffer alike, since the
    // image is copied to the buffer's start. The writer chosen here decides which library call
    // write_regions makes.
    switch (code) {
    case kBootCodeRegion:
    case kBootCodeWithFirmwareRegion: return std::pair{std::size_t{0}, Writer::older};
    case kFirmwareRegion: return std::pair{kFirmwareOffset, Writer::older};
    case kEdcRegion:
        // On other boards the EDC pair falls through to the empty result, so it is skipped and
        // does not refuse the update.
        if (edc_board) return std::pair{kEdcOffset, Writer::block_aligned};
        break;
    default: break;
    }
    return std::nullopt;
}

// The EDC region's write: its current content at 0xC0000 of the buffer with
// the image's 128 KiB over it. False when the content or the image's part
// do not fit.
bool place_edc(RegionUpdatePlan& plan, const RegionUpdateInput& in, std::uint32_t size) {
    // The content comes from read_for_region_update and must have exactly the size of the layout's
    // pair, because that many bytes are written later.
    if (!in.edc || in.edc->size() != size) return false;
    // Two copies of possibly different length land at this offset, so the longer of them has to
    // fit in the buffer.
    if (!inside(plan.buffer.size(), kEdcOffset, std::max<std::uint64_t>(size, kEdcImageBytes))) return false;
    if (!inside(in.image.size(), kEdcOffset, kEdcImageBytes)) return false;
    // The old content goes in first and the image second; the other order would put the old bytes
    // back over the new ones. For a region of 0x40000 bytes the image supplies the first 0x20000
    // and the rest keeps what the adapter holds.
    std::ranges::copy(*in.edc, plan.buffer.begin() + kEdcOffset);
    std::copy_n(in.image.begin() + kEdcOffset, kEdcImageBytes, plan.buffer.begin() + kEdcOffset);
    return true;
}

// Takes the plan by value and drops the writes gathered so far, so a refusal halfway through the
// layout leaves nothing to write.
RegionUpdatePlan refused(RegionUpdatePlan plan, std::uint32_t status) {
    plan.status = status;
    plan.writes.clear();
    return plan;
}

}  // namespace

// All three values must match. The result decides whether the image needs the EDC signature,
// whether the EDC region is read, and whether it is written.
bool is_edc_board(std::uint8_t chip_type, std::uint16_t ssdid, std::uint16_t ssvid) {
    return chip_type == kEdcChipType && ssdid == kEdcBoardSubsystem && ssvid == kEdcBoardVendor;
}

// Firmware and boot code stand for themselves; every other code is handled as the whole image.
std::uint32_t walked_region(std::uint32_t region) {
    return region == kFirmwareRegion || region == kBootCodeRegion ? region : kAllRegions;
}

// Consumes its input: the current content is moved out of `in` once the checks pass, so `in`
// cannot be used for a second build. A status that refuses the update comes back with no writes;
// with any other, each write lies inside the buffer.
RegionUpdatePlan build_region_update(RegionUpdateInput& in) {
    RegionUpdatePlan plan;
    plan.region = in.region;
    if (in.layout.empty()) return refused(std::move(plan), kRegionInvalid);
    plan.status = check_multiboot_image(in.image, plan.region, in.adapter, 0);
    // Replaces whatever the image check answered, so on this board a missing signature is reported
    // as a wrong data file even if the check found another fault.
    if (in.edc_board && !has_edc_signature(in.image)) plan.status = kWrongDataFile;
    if (!write_may_go(plan.status)) return plan;
    // The image is copied over the current content below, and a longer one would run past the end
    // of that buffer.
    if (in.image.size() > in.current.size()) return refused(std::move(plan), kWrongDataFile);

    // The current content becomes the buffer: the update holds the file
    // and one region's bytes, not a second copy of the region.
    plan.buffer = std::move(in.current);
    // A moved-from vector has no specified content; clearing it makes it definitely empty.
    in.current.clear();
    // Bytes of the region beyond the image's end keep what the adapter holds now.
    std::ranges::copy(in.image, plan.buffer.begin());
    for (const SDM_OPT_ROM_REGION& pair : in.layout) {
        // These starting values, offset 0 and the older writer, are the ones a single-region write
        // keeps; the whole-image branch replaces both.
        RegionWrite write{pair.Region, 0, pair.Size, Writer::older};
        if (plan.region == kAllRegions) {
            const auto source = whole_image_source(pair.Region, in.edc_board);
            // A pair without a source is left untouched on the adapter and is no error.
            if (!source) continue;
            write.offset = source->first;
            write.writer = source->second;
            if (pair.Region == kEdcRegion && !place_edc(plan, in, pair.Size))
                return refused(std::move(plan), kWrongDataFile);
        } else {
            if (pair.Region != plan.region) continue;
            // A single region is written from the whole buffer, image and preserved tail together,
            // so the buffer's size replaces the one in the pair.
            write.size = static_cast<std::uint32_t>(plan.buffer.size());
        }
        // One pair that does not fit refuses the whole plan, including the writes already accepted
        // before it.
        if (!inside(plan.buffer.size(), write.offset, write.size)) return refused(std::move(plan), kWrongDataFile);
        plan.writes.push_back(write);
        // A single region is written once, with the size of its first pair.
        if (plan.region != kAllRegions) break;
    }
    // If no pair matched, the list is empty although the status allows writing. write_regions then
    // reports nothing written, and region_update treats that as a failure.
    return plan;
}

// Builds one buffer of exactly the region's size, for one write. `current` is needed only when the
// region is the whole flash; the caller passes none for the others.
SingleWritePlan build_single_write(std::vector<std::uint8_t>& image, std::uint32_t region,
                                   std::span<const SDM_OPT_ROM_REGION> layout,
                                   std::optional<std::span<const std::uint8_t>> current,
                                   const AdapterIdentity& adapter) {
    SingleWritePlan plan;
    plan.region = region;
    if (layout.empty()) {
        plan.status = kRegionInvalid;
        return plan;
    }
    plan.status = check_multiboot_image(image, plan.region, adapter, 0);
    if (!write_may_go(plan.status)) return plan;
    // Looked up with the plan's region, the one the image check was given, since this is also the
    // region written.
    const std::optional<std::uint32_t> size = layout_region_size(layout, plan.region);
    if (!size) {
        plan.status = kRegionInvalid;
        return plan;
    }
    if (image.size() > *size) {
        plan.status = kWrongDataFile;
        return plan;
    }
    if (plan.region == kAllRegions) {
        // The whole flash: what the image does not cover keeps its content,
        // and the two unused areas are kept whatever the image holds there.
        if (!current || current->size() != *size) {
            plan.status = kRegionUnreadable;
            return plan;
        }
        // The order matters: the adapter's content is the base, the image goes over it, and the
        // preserving step comes last so that the image cannot overwrite the areas it restores.
        plan.buffer.assign(current->begin(), current->end());
        std::ranges::copy(image, plan.buffer.begin());
        PreserveOptionROMUnusedData(plan.buffer.data(), *size, current->data(), *size);
    } else {
        // Unlike the region update, the part the image does not reach becomes zero. An image of
        // 0x30000 bytes for a region of 0x40000 leaves the last 0x10000 bytes zero.
        plan.buffer.assign(*size, 0);
        std::ranges::copy(image, plan.buffer.begin());
    }
    return plan;
}

namespace {

// ---- reports ------------------------------------------------------------------

// One update's messages: console text, or in XML mode the adapter element
// and the status footer.
class Report {
public:
    // Opening the adapter element here ties one Report to one update. Each return path after it
    // must go through finish, which closes the element in XML mode.
    explicit Report(const SDMDevice* device) { pelko::xml_adapter_open(device); }

    void set(std::string text) { message_ = std::move(text); }

    // Console text that is not the outcome (progress).
    static void progress(const std::string& text) {
        // Dropped in XML mode, where plain text would land in the middle of the document.
        if (bXmlOutPut == 0) zefxPrint("%s\n", text.c_str());
    }

    // Returns the status unchanged, so callers can report and return in one statement. Success is
    // passed separately because a nonzero status, such as the reboot request, can still be a
    // success. Without a message the console stays silent and the XML footer gets a null text.
    std::uint32_t finish(std::uint32_t status, bool success) const {
        if (bXmlOutPut == 0) {
            if (!message_.empty()) zefxPrint("%s\n", message_.c_str());
            return status;
        }
        pelko::xml_adapter_end(success, message_.empty() ? nullptr : message_.c_str());
        return status;
    }

private:
    std::string message_;
};

using inventory::format_message;

// The messages of the image check's results.
std::string check_text(std::uint32_t status, const char* file, const SDMDevice& device, const AdapterIdentity& a,
                       bool single_write) {
    // `single_write` changes only the text for status 11. A status with no case of its own gets
    // the general message with the subsystem IDs, which helps to see which adapter was compared.
    const unsigned instance = device.DeviceNumber;
    const char* model = a.model.c_str();
    switch (status) {
    case 11:
        if (single_write) return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", instance, model);
        return format_message("Incorrect flash image for HBA %u (%s)(SSDID/SSVID mismatched)!", instance, model);
    case 12:
    case 25:
    case 29: return "Flash image file has invalid checksum!";
    case 22: return format_message("Boot/Multi-boot image file %s does not have valid signature header!", file);
    case 23: return format_message("Boot/Multi-boot image file %s does not have valid signature data!", file);
    case 27:
    case 30:
        return format_message(
            "%s is not an acceptable flash FW file for this HBA %u (%s), wrong size and wrong file for this specific "
            "adapter!",
            file, instance, model);
    case 31:
        return format_message(
            "%s is not an acceptable flash boot code file for this HBA %u (%s), wrong size and wrong file for this "
            "specific adapter!",
            file, instance, model);
    case kWrongDataFile:
        return format_message(
            "%s is not an acceptable flash data file for this HBA %u (%s), wrong size and wrong file for this "
            "specific adapter!!",
            file, instance, model);
    case kRegionInvalid: return "Specified flash update region is invalid!";
    case kRegionUnreadable:
        return format_message("Error: Unable to read specified flash region of HBA %u (%s)!", instance, model);
    default:
        return format_message("Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", instance, model, a.ssdid,
                              a.ssvid);
    }
}

// ---- reads --------------------------------------------------------------------

AdapterIdentity identity_of(SDMDevice& device) {
    // The IDs come from the adapter's current NVRAM and are narrowed to 16 bits. They feed the
    // image check, the EDC board test and the messages, so this has to run before any of those.
    AdapterIdentity a;
    a.ssdid = static_cast<std::uint16_t>(
        SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
    a.ssvid = static_cast<std::uint16_t>(
        SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
    a.device_id = device.DeviceChipProperty.DeviceID;
    a.model = update_model_text(device);
    return a;
}

// Status 0 means there is at least one pair. A nonzero status may come with an empty message, as
// when memory runs out; the console then shows nothing and the reason is only in the debug log.
struct LayoutRead {
    std::uint32_t status = 0;
    std::string message;
    std::vector<SDM_OPT_ROM_REGION> pairs;
};

LayoutRead read_layout(const SDMDevice& device, const char* who) {
    LayoutRead out;
    RegionLayout layout = read_region_layout(device, who);
    // The library's own error is visible only in this message; the status handed on is the general
    // invalid-region one.
    if (layout.status == kLayoutUnreadable) {
        out.status = kRegionInvalid;
        out.message = format_message("Unable to retrieve flash update layout table of HBA %u (Error=%d)!",
                                     device.DeviceNumber, static_cast<int>(layout.library_status));
    } else if (layout.status != 0) {
        out.status = layout.status;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to allocate memory for the flash layout.", who);
    } else if (layout.regions.empty()) {
        out.status = kRegionInvalid;
        out.message = "Specified flash update region is invalid!";
    }
    out.pairs = std::move(layout.regions);
    return out;
}

// A region's whole content as the adapter's flash holds it now.
std::uint32_t read_current(const SDMDevice& device, std::vector<std::uint8_t>& into, std::uint32_t size,
                           std::uint32_t region) {
    try {
        // The size comes from the adapter's layout table, so a failed allocation is turned into a
        // status here and gets its own message from the caller.
        into.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    return getHBAOptionROMInfosEx(&device, into.data(), size, region) == 0 ? 0 : kRegionUnreadable;
}

// ---- writes -------------------------------------------------------------------

const char* region_name(std::uint32_t code) {
    switch (code) {
    case kBootCodeRegion: return "SDM_OPT_ROM_REGION_PHBIOS_PHFCODE_PHEFI";
    case kBootCodeWithFirmwareRegion: return "SDM_OPT_ROM_REGION_PHBIOS_PHFCODE_PHEFI_FW";
    default: return "SDM_OPT_ROM_REGION_ALL";
    }
}

// Both fields are needed to judge the result. If the first write succeeds and the second fails,
// `written` is true while `last` holds the error.
struct WriteOutcome {
    bool written = false;
    SDStatusCode last = SD_ERR_NONE;
};

// The writes in order; the first answer other than 0 and "written, reset
// disabled" ends them. The reset stays enabled whatever the caller asked.
WriteOutcome write_regions(const SDMDevice& device, const RegionUpdatePlan& plan, bool all_regions) {
    // Relies on build_region_update having checked each offset and size against the buffer;
    // nothing is checked again here.
    WriteOutcome out;
    for (const RegionWrite& w : plan.writes) {
        auto* source = const_cast<std::uint8_t*>(plan.buffer.data()) + w.offset;
        // The writer chosen during the build selects the library call; the arguments are the same
        // for both.
        out.last = w.writer == Writer::older ? SDUpdateOptionRomEx(device.DeviceHandle, 0, source, w.size, w.code)
                                             : SDUpdateOptionRomEx2(device.DeviceHandle, 0, source, w.size, w.code);
        // A region written with the reset disabled counts as written, so the remaining regions
        // still follow.
        if (out.last == SD_ERR_NONE || out.last == kWrittenResetDisabled) {
            out.written = true;
            continue;
        }
        const char* text = SDGetErrorString(out.last);
        // The branches only choose between console and debug log for the error; every failure then
        // reaches the break, and later regions are not attempted.
        if (!all_regions) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "OptionROMRegionUpdate: Unable to set %s (0x%x - %s).",
                           region_name(kAllRegions), out.last, text);
        } else if (w.code == kFirmwareRegion) {
            zefxPrint("Flash update returns error 0x%x (%s)!\n", out.last, text);
        } else if (w.code == kEdcRegion) {
            zefxPrint("Flash update returns error 0x%x (%s)\n", out.last, text);
        } else {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "OptionROMRegionUpdate: Unable to set %s (0x%x - %s).",
                           region_name(w.code), out.last, text);
        }
        break;
    }
    return out;
}

// Needs both a chip type of 8 or more and a nonzero adapter type.
bool multi_port(const SDMDevice& device) {
    return CoreGetYDQType(&device) > kLastSinglePortChipType && QueryHBAType(&device) != 0;
}

std::string progress_text(const SDMDevice& device, const AdapterIdentity& a) {
    if (multi_port(device))
        return format_message("Updating Flash on HBA port(s) - %s. Please wait...", a.model.c_str());
    // The model is right-aligned to at least 8 characters. The multi-port text leaves out the
    // adapter number, since it speaks of several ports.
    return format_message("Updating Flash on HBA %u - %8s. Please wait...", device.DeviceNumber, a.model.c_str());
}

constexpr const char* kRebootText =
    "Flash update complete. You must reboot in order for the changes to become effective.";
constexpr const char* kSavedText = "Flash update complete. Changes have been saved to adapter(s).";

// Writes to the request shared with the rest of the tool; without a request there is nothing to
// record.
void store_request_region(std::uint32_t region) {
    if (SOptionROMRequest* request = getUserOptionROMReq(); request != nullptr) request->Region = region;
}

// ---- the region update ----------------------------------------------------------

// The region update's reads: everything the build needs, or a status.
std::uint32_t read_for_region_update(SDMDevice& device, const char* path, RegionUpdateInput& in, Report& report) {
    // The file comes first, so an unreadable one ends the update before the layout or the flash is
    // read.
    WholeImage file = read_update_image(path);
    if (file.status != 0) {
        report.set(image_read_text(file.status, path));
        return file.status;
    }
    in.image = std::move(file.bytes);
    LayoutRead layout = read_layout(device, "OptionROMRegionUpdate");
    if (layout.status != 0) {
        report.set(std::move(layout.message));
        return layout.status;
    }
    in.layout = std::move(layout.pairs);
    const std::optional<std::uint32_t> size = layout_region_size(in.layout, in.region);
    // After this test the region has a nonzero size and the image fits in it, so the current
    // content read next is at least as long as the image.
    if (!size || *size == 0 || in.image.size() > *size) {
        report.set(check_text(kWrongDataFile, path, device, in.adapter, false));
        return kWrongDataFile;
    }
    // The whole region is read, not just the part the image covers, because the build uses it as
    // the write buffer.
    if (const std::uint32_t status = read_current(device, in.current, *size, in.region); status != 0) {
        if (status == MORIX_TOOL_OUT_OF_MEMORY)
            report.set("Unable to allocate memory!");
        else
            report.set(check_text(status, path, device, in.adapter, false));
        return status;
    }
    const std::optional<std::uint32_t> edc_size = layout_region_size(in.layout, kEdcRegion);
    // Read only when all three hold: the board has the EDC firmware, the update walks the whole
    // image and the layout lists the region. Otherwise `edc` stays empty and the build does not
    // need it.
    if (in.edc_board && walked_region(in.region) == kAllRegions && edc_size) {
        std::vector<std::uint8_t> edc(*edc_size, 0);
        const SDStatusCode st = SDGetOptionRomEx(device.DeviceHandle, 0, edc.data(), *edc_size, kEdcRegion);
        // Without the old content the region cannot be rebuilt, so the update ends here, before
        // the first write.
        if (st != SD_ERR_NONE) {
            zefxPrint("Unable to set SDM_OPT_ROM_REGION_FW_EXP (0x%x - %s).\n", st, SDGetErrorString(st));
            report.set(write_failed_text(device, st));
            return kNotWritten;
        }
        in.edc = std::move(edc);
    }
    return 0;
}

std::uint32_t region_update(SDMDevice* device, const char* file) {
    Report report(device);
    // Has to precede identity_of, which dereferences the device.
    if (device == nullptr) {
        report.set(morix::kAdapterNotFoundText);
        return report.finish(MORIX_TOOL_ADAPTER_NOT_FOUND, false);
    }
    RegionUpdateInput in;
    in.adapter = identity_of(*device);
    // Refused before the file, the layout or the flash is read.
    if (isVirtualPortHBA(device) != 0) {
        report.set(virtual_port_text(*device));
        return report.finish(MORIX_TOOL_VIRTUAL_PORT, false);
    }
    // An absent file name becomes an empty one, so the reader and the messages get a valid string.
    const char* path = file == nullptr ? "" : file;
    in.region = morix::flash::requested_region();
    in.edc_board = is_edc_board(CoreGetYDQType(device), in.adapter.ssdid, in.adapter.ssvid);
    if (const std::uint32_t status = read_for_region_update(*device, path, in, report); status != 0)
        return report.finish(status, false);

    const RegionUpdatePlan plan = build_region_update(in);
    // Recorded before the status is examined, so the request changes for a refused image as well.
    store_request_region(plan.region);
    if (!write_may_go(plan.status)) {
        report.set(check_text(plan.status, path, *device, in.adapter, false));
        return report.finish(plan.status, false);
    }

    Report::progress(progress_text(*device, in.adapter));
    const WriteOutcome out = write_regions(*device, plan, plan.region == kAllRegions);
    // Success takes at least one accepted write and an accepted last answer. When a later write
    // fails, the update is reported as failed although the earlier regions are already in the
    // flash.
    if (!out.written || (out.last != SD_ERR_NONE && out.last != kWrittenResetDisabled)) {
        report.set(write_failed_text(*device, out.last));
        return report.finish(kNotWritten, false);
    }
    // Reported as a success with a nonzero status, so a caller testing for 0 alone would take it
    // for a failure.
    if (out.last == kWrittenResetDisabled) {
        report.set(kRebootText);
        return report.finish(MORIX_TOOL_REBOOT_REQUIRED, true);
    }
    report.set(multi_port(*device) ? "Flash update complete. Changes have been saved to adapter." : kSavedText);
    return report.finish(0, true);
}

// ---- the single-write form ------------------------------------------------------

std::uint32_t single_write_update(SDMDevice* device, const char* file) {
    Report report(device);
    if (device == nullptr) {
        report.set(morix::kAdapterNotFoundText);
        return report.finish(MORIX_TOOL_ADAPTER_NOT_FOUND, false);
    }
    const AdapterIdentity adapter = identity_of(*device);
    const char* path = file == nullptr ? "" : file;
    const std::uint32_t region = morix::flash::requested_region();

    // Here the layout is read before the file, so a layout error is reported even when the file
    // name is wrong too.
    LayoutRead layout = read_layout(*device, "doOptionROMUpdate");
    if (layout.status != 0) {
        report.set(std::move(layout.message));
        return report.finish(layout.status, false);
    }
    const std::uint32_t final_region = walked_region(region);
    // Both the requested code and the one it is handled as must be in the layout. A code other
    // than firmware or boot code therefore needs its own pair and one for the whole flash.
    if (!layout_region_size(layout.pairs, region) || !layout_region_size(layout.pairs, final_region)) {
        report.set(check_text(kRegionInvalid, path, *device, adapter, true));
        return report.finish(kRegionInvalid, false);
    }
    WholeImage image = read_update_image(path);
    if (image.status != 0) {
        report.set(image_read_text(image.status == kFileCorrupted ? kCannotOpen : image.status, path));
        return report.finish(image.status == kFileCorrupted ? kCannotOpen : image.status, false);
    }
    std::vector<std::uint8_t> current;
    // The old content is read only for the whole flash; a single region is padded with zeros and
    // needs none.
    if (final_region == kAllRegions) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "doOptionROMUpdate: Preserving data area...");
        // The optional has a value here, because the test above already found a pair for this
        // region.
        const std::uint32_t size = *layout_region_size(layout.pairs, kAllRegions);
        if (const std::uint32_t status = read_current(*device, current, size, kAllRegions); status != 0) {
            report.set(status == MORIX_TOOL_OUT_OF_MEMORY ? "Unable to allocate memory for read buffer!"
                                                          : check_text(status, path, *device, adapter, true));
            return report.finish(status, false);
        }
    }

    // The span refers to `current`, which has to stay alive and unchanged until the build returns;
    // the plan then owns its own copy.
    const SingleWritePlan plan = build_single_write(
        image.bytes, region, layout.pairs,
        final_region == kAllRegions ? std::optional<std::span<const std::uint8_t>>(current) : std::nullopt, adapter);
    store_request_region(plan.region);
    if (!write_may_go(plan.status)) {
        report.set(check_text(plan.status, path, *device, adapter, true));
        return report.finish(plan.status, false);
    }

    Report::progress(progress_text(*device, adapter));
    auto* buffer = const_cast<std::uint8_t*>(plan.buffer.data());
    // A single call writes the whole buffer, whose size the build set to that of the region, so
    // there is no partly finished sequence of regions to judge.
    const SDStatusCode st = SDUpdateOptionRomEx(device->DeviceHandle, 0, buffer,
                                                static_cast<std::uint32_t>(plan.buffer.size()), plan.region);
    if (st == SD_ERR_NONE) {
        report.set(multi_port(*device) ? kRebootText : kSavedText);
        return report.finish(0, true);
    }
    if (st == kWrittenResetDisabled) {
        report.set(kRebootText);
        return report.finish(kWrittenResetDisabled, true);
    }
    report.set(write_failed_text(*device, st));
    return report.finish(kNotWritten, false);
}

}  // namespace

}  // namespace morix::flash

extern "C" {

uint32_t OptionROMRegionUpdate(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Taken inside the boundary call, so the lock is released before control returns to the C
        // caller, also when an exception ends the update. It covers reading, building and writing,
        // because the buffer holds content read earlier that must still match the flash when it is
        // written.
        const morix::flash::UpdateLock lock;
        return morix::flash::region_update(device, fileName);
    });
}

uint32_t doOptionROMUpdate(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The same lock type as in the region update, held from the layout read to the final
        // report.
        const morix::flash::UpdateLock lock;
        return morix::flash::single_write_update(device, fileName);
    });
}

}  // extern "C"
