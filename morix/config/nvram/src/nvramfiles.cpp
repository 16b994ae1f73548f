// NVRAM and global NVRAM loaded from definition files. The packer builds the
// image for the port (its subsystem ids checked unless forced); the port
// NVRAM goes through the commit, the global NVRAM over the start of flash
// region 0x18, whose rest stays as the adapter holds it.
#include "morix/nvramfiles.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/multiport.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix_boundary.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/updatedriver.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_flash.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;

constexpr uint32_t kOk = 0;
// Same number as the packer's "wrong file" refusal, so a status chosen in this code gets the case
// 5 wording from `parser_message`.
constexpr uint32_t kWrongFile = 5;
constexpr uint32_t kNotEnabled = 7;
constexpr uint32_t kSkipped = 16;
constexpr uint32_t kFlashUnsupported = 20;
constexpr uint32_t kNoBuffer = 27;
constexpr uint32_t kNoLayout = 36;
constexpr uint32_t kCommitFailed = 82;
// `written` counts this answer as a completed write, so neither load treats it as a failure.
constexpr uint32_t kResetRefused = 0x20000100;
constexpr uint32_t kInvalidRequest = 0x20000073;
// The buffer size for `GetAdapterSerialNoFromAPIs`, which is given only the pointer and no length,
// so shrinking this value is risky.
constexpr std::size_t kSerialSize = 64;
// The one chip type that takes a global image. The one-port load answers status 5 for other chips,
// while the all-ports load passes over them without a report.
constexpr int kGlobalChip = 12;

// Selects only the wording in `parser_message`; the packing itself is chosen by which load
// function runs.
enum class Load { port, global };

// The message a packer's refusal gets.
std::string parser_message(uint32_t status, Load load, bool all, const SDMDevice& device, const char* file,
                           const std::string& model) {
    const bool global = load == Load::global;
    switch (status) {
    case 1:
        // "Global" appears here only in the all-ports global load; the one-port global load uses
        // the plain NVRAM wording.
        return format_message(
            all && global ? "Unable to open Global NVRAM file (%s)!" : "Unable to open NVRAM file (%s)!", file);
    case 2: return format_message("Unable to read file %s (Read error) !", file);
    case 5:
        // A one-port load ends here, so the text asks for another file. In a walk the next port
        // still follows, so the text below says this port was skipped and names it by WWPN.
        if (!all)
            return format_message("Update aborted (Invalid file). Please select a different file for this HBA %u (%s)!",
                                  device.DeviceNumber, model.c_str());
        return global ? format_message(
                            "Skipping Global NVRAM Update on HBA %u - %s.\nIncorrect Global NVRAM file for "
                            "this HBA (WWPN %s)!",
                            device.DeviceNumber, model.c_str(), morix::colon_wwn(device.DevicePortProperty.WWN).data())
                      : format_message(
                            "Skipping HBA Parameters Update on HBA %u - %s.\nIncorrect NVRAM file for this "
                            "HBA (WWPN %s)!",
                            device.DeviceNumber, model.c_str(), morix::colon_wwn(device.DevicePortProperty.WWN).data());
    case 6: return global ? "Global NVRAM file must be 512 bytes!" : "NVRAM file must be 256 or 512 bytes!";
    case 13: return format_message("Selected file (%s) appears to be corrupted!", file);
    // Catches each packer status without its own case, so a new refusal code still yields a
    // message that names the file.
    default: return format_message("Selected file (%s) appears to have invalid data!", file);
    }
}

// A one-port report: XML status with header and footer, or the print sink.
void say(bool failed, const std::string& message, bool reboot) {
    morix::xml::status_or_line(failed ? 1 : 0, message, reboot);
}

// A port's report inside an all-ports report: framed by its header and footer.
void say_in_walk(const SDMDevice& device, bool failed, const std::string& message, bool reboot) {
    // The caller must already have opened the XML document, because only the port's element is
    // written here. In print mode `reboot` has no effect, so a needed reboot must also be stated
    // in the message text.
    if (bXmlOutPut != 0) {
        XML_EmitHBAHeaderFooter(&device, 1, 0);
        XML_EmitStatusMessage(failed ? 1 : 0, message.c_str(), reboot ? 1 : 0, 0, 0);
        XML_EmitHBAHeaderFooter(&device, 0, 1);
        return;
    }
    zefxPrint("%s\n", message.c_str());
}

// A one-port report of what the adapter answered: the port's element inside
// its own document, or the print sink.
void say_for_port(const SDMDevice& device, bool failed, const std::string& message, bool reboot) {
    // Wraps the port element of `say_in_walk` in a document of its own. Inside a walk this would
    // open a second document, so the walks call `say_in_walk` directly.
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    say_in_walk(device, failed, message, reboot);
    if (bXmlOutPut != 0) XML_EmitMainFooter();
}

// The chip type that `isAdapterSupported` writes back is needed only to make the call; just the
// yes or no answer is used.
bool enabled(const SDMDevice& device) {
    uint16_t chip = 0;
    return isAdapterSupported(&device, &chip) != 0;
}

// Returns a string of its own because the packers take a mutable `char*`: callers keep the result
// in a non-const local and pass `serial.data()`.
std::string serial_of(const SDMDevice& device) {
    char serial[kSerialSize] = {};
    GetAdapterSerialNoFromAPIs(&device, serial);
    // Forces an end inside the buffer, so building the string from it cannot run past the 64 bytes
    // even when the call filled them all.
    serial[kSerialSize - 1] = '\0';
    return serial;
}

// The reboot flag is read at the moment the text is built. `load_port` therefore calls this after
// the commit, so that the text follows the flag as the commit left it.
std::string completion_text(const SDMDevice& device) {
    return IsNoRebootRequired() == 1
               ? format_message("HBA Parameters update complete. Changes have been saved to HBA %u.",
                                device.DeviceNumber)
               : format_message(
                     "HBA Parameters update complete. Changes have been saved to HBA %u and a reboot is "
                     "required.",
                     device.DeviceNumber);
}

// Packs and commits the file for one port; `report` shows each outcome.
// `file_failed` tells a refusal by the packer.
template <typename Report>
uint32_t load_port(SDMDevice& device, const char* file, int skipIdCheck, bool all, Report&& report, bool& file_failed) {
    const std::string model = morix::flash::update_model_text(device);
    std::string serial = serial_of(device);
    // The image size comes from the adapter, not from the file. The same number sizes the buffer,
    // limits the packer and tells the commit how much to write, so the three have to stay equal.
    const uint32_t size = GetNvramImageSize(&device);
    std::vector<uint8_t> image(size, 0);
    const uint32_t packed = updateNvramBuffer(&device, file, serial.data(), image.data(), size, 0, skipIdCheck);
    // Nothing has been sent to the adapter yet, so a refusal leaves the port as it was.
    // `file_failed` is set but never cleared here, which lets a walk pass the same flag for each
    // port and learn at the end whether any file was refused.
    if (packed != kOk) {
        file_failed = true;
        report(true, parser_message(packed, Load::port, all, device, file, model), false);
        return packed;
    }
    // Progress lines are printed only outside XML mode, where they would land in the middle of the
    // document.
    if (bXmlOutPut == 0)
        zefxPrint("Updating HBA Parameters on HBA %u - %8s. Please wait...\n", device.DeviceNumber, model.c_str());
    // Whatever the commit answers, a failure becomes 82. `DoRawNVRAMUpdateAll` looks for exactly
    // that value to tell a failed commit from a refused file.
    if (updateNVRam(&device, image.data(), size, 0, 1) != kOk) {
        report(true, format_message("Failed to update HBA parameters of selected HBA %u!", device.DeviceNumber), false);
        return kCommitFailed;
    }
    report(false, completion_text(device), true);
    return kOk;
}

// The size of region 0x18 from the adapter's layout, or the status that
// ends the load (36 unreadable, 115 no memory). `size` keeps an earlier
// port's size when this layout lacks the region.
uint32_t global_region_size(const SDMDevice& device, const char* fn, uint32_t& size) {
    // The layout is fetched in two calls. This one offers room for a single region and serves only
    // to learn the region count; its status is not looked at, since the second call decides
    // whether the layout can be read.
    SDM_OPT_ROM_LAYOUT probe{};
    probe.NoOfRegions = 1;
    SDGetOptionRomLayout(device.DeviceHandle, 0, &probe);
    const uint32_t count = probe.NoOfRegions;
    std::vector<uint8_t> storage;
    try {
        // Room for one region more than the probe counted: a count of 5 gives 6 entries after the
        // header structure. The zero fill means entries the call leaves alone read as region 0
        // with size 0.
        storage.assign(sizeof(SDM_OPT_ROM_LAYOUT) + sizeof(SDM_OPT_ROM_REGION) * (count + 1), 0);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s:Unable to allocate memory !", fn);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(storage.data());
    // Must state the same number of entries as the buffer was sized for; change the two together.
    layout->NoOfRegions = count + 1;
    const SDStatusCode got = SDGetOptionRomLayout(device.DeviceHandle, 0, layout);
    if (got != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDGetOptionRomLayout returned 0x%x", fn, got);
        return kNoLayout;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Number of Region=0x%x", fn, layout->NoOfRegions);
    // The second call may report more regions than the first. With 5 counted and 9 now reported,
    // the loop stops at 6, the number of entries the buffer was sized for.
    const uint32_t listed = std::min<uint32_t>(layout->NoOfRegions, count + 1);
    for (uint32_t i = 0; i < listed; ++i) {
        // The first entry with the wanted region code wins and ends the search.
        if (layout->Region[i].Region != GLOBAL_NVRAM_REGION) continue;
        size = layout->Region[i].Size;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Found Region=0x%x, Size=%d", fn, GLOBAL_NVRAM_REGION, size);
        break;
    }
    // Reached with 0 when neither this layout nor an earlier port's gave a size for the region.
    if (size < 1) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDGetOptionRomLayout returned 0x%x (currRegionSize=%d)", fn, got, size);
        return kNoLayout;
    }
    // A region that cannot hold the whole image would keep a cut one.
    if (size < GLOBAL_NVRAM_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region=0x%x Size=%u is smaller than the Global NVRAM image (%u)", fn,
                       GLOBAL_NVRAM_REGION, size, static_cast<unsigned>(GLOBAL_NVRAM_SIZE));
        // `size` keeps the too small value on this path, and `region_failed_text` relies on that
        // to name both sizes.
        return kNoLayout;
    }
    return kOk;
}

// Separates two kinds of failure. A nonzero `status` ends the whole load, while a bad `answer`
// concerns one port and lets a walk go on to the next.
struct RegionWrite {
    uint32_t status = kOk;    // what ends the load (36, 115), else 0
    SDStatusCode answer = 0;  // the read's or write's SD status
    // Needed beside `answer` because `written` accepts 0x20000100. Without the flag, a read that
    // ended with that answer would pass for a finished write.
    bool read_failed = false;
};

// Reads region 0x18, lays the image over its start and writes it back. The
// region holds at least the image (`global_region_size`).
RegionWrite write_global(SDMDevice& device, const uint8_t* image, uint32_t region_size, const char* fn) {
    // The update is a read, a change in memory and a write of the whole region. Writing only the
    // image's bytes is not an option here, since the call is given the full region size and the
    // rest must keep its contents.
    RegionWrite result;
    std::vector<uint8_t> region;
    try {
        region.assign(region_size, 0);
    } catch (const std::bad_alloc&) {
        zefxPrint("Unable to allocate memory!\n");
        result.status = MORIX_TOOL_OUT_OF_MEMORY;
        return result;
    }
    // If this read fails, the function returns before any write. Going on would replace the tail
    // of the region with the zeros the buffer was filled with.
    result.answer = SDGetOptionRomEx(device.DeviceHandle, 0, region.data(), region_size, GLOBAL_NVRAM_REGION);
    if (result.answer != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDGetOptionRomEx returned Error code 0x%x", fn, result.answer);
        result.read_failed = true;
        return result;
    }
    // Copies a fixed length without checking `region_size`, so it depends on `global_region_size`
    // having refused regions smaller than the image.
    std::memcpy(region.data(), image, GLOBAL_NVRAM_SIZE);
    // The four characters logged are the first four bytes of the image, the same place where
    // `isValidGlobalNVRAMSignature` looks for the signature.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Updating Global Nvram [%c%c%c%c.....]", fn, image[0], image[1], image[2],
                   image[3]);
    result.answer = SDUpdateOptionRomEx2(device.DeviceHandle, 0, region.data(), region_size, GLOBAL_NVRAM_REGION);
    // These branches only choose what is logged. The answer goes back unchanged and the caller
    // judges it with `written`; 0 and 0x20000100 log nothing.
    if (result.answer == kInvalidRequest)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDUpdateOptionRomEx2 returned SDMGT_INVALID_REQUEST %d", fn,
                       result.answer);
    else if (result.answer != 0 && result.answer != kResetRefused)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDUpdateOptionRomEx2 returned Error code 0x%x", fn, result.answer);
    return result;
}

// Use this only on the answer of a write. For a read, `read_failed` has to be checked first, as
// both callers do.
bool written(SDStatusCode answer) { return answer == 0 || answer == kResetRefused; }

// Unlike `completion_text`, this always asks for a reboot; the callers clear the no-reboot flag
// just before, so text and flag agree.
std::string global_done_text(const SDMDevice& device) {
    return format_message("Global NVRAM update complete. Changes have been saved to HBA %u and a reboot is required.",
                          device.DeviceNumber);
}

std::string global_failed_text(const SDMDevice& device) {
    return format_message("Failed to update Global Nvram of selected HBA %u!", device.DeviceNumber);
}

// The failure of the region-size step: the plain failure text, or, for a
// region too small for the image, one that names both sizes.
std::string region_failed_text(const SDMDevice& device, uint32_t region_size) {
    // A size of 0 means no region was found. A size large enough for the image can also arrive
    // here: in a walk, port 1 may leave a good size behind and the layout of port 2 may then be
    // unreadable, so blaming the region's size would be wrong.
    if (region_size < 1 || region_size >= GLOBAL_NVRAM_SIZE) return global_failed_text(device);
    return format_message(
        "Failed to update Global Nvram of selected HBA %u: its region holds %u bytes, the image %u bytes!",
        device.DeviceNumber, region_size, static_cast<unsigned>(GLOBAL_NVRAM_SIZE));
}

bool empty_list() {
    // Has to run before `XML_EmitMainHeader`, because its report brings its own header and footer.
    if (GetMyDeviceList()->Head != nullptr) return false;
    morix::xml::status_or_line(1, morix::kNoAdaptersText);
    return true;
}

}  // namespace

extern "C" {

uint32_t UpdateAdapterNVRAMFromFile(SDMDevice* device, const char* file) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The null check comes first since each later step reads through `device`.
        if (device == nullptr) {
            say(true, morix::kAdapterNotFoundText, false);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            say(true,
                format_message("Option is not available with virtual port HBA (%s)!",
                               morix::colon_wwn(device->DevicePortProperty.WWN).data()),
                false);
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        // The force option lifts two checks at once: the test for a supported adapter just below,
        // and the packer's subsystem id check through the `skipIdCheck` argument.
        const bool force = bLoadHBANVRAMForce != 0;
        if (!force && !enabled(*device)) {
            say(true,
                format_message("HBA Parameters update is not supported with selected HBA %u!", device->DeviceNumber),
                false);
            return kNotEnabled;
        }
        if (force) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterNVRAMFromFile: Skip checking ssdid and ssvid!");
        bool file_failed = false;
        // A null file name is replaced by an empty string because the refusal messages print it
        // through `%s`. `say` serves as the reporter, so each outcome becomes a complete one-port
        // report.
        return load_port(*device, file != nullptr ? file : "", force ? 1 : 0, false, say, file_failed);
    });
}

uint32_t DoRawNVRAMUpdateAll(const char* file) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The walk's result is 82 if any commit failed. Otherwise a refused file shows only when
        // no port was updated: two ports that both answer 5 give 5, while one updated port and one
        // refused port give 0.
        if (empty_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        const char* shown = file != nullptr ? file : "";
        bool file_failed = false;
        bool commit_failed = false;
        uint32_t updated = 0;
        uint32_t last = kOk;
        for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            // Virtual ports and FCoE adapters are passed over without a report and do not affect
            // the result.
            if (isVirtualPortHBA(device) != 0 || isFCOeHBA(device) != 0) continue;
            // Captures the pointer by value, so the reporter stays tied to this port for the whole
            // iteration.
            auto report = [device](bool failed, const std::string& message, bool reboot) {
                say_in_walk(*device, failed, message, reboot);
            };
            if (!enabled(*device)) {
                report(true,
                       format_message("HBA Parameters update is not supported with selected HBA %u!",
                                      device->DeviceNumber),
                       false);
                last = kNotEnabled;
                continue;
            }
            // The id check stays on here whatever the force option says: one file is offered to
            // many adapters, and the check is what lets mismatched ones be skipped. `file_failed`
            // is shared by all iterations.
            last = load_port(*device, shown, 0, true, report, file_failed);
            if (last == kOk) ++updated;
            if (last == kCommitFailed) commit_failed = true;
        }
        if (bXmlOutPut != 0) XML_EmitMainFooter();
        if (commit_failed) return kCommitFailed;
        return file_failed && updated == 0 ? last : kOk;
    });
}

uint32_t UpdateAdapterGlobalNVRAMFromFile(SDMDevice* device, const char* file) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "UpdateAdapterGlobalNVRAMFromFile";
        if (device == nullptr) {
            say(true, morix::kAdapterNotFoundText, false);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            say(true,
                format_message("Option is not available with virtual port HBA (%s)!",
                               morix::colon_wwn(device->DevicePortProperty.WWN).data()),
                false);
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const std::string model = morix::flash::update_model_text(*device);
        std::string serial = serial_of(*device);
        const bool force = bLoadHBANVRAMForce != 0;
        if (!force && !enabled(*device)) {
            say(true,
                format_message("HBA Parameters update is not supported with selected HBA %u!", device->DeviceNumber),
                false);
            return kNotEnabled;
        }
        const char* shown = file != nullptr ? file : "";
        std::vector<uint8_t> image(GLOBAL_NVRAM_SIZE, 0);
        // Starts out as "wrong file", so a chip other than type 12 is refused with the case 5
        // message without the packer being called.
        uint32_t packed = kWrongFile;
        if (CoreGetYDQType(device) == kGlobalChip) {
            if (force) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Skip checking ssdid and ssvid!", fn);
            packed = updateGlobalNvramBuffer(device, shown, serial.data(), image.data(), GLOBAL_NVRAM_SIZE, 0,
                                             force ? 1 : 0);
        }
        if (packed != kOk) {
            say(true, parser_message(packed, Load::global, false, *device, shown, model), false);
            return packed;
        }
        if (bXmlOutPut == 0)
            zefxPrint("Updating Global Nvram on HBA %u - %8s. Please wait...\n", device->DeviceNumber, model.c_str());
        uint32_t region_size = 0;
        // The size is found before anything is written, so an unreadable layout or a region too
        // small for the image leaves the flash untouched.
        const uint32_t sized = global_region_size(*device, fn, region_size);
        if (sized != kOk) {
            // Only status 36 gets a message at this point; 115 goes back to the caller as it is.
            if (sized == kNoLayout) say_for_port(*device, true, region_failed_text(*device, region_size), false);
            return sized;
        }
        const RegionWrite wrote = write_global(*device, image.data(), region_size, fn);
        if (wrote.status != kOk) return wrote.status;
        // `read_failed` is tested first because `written` has a meaning only for the answer of a
        // write.
        if (wrote.read_failed || !written(wrote.answer)) {
            say_for_port(*device, true, global_failed_text(*device), false);
            return wrote.answer;
        }
        // Clears the no-reboot mark, in line with the message that follows, which always asks for
        // a reboot.
        SetNoRebootRequired(0);
        say_for_port(*device, false, global_done_text(*device), true);
        // Hands back the SD answer itself, so a caller can receive 0x20000100 together with a
        // success report, not only 0.
        return wrote.answer;
    });
}

uint32_t DoGlobalNVRAMUpdateAll(const char* file) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "DoGlobalNVRAMUpdateAll";
        if (empty_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        const char* shown = file != nullptr ? file : "";
        bool file_failed = false;
        uint32_t updated = 0;
        uint32_t last = kOk;
        // Declared outside the loop on purpose: `global_region_size` leaves it alone when a layout
        // lacks the region, and then the size found for an earlier port is used.
        uint32_t region_size = 0;
        // Once the main header is out, each return has to pass through here. A plain `return` in
        // the loop would leave the XML document without its footer.
        auto finish = [](uint32_t status) {
            if (bXmlOutPut != 0) XML_EmitMainFooter();
            return status;
        };
        for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            if (isVirtualPortHBA(device) != 0 || isFCOeHBA(device) != 0 || CoreGetYDQType(device) != kGlobalChip)
                continue;
            const std::string model = morix::flash::update_model_text(*device);
            std::string serial = serial_of(*device);
            const uint32_t update_type = CheckAdapterFlashUpdateStatus(device, 1);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: CheckAdapterFlashUpdateStatus returns %d",
                           update_type);
            // Sends status 1 in both of its uses, so a skipped port appears in the XML as a
            // failure, not as a success.
            auto plain = [&](const std::string& message) {
                if (bXmlOutPut != 0) {
                    XML_EmitHBAHeaderFooter(device, 1, 1);
                    XML_EmitStatusMessageNoRebootOption(1, message.c_str(), 0, 0);
                } else {
                    zefxPrint("%s\n", message.c_str());
                }
            };
            // These answers skip one port and the walk goes on, while the group tested next ends
            // the walk for all remaining ports.
            if (update_type == 2 || update_type == 4) {
                plain(format_message("Skipping Global NVRAM update on HBA %u - %s.", device->DeviceNumber,
                                     model.c_str()));
                last = kSkipped;
                continue;
            }
            if (update_type == 5 || update_type == 6 || update_type == 7 || update_type == 19) {
                plain(format_message("Flash update/save option is unsupported with this HBA %u (%s)!",
                                     device->DeviceNumber, model.c_str()));
                // Ports handled earlier in the walk keep their new image; nothing is rolled back.
                return finish(kFlashUnsupported);
            }
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: updateType=%d", fn, update_type);
            if (!enabled(*device)) {
                say_in_walk(*device, true,
                            format_message("HBA Parameters update is not supported with selected HBA %u!",
                                           device->DeviceNumber),
                            false);
                last = kNotEnabled;
                continue;
            }
            // A new zeroed image for each port, so nothing packed for one adapter can reach the
            // next.
            std::vector<uint8_t> image(GLOBAL_NVRAM_SIZE, 0);
            const uint32_t packed =
                updateGlobalNvramBuffer(device, shown, serial.data(), image.data(), GLOBAL_NVRAM_SIZE, 0, 0);
            if (packed != kOk) {
                say_in_walk(*device, true, parser_message(packed, Load::global, true, *device, shown, model), false);
                file_failed = true;
                last = packed;
                continue;
            }
            if (bXmlOutPut == 0)
                zefxPrint("Updating Global Nvram on HBA %u - %8s. Please wait...\n", device->DeviceNumber,
                          model.c_str());
            const uint32_t sized = global_region_size(*device, fn, region_size);
            if (sized != kOk) {
                if (sized == kNoLayout) say_in_walk(*device, true, region_failed_text(*device, region_size), false);
                // A layout or memory problem stops the walk here, whereas a failed read or write
                // further down only moves on to the next port.
                return finish(sized);
            }
            const RegionWrite wrote = write_global(*device, image.data(), region_size, fn);
            if (wrote.status != kOk) return finish(wrote.status);
            if (wrote.read_failed || !written(wrote.answer)) {
                say_in_walk(*device, true, global_failed_text(*device), false);
                last = wrote.answer;
                continue;
            }
            ++updated;
            last = kOk;
            SetNoRebootRequired(0);
            say_in_walk(*device, false, global_done_text(*device), true);
        }
        // A refused file reaches the result only if no port was updated, and then the status of
        // the last port that set one is returned. One success among several refusals gives 0.
        return finish(file_failed && updated == 0 ? last : kOk);
    });
}

// Three answers are possible: 1 for a match, 0 for a short buffer or another signature, and 27 for
// a null buffer. Compare with 1, since a plain test for nonzero would take the null case as valid.
uint32_t isValidGlobalNVRAMSignature(const uint8_t* buffer, uint32_t size) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isValidGlobalNVRAMSignature: Enter...");
    if (buffer == nullptr) return kNoBuffer;
    // The signature takes four bytes, so a shorter buffer is turned away before the load below
    // could read past its end.
    if (size < 4) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isValidGlobalNVRAMSignature: Invalid signature!");
        return 0;
    }
    // The bytes are read in little-endian order whatever the host: 01 02 03 04 becomes 0x04030201.
    const uint32_t signature = brenik::le::load32(buffer);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isValidGlobalNVRAMSignature: signatureid = 0x%x", signature);
    if (signature == GLOBAL_NVRAM_SIGNATURE) return 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isValidGlobalNVRAMSignature: Invalid signature!");
    return 0;
}

}  // extern "C"
