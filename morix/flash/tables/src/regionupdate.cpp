// Writing a flash table region the caller names from a data file: for one
// port with the image builder of its chip type, for every eligible port
// with the template builder. Each port's region is read, built on top of
// what it holds and written back where it was read, with the reset allowed.
#include "morix/regionupdate.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "fwtable_internal.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/preloadtable.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/tablesignatures.h"
#include "morix/tablevalidation.h"
#include "xml_report_internal.h"

#include "library_lock.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_api.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;
namespace mt = morix::tables;
using namespace morix::tables;

// The status for a file whose table belongs to another chip type. build_failed and version_failed
// both choose their wrong-file text by this same 35.
constexpr uint32_t kWrongTable = 35;
// The region writer's reset option: 0 lets the adapter reset.
constexpr uint16_t kResetAllowed = 0;

// For the one-port update, template_file leads to updateFwAreaBuffer and fc_board_config to
// updateWennaSerdesTableBuffer; none means the chip type is refused.
enum class Builder { none, template_file, fc_board_config };

// The image builder of the one-port update, by chip type alone.
Builder builder_of(int chip) {
    // Only listed chip types are served, so a number between them such as 26 gives none and is
    // refused by both the one-port and the all-port update. A new chip type has to be added here
    // before either will touch it.
    switch (chip) {
    case 12:
    case 15: return Builder::template_file;
    case 21:
    case 24:
    case 25:
    case 27: return Builder::fc_board_config;
    default: return Builder::none;
    }
}

// The preload table's nominal size by chip type, which the all-port image
// has at least.
uint32_t nominal_preload_size(int chip) {
    // Among the chip types that have a builder, the default serves 25 and 27, which therefore get
    // 0x20000.
    switch (chip) {
    case 12: return 0x10000;
    case 15: return 0x40000;
    case 21:
    case 24: return 0x30000;
    default: return 0x20000;
    }
}

// A region without an entry gives no size, and update_one_of_all then skips the port before
// reading anything. Supporting another region in the all-port update starts with an entry here.
std::optional<uint32_t> nominal_size(uint32_t region, int chip) {
    switch (region) {
    case FA_REGION_FW_PRELOAD: return nominal_preload_size(chip);
    case FA_REGION_SERDES: return 0x8000;
    case FA_REGION_MPI: return 0x10000;
    default: return std::nullopt;
    }
}

// The FC board configuration copies: the FEC and credit recovery changes
// rewrite them under the library lock, so an update of one holds it too.
bool link_settings_region(uint32_t region) {
    return region == FA_REGION_FC_BOARD_CONFIG || region == FA_REGION_FC_BOARD_CONFIG_SECONDARY;
}

// The regions whose version goes into the serdes version record.
bool serdes_record_region(uint32_t region) { return region == FA_REGION_SERDES || region == FA_REGION_FC_BOARD_CONFIG; }

// The message texts for one port, region and file. The device is held by reference and the file
// name as a bare pointer, so both must outlive the object; only the model string is its own copy.
struct Texts {
    const SDMDevice& device;
    std::string model;
    const char* file;
    uint32_t region;

    unsigned hba() const { return device.DeviceNumber; }

    std::string not_served() const {
        return format_message("Operation not supported or disabled with current HBA %u (%s)!", hba(), model.c_str());
    }
    std::string not_supported() const { return not_supported_text(device); }
    std::string read_failed() const {
        return format_message("Unable to retrieve firmware area data of this HBA %u (%s)!", hba(), model.c_str());
    }
    std::string wrong_file() const {
        return format_message("Incorrect input data file for HBA %u (%s)!", hba(), model.c_str());
    }
    std::string table_name() const {
        return region == FA_REGION_FW_PRELOAD ? "Firmware Preload Table" : "Serdes Table";
    }
    std::string write_failed(SDStatusCode answer) const {
        return format_message("Unable to update %s of HBA %u. Error 0x%x (%s)!", table_name().c_str(), hba(), answer,
                              SDGetErrorString(answer));
    }

    // A builder's or the file check's refusal; `invalid_12` reads a 12 as
    // invalid data rather than a read error.
    std::string build_failed(uint32_t status, bool invalid_12) const {
        // The statuses listed here win over common_text, which is asked only for the others.
        // Breaking out of the switch gives the read error text: status 12 with invalid_12 false
        // ends there, with it true it names invalid data. Status 35 depends on the region as well,
        // since a preload table and a board configuration have different texts.
        switch (status) {
        case 6: return format_message("Input file (%s) has incorrect size!", file);
        case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba(), model.c_str());
        case 12:
            if (invalid_12) return format_message("Selected file has invalid data (%s)!", file);
            break;
        case 35:
            if (region == FA_REGION_FW_PRELOAD) return wrong_file();
            return format_message("Incorrect FC board config file for HBA %u (%s)!", hba(), model.c_str());
        default:
            if (auto text = mt::common_text(status, device, model, file)) return *text;
            break;
        }
        return format_message("Unable to read file %s (Read error) !", file);
    }

    // The payload's version could not be read.
    std::string version_failed(uint32_t status) const {
        // Used only for the check of a preload file before the build, so the same number can read
        // differently than in build_failed: 12 means invalid data here without any flag.
        switch (status) {
        case 1: return format_message("Unable to open file '%s' for reading!", file);
        case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba(), model.c_str());
        case 12:
        case 15: return format_message("Selected file has invalid data (%s)!", file);
        case 13: return format_message("Selected file (%s) appears to be corrupted!", file);
        case 14: return format_message("Selected file has incorrect checksum (%s)!", file);
        case 35:
        case 354: return wrong_file();
        case 120: return "Command aborted (Unsupported OS or driver)!";
        case 353: return "Unable to read version from file!";
        default: return format_message("File validation return with error %d!", static_cast<int>(status));
        }
    }
};

// How the two all-port twins differ.
struct Twin {
    const char* name;
    bool invalid_12;         // a builder's 12 reads as invalid data
    bool reset_refused_201;  // the driver's 0x20000100 becomes 201
    bool frees_record;       // the serdes version record goes at the end
};

// One port of the all-port loop: its status when it reached a step that
// sets one, nothing when it was skipped; `stop` when no image could be had.
struct PortOutcome {
    std::optional<uint32_t> status;
    bool failed = false;
    bool stop = false;
};

// Runs one port from the checks to the write. An empty outcome tells update_all to pass over the
// port, even where a message was already given, while fail both reports and carries a status. The
// checks that need no flash content come first, so a refused port costs no region read.
PortOutcome update_one_of_all(SDMDevice& d, uint32_t region, const char* file, const Twin& twin) {
    const int chip = CoreGetYDQType(&d);
    const Texts texts{d, model_of(d), file, region};
    // Each port's record stands inside its own adapter element.
    const auto say = [&](bool failed, const std::string& message, bool reboot) {
        if (bXmlOutPut == 0) {
            zefxPrint("%s\n", message.c_str());
            return;
        }
        XML_EmitHBAHeaderFooter(&d, 1, 0);
        XML_EmitStatusMessage(failed ? 1 : 0, failed ? message.c_str() : nullptr, reboot ? 1 : 0, 0, 0);
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    };
    // Reports the failure and marks the outcome as failed but not as stopped, so the loop in
    // update_all goes on to the next port.
    const auto fail = [&](uint32_t status, const std::string& message) {
        say(true, message, false);
        return PortOutcome{status, true, false};
    };
    // Here the builder choice only decides whether the chip type is served; the image is built by
    // updateFwAreaBuffer for whichever chip type passes.
    if (builder_of(chip) == Builder::none) {
        say(true, texts.not_served(), false);
        return {};
    }
    if (isVirtualPortHBA(&d) != 0) {
        say(true, morix::flash::virtual_port_text(d), false);
        return {};
    }
    // Only the answers 1 and 3 let the port go on. Any other one skips it with no status, so it
    // does not change the overall result.
    if (const uint32_t choice = CheckAdapterFlashUpdateStatus(&d, 0); choice != 1 && choice != 3) return {};
    // The signature query takes no file name, so it relies on the version read before it having
    // dealt with this file. Keep the two calls in this order.
    if (region == FA_REGION_FW_PRELOAD) {
        if (const uint32_t status = GetFwPreloadVersionFromFile(&d, file); status != 0)
            return fail(status, texts.version_failed(status));
        if (isFirmwarePreloadImageOfChipType(chip, GetFwPreloadSignatureFromFile()) == 0)
            return fail(kWrongTable, texts.wrong_file());
    }
    const std::optional<uint32_t> nominal = nominal_size(region, chip);
    if (!nominal) return {};
    if (!supported(d)) return fail(REGION_UPDATE_NOT_SUPPORTED, texts.not_supported());

    std::vector<uint8_t> current;
    // Running out of memory sets stop, which ends the whole loop without a message from here; any
    // other read failure is reported and costs only this port.
    if (const uint32_t status = morix::tables::read_whole_region(d, region, current); status != 0) {
        if (status == MORIX_TOOL_OUT_OF_MEMORY) return {MORIX_TOOL_OUT_OF_MEMORY, true, true};
        return fail(status, texts.read_failed());
    }
    // The image is never smaller than the region as read. With a nominal size of 0x40000, a region
    // of 0x30000 bytes gives an image of 0x40000 whose last 0x10000 bytes start as zero, while a
    // region of 0x50000 bytes keeps its own size.
    const std::size_t size = std::max<std::size_t>(*nominal, current.size());
    std::vector<uint8_t> image;
    // Caught here rather than left to the C boundary, so that update_all still writes its XML
    // footer and can release the version record.
    try {
        image.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return {MORIX_TOOL_OUT_OF_MEMORY, true, true};
    }
    std::copy(current.begin(), current.end(), image.begin());
    const uint32_t image_size = size_of(image);
    // The adapter's version must be taken before the builder changes the image in place. It only
    // feeds the version record, so a failure is logged and the update goes on.
    if (region == FA_REGION_SERDES) {
        if (const uint32_t taken = RetrieveSerdesVersion(&d, image.data(), image_size, 0); taken != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: adapter serdes version of HBA %u: %u", twin.name, d.DeviceNumber,
                           taken);
    }
    uint32_t status = updateFwAreaBuffer(&d, file, image.data(), image_size, region);
    // This step takes both the built image and the bytes as read, so current must stay unchanged
    // until it is done.
    if (status == 0 && region == FA_REGION_FW_PRELOAD && chip == 15)
        status = mt::keep_adapter_bytes(d, file, image, current, region, nullptr, "region update");
    // The image now holds the built table, so its version goes into the file half of the record.
    // Unlike the first version read, a failure here stops the port before anything is written.
    if (status == 0 && region == FA_REGION_SERDES) status = RetrieveSerdesVersion(&d, image.data(), image_size, 1);
    if (status != 0) return fail(status, texts.build_failed(status, twin.invalid_12));
    current.clear();

    progress(format_message(region == FA_REGION_FW_PRELOAD ? "Updating FW preload of HBA %u - %s..."
                                                           : "Updating FC board config of HBA %u - %s...",
                            texts.hba(), texts.model.c_str()));
    const SDStatusCode answer = AppUpdateOptionRomEx2(&d, image.data(), region, image_size, kResetAllowed);
    // A refused reset still counts as a completed write, so the success text is given and failed
    // stays false. What differs is the status: 0 for a plain success, otherwise either
    // REGION_UPDATE_WRITTEN_RESET_DISABLED or the driver's raw answer, as the twin asks.
    if (answer == 0 || answer == kResetRefused) {
        say(false, kUpdatedText, true);
        if (answer == 0) return {0u};
        return {twin.reset_refused_201 ? REGION_UPDATE_WRITTEN_RESET_DISABLED : static_cast<uint32_t>(answer)};
    }
    return fail(region == FA_REGION_FW_PRELOAD ? REGION_UPDATE_PRELOAD_WRITE_FAILED : REGION_UPDATE_TABLE_WRITE_FAILED,
                texts.write_failed(answer));
}

// Combines the ports' outcomes into one status. The first failure wins over every success: ports
// giving 0, 35 and 0 return 35. With no failure, the last port that was written decides, and if
// every port was skipped the result stays 0.
uint32_t update_all(uint32_t region, const char* file, const Twin& twin) {
    SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
    const auto say_alone = [](const std::string& message) { mt::report_failure(message, 0, 0); };
    // The header goes out before the first possible message, and the code below runs down to the
    // footer without an early return, so an empty adapter list or a refused file still gives a
    // complete document.
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    uint32_t result = 0;
    if (first == nullptr) {
        say_alone(morix::kNoAdaptersText);
        result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    } else if (const uint32_t status = check_file(file, say_alone); status != 0) {
        result = status;
    } else {
        // The first failure stays the result; the ports after it still run.
        std::optional<uint32_t> first_failure;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            const PortOutcome outcome = update_one_of_all(*d, region, file, twin);
            // Nothing later in the list is tried after a stop. A failure already noted from an
            // earlier port is kept; only without one does the out-of-memory status become the
            // result.
            if (outcome.stop) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no image for HBA %u, stopped", twin.name, d->DeviceNumber);
                first_failure = first_failure.value_or(MORIX_TOOL_OUT_OF_MEMORY);
                break;
            }
            if (!outcome.status) continue;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u gave %u", twin.name, d->DeviceNumber, *outcome.status);
            if (outcome.failed && !first_failure) first_failure = outcome.status;
            if (!outcome.failed) result = *outcome.status;
        }
        if (first_failure) result = *first_failure;
    }
    // Freed once after the loop, because the ports reuse the same record. The twin that does not
    // free it leaves the last contents for GetSerdesVersion on this thread.
    if (twin.frees_record && serdes_record_region(region)) FreeSerdesVersion();
    if (bXmlOutPut != 0) XML_EmitMainFooter();
    return result;
}

}  // namespace

extern "C" {

// Updates one region of one port and returns after reporting the outcome. The image has exactly
// the size read from the adapter, with no nominal minimum as in the all-port loop.
uint32_t UpdateSpecificFlashRegionFromFile(SDMDevice* device, uint32_t region, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report(true, morix::kAdapterNotFoundText, false);
            if (serdes_record_region(region)) FreeSerdesVersion();
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report(true, morix::flash::virtual_port_text(*device), false);
            return REGION_UPDATE_VIRTUAL_PORT;
        }
        const int chip = CoreGetYDQType(device);
        // The texts print this with %s, so a null name becomes an empty string. The file check and
        // the builders still receive fileName as the caller passed it.
        const char* file = fileName != nullptr ? fileName : "";
        const Texts texts{*device, model_of(*device), file, region};
        // A chip type without an image builder would have its region written
        // back as read: refused before anything is read.
        const Builder builder = builder_of(chip);
        if (builder == Builder::none) {
            report(true, texts.not_served(), false);
            return REGION_UPDATE_CHIP_REFUSED;
        }
        const bool serdes_record = serdes_record_region(region);
        const auto free_record = [serdes_record] {
            if (serdes_record) FreeSerdesVersion();
        };
        if (!supported(*device)) {
            report(true, texts.not_supported(), false);
            free_record();
            return REGION_UPDATE_NOT_SUPPORTED;
        }
        if (const uint32_t status = check_file(fileName); status != 0) return status;

        // Held from the read to the write of a board configuration copy.
        std::optional<morix::LibraryLock> lock;
        // The optional is declared outside this condition so that a lock taken here lasts until
        // the function body returns, after the write. For other regions it stays empty and the
        // held test is passed over.
        if (link_settings_region(region)) lock.emplace();
        if (lock && !lock->held()) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR,
                           "UpdateSpecificFlashRegionFromFile: HBA %u, the library lock could not be had; region "
                           "0x%x was not written",
                           device->DeviceNumber, region);
            free_record();
            return REGION_UPDATE_WRITE_FAILED;
        }
        std::vector<uint8_t> current;
        if (const uint32_t status = morix::tables::read_whole_region(*device, region, current); status != 0) {
            if (status != MORIX_TOOL_OUT_OF_MEMORY) report(true, texts.read_failed(), false);
            free_record();
            return status;
        }
        std::vector<uint8_t> image;
        // A copy rather than a move: the builder changes image in place, and the chip type 15 step
        // below still needs the bytes as read.
        image = current;
        const uint32_t size = size_of(image);
        if (region == FA_REGION_SERDES) {
            if (const uint32_t taken = RetrieveSerdesVersion(device, image.data(), size, 0); taken != 0)
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateSpecificFlashRegionFromFile: adapter serdes version: %u",
                               taken);
        }
        uint32_t status = builder == Builder::template_file
                              ? updateFwAreaBuffer(device, fileName, image.data(), size, region)
                              : updateWennaSerdesTableBuffer(device, fileName, image.data(), size, region);
        if (status == 0 && region == FA_REGION_FW_PRELOAD && chip == 15)
            status = mt::keep_adapter_bytes(*device, fileName, image, current, region, nullptr, "region update");
        // A built table whose version cannot be read is refused here, before the write.
        if (status == 0 && serdes_record) status = RetrieveSerdesVersion(device, image.data(), size, 1);
        if (status != 0) {
            report(true, texts.build_failed(status, false), false);
            return status;
        }

        progress(format_message("Updating selected flash sector of HBA %u - %s...", texts.hba(), texts.model.c_str()));
        const SDStatusCode answer = AppUpdateOptionRomEx2(device, image.data(), region, size, kResetAllowed);
        // The record is no longer needed once the write has answered, so it is released ahead of
        // the success and failure paths alike.
        free_record();
        if (answer == 0 || answer == kResetRefused) {
            report(false, kUpdatedText, true);
            return answer == 0 ? 0 : REGION_UPDATE_WRITTEN_RESET_DISABLED;
        }
        report(true, texts.write_failed(answer), false);
        return REGION_UPDATE_WRITE_FAILED;
    });
}

// This twin passes the driver's refused-reset answer through unchanged, words a builder's 12 as a
// read error and leaves the version record in place after the run.
uint32_t UpdateFirmwareTableFromFileToAllAdapters(uint32_t region, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return update_all(region, fileName, {"UpdateFirmwareTableFromFileToAllAdapters", false, false, false});
    });
}

// This twin turns a refused reset into REGION_UPDATE_WRITTEN_RESET_DISABLED, words a builder's 12
// as invalid data and frees the version record at the end.
uint32_t UpdateAllHBAsWithSpecificFlashRegionFromFile(uint32_t region, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return update_all(region, fileName, {"UpdateAllHBAsWithSpecificFlashRegionFromFile", true, true, true});
    });
}

}  // extern "C"
