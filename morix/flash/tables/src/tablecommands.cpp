/*
 * Gives the table commands their common output, data file checks and adapter facts, and merges an
 * adapter's own preload bytes into a new table image. Output follows the global bXmlOutPut, which
 * report and progress read on each call. The text helpers only build strings and leave showing
 * them to the caller. The merge in keep_adapter_bytes builds the file once more to locate the
 * checksum word, then lowers that word by what the kept bytes added.
 */
#include "tablecommands.h"

#include "morix/bitutils.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/morix_types.h"
#include "morix/multiport.h"
#include "morix/preloadtable.h"
#include "morix/print.h"
#include "morix/tablevalidation.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "modeltext.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"

#include <algorithm>

namespace morix::tables {

using morix::inventory::format_message;

void report(bool failed, const std::string& message, bool reboot) {
    if (bXmlOutPut != 0) {
        XML_EmitStatusMessage(failed ? 1 : 0, failed ? message.c_str() : nullptr, reboot ? 1 : 0, 1, 1);
        return;
    }
    // Going through %s keeps a percent sign inside the finished text from being read as a
    // conversion.
    zefxPrint("%s\n", message.c_str());
}

void report_failure(const std::string& message, int with_header, int with_footer) {
    morix::xml::status_or_line(1, message, false, with_header, with_footer);
}

void progress(const std::string& line) {
    // Dropped in XML mode, where a loose line would land inside the document.
    if (bXmlOutPut == 0) zefxPrint("%s\n", line.c_str());
}

std::uint32_t file_status(const char* file) {
    std::uint32_t size = 0;
    const int status = getFileSize(file, &size);
    // A getFileSize failure other than 1 becomes 13, so callers have two failures to tell apart.
    if (status == 0) return 0;
    return status == static_cast<int>(kFileNotOpened) ? kFileNotOpened : kFileCorrupted;
}

std::uint32_t check_file(const char* file) {
    // The second argument selects the template overload, so this does not call itself.
    return check_file(file, [](const std::string& message) { report_failure(message); });
}

SubsystemIds nvram_ids(const SDMDevice& device) {
    auto* image = const_cast<std::uint8_t*>(device.DeviceCurrentNVRAM);
    return {static_cast<std::uint16_t>(SDGetVariableValue(device.DeviceHandle, image, NVRAMVarSubSystemVendorID1)),
            static_cast<std::uint16_t>(SDGetVariableValue(device.DeviceHandle, image, NVRAMVarSubSystemDeviceID1))};
}

std::string model_of(const SDMDevice& device) { return morix::flash::update_model_text(device); }

std::string not_supported_text(const SDMDevice& device) {
    return format_message("Operation is not supported with current HBA %u (%s)!", device.DeviceNumber,
                          morix::inventory::raw_model(device).c_str());
}

bool supported(const SDMDevice& device) {
    std::uint16_t chip = 0;
    return isAdapterSupported(&device, &chip) != 0;
}

// A family code outside 3, 7 and 9 selects nothing; family 3 takes chip 24 but not chip 25.
bool family_selects(std::uint32_t family, int chip) {
    return (family == 3 && (chip == 21 || chip == 24)) || (family == 7 && chip == 25) || (family == 9 && chip == 27);
}

std::string ignored_virtual_text(const SDMDevice& device) {
    return format_message("Ignored virtual HBA (%s)!", morix::colon_wwn(device.DevicePortProperty.WWN).data());
}

bool factory_port_chosen(const SDMDevice& port, std::uint16_t subsystemDeviceId, const char* walk) {
    const std::uint16_t own = port.DeviceChipProperty.SubSystemID;
    // The filter comes first, so a port of another subsystem id never reaches the flash update
    // check.
    if (subsystemDeviceId != kAnySubsystem && subsystemDeviceId != own) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u (SSDID 0x%04x) not selected", walk, port.DeviceNumber, own);
        return false;
    }
    const std::uint32_t choice = CheckAdapterFlashUpdateStatus(&port, 0);
    return choice == 1 || choice == 3;
}

std::optional<std::string> common_text(std::uint32_t status, const SDMDevice& device, const std::string& model,
                                       const char* file) {
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    // The same number from check_file means the data file did not open, and check_file words that
    // itself.
    case 1: return std::string("Cannot open default/template file!");
    case 2: return format_message("Unable to read file %s (Read error) !", file);
    case 5: return format_message("Incorrect config file for HBA %u (%s)!", hba, model.c_str());
    case 13: return format_message("Selected file (%s) appears to be corrupted!", file);
    case 14: return format_message("Selected file has incorrect checksum (%s)!", file);
    case 15: return format_message("Selected file has invalid data (%s)!", file);
    case 80: return format_message("Specified HBA serial number is invalid (HBA %u)!", hba);
    case MORIX_TOOL_OUT_OF_MEMORY: return std::string("Unable to allocate memory!");
    default: return std::nullopt;
    }
}

namespace {

constexpr std::uint32_t kNoChecksumField = 15;

std::uint32_t word_sum(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    // Whole little-endian words only, wrapping modulo 2^32; one to three bytes left at the end are
    // not counted.
    for (std::size_t i = 0; i + 4 <= count; i += 4) sum += brenik::le::load32(bytes + i);
    return sum;
}

// Where the builder stores the checksum: the first word the same file built
// over the check's image changes. None when nothing differs (the checksum
// happens to be 0); the builder's refusal in `status`.
std::optional<std::size_t> checksum_field(SDMDevice& device, const char* file, const std::vector<std::uint8_t>& checked,
                                          std::uint32_t region, std::uint32_t& status) {
    std::vector<std::uint8_t> built(checked);
    status = updateFwAreaBuffer(&device, file, built.data(), size_of(built), region);
    if (status != 0) return std::nullopt;
    const auto differs = std::mismatch(built.begin(), built.end(), checked.begin());
    if (differs.first == built.end()) return std::nullopt;
    // The first differing byte need not be the word's first: a checksum of 0x12340000 stored at
    // 1024 over zeros first differs at 1026, and clearing the low two bits gives 1024 again.
    return static_cast<std::size_t>(differs.first - built.begin()) & ~std::size_t{3};
}

}  // namespace

std::uint32_t keep_adapter_bytes(SDMDevice& device, const char* file, std::vector<std::uint8_t>& image,
                                 const std::vector<std::uint8_t>& current, std::uint32_t region,
                                 const std::vector<std::uint8_t>* checked, const char* caller) {
    // Both buffers must reach byte 163; otherwise the image stays as it is and the result is 0.
    if (image.size() < kKeptFrom + kKeptBytes || current.size() < kKeptFrom + kKeptBytes) return 0;
    const std::uint32_t before = word_sum(image.data() + kKeptFrom, kKeptBytes);
    PreserveFirmwarePreloadData(image.data(), current.data());
    const std::uint32_t change = word_sum(image.data() + kKeptFrom, kKeptBytes) - before;
    // Equal sums leave the checksum valid even if the bytes themselves changed. Past this point a
    // nonzero return leaves the image with the adapter's bytes but an uncorrected checksum.
    if (change == 0) return 0;
    std::vector<std::uint8_t> made;
    if (checked == nullptr) {
        made.assign(image.size(), 0xFF);
        if (const std::uint32_t status = ValidateFirmwareDataFile(&device, region, file, made.data(), size_of(made));
            status != 0)
            return status;
        checked = &made;
    }
    std::uint32_t built = 0;
    const std::optional<std::size_t> at = checksum_field(device, file, *checked, region, built);
    // A filled `made` means the check ran here; for a caller's `checked` a refused build falls
    // through to the missing field below.
    if (built != 0 && !made.empty()) return built;
    // The word must fit in the image and lie clear of bytes 148-163, since correcting it there
    // would alter a kept byte: 144 is accepted, 148 is not.
    if (!at || *at + 4 > image.size() || (*at + 4 > kKeptFrom && *at < kKeptFrom + kKeptBytes)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no checksum field to correct", caller);
        return kNoChecksumField;
    }
    // Unsigned wraparound makes this work in both directions: if the kept words' sum goes from
    // 0x10 to 0x18, the checksum drops by 8 and the total stays the same.
    brenik::le::store32(image.data() + *at, brenik::le::load32(image.data() + *at) - change);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: kept bytes %zu-%zu, checksum at %zu", caller, kKeptFrom,
                   kKeptFrom + kKeptBytes - 1, *at);
    return 0;
}

}  // namespace morix::tables
