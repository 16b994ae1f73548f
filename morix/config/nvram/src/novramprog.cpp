// NOVRAM programming of old adapters: the serial number, multi-port mark and
// date code given on the command line, checked and kept for the process,
// then packed into the NVRAM image rebuilt from the port's own definition
// file and committed.
#include "novramprog_internal.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix/print.h"
#include "morix/savenvram.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_nvram.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
NOVRAMProgOption NOVRAMProgOptionTable[NOVRAM_OPTION_COUNT] = {
    {"SerialNo", "SN", 12345},
    {"MultiPort", "MP", 0},
    {"DateCode", "DC", 0},
};
char serialNumber[NOVRAM_SERIAL_NUMBER_SIZE] = {};
}

namespace {

using morix::inventory::format_message;

constexpr uint32_t kOk = 0;
constexpr uint32_t kOpenFailed = 1;
constexpr uint32_t kCorruptFile = 13;
constexpr uint32_t kDefinitionPathSize = 260;

// The serial-number text: 13 characters, the date code in positions 3-6,
// the letter at 7 and five digits from 8.
constexpr std::size_t kSerialChars = 13;
constexpr std::size_t kSerialCountLimit = 32;
constexpr std::size_t kDateAt = 3;
constexpr std::size_t kLetterAt = 7;
constexpr std::size_t kDigitsAt = 8;

// Marks in the first serial byte, and the date codes that carry one.
constexpr uint8_t kMultiPortMark = 0x20;
constexpr uint8_t kDateCodeMark = 0x80;
constexpr uint32_t kDateCodeFirst = 525;
constexpr uint32_t kDateCodeLast = 9699;

// Where the port name starts in the 256-byte and the 512-byte image layouts,
// and the port-name bytes that hold the multi-port byte and the serial bytes.
constexpr CoreYdqType kFirstLargeImageChip = 8;
constexpr uint32_t kPortNameAtSmall = 18;
constexpr uint32_t kPortNameAtLarge = 20;
constexpr uint32_t kMultiPortByte = 1;
constexpr uint32_t kSerialByte = 5;

// Byte 10's bit 6 tells whether the image carries its own node name.
constexpr uint32_t kNodeNameFlagByte = 10;
constexpr uint8_t kNodeNameFlag = 0x40;
constexpr int kNameBytes = 8;

using morix::inventory::trace_both;

// Stores into every matching row; the caller holds the lock.
bool store_option_locked(const char* option, uint32_t value) {
    bool matched = false;
    for (NOVRAMProgOption& row : NOVRAMProgOptionTable) {
        if (striscmp(option, row.name) != 0 && striscmp(option, row.abbreviation) != 0) continue;
        trace_both("Adding option %s=%d...", option, static_cast<int>(value));
        row.value = value;
        matched = true;
    }
    return matched;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool enabled(const SDMDevice& device) {
    uint16_t chip = 0;
    return isAdapterSupported(&device, &chip) != 0;
}

std::string result_message(uint32_t result, const SDMDevice& device, const std::string& model) {
    switch (result) {
    case kOk:
        return format_message("HBA Parameters update complete. Changes have been saved to HBA %u.",
                              device.DeviceNumber);
    case 1: return "Cannot open default/template file!";
    case 2: return "Cannot read default/template file!";
    case 5:
        return format_message("Update aborted (Invalid file). Please select a different file for this HBA %u (%s)!",
                              device.DeviceNumber, model.c_str());
    case 13: return "NVRAM file must be 256 or 512 bytes!";
    case 115: return "Unable to allocate memory!";
    default: return format_message("Failed to program HBA parameters (HBA %u)!", device.DeviceNumber);
    }
}

}  // namespace

namespace morix::nvram {

std::mutex& novram_prog_mutex() {
    static std::mutex lock;
    return lock;
}

NovramMarks novram_prog_marks() {
    const std::lock_guard guard(novram_prog_mutex());
    return {NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value,
            NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value};
}

void pack_novram_serial(uint8_t* at, uint32_t serialValue, uint32_t multiPort, uint32_t dateCode) {
    uint8_t marks = 0;
    if (multiPort != 0) marks |= kMultiPortMark;
    if (dateCode >= kDateCodeFirst && dateCode <= kDateCodeLast) marks |= kDateCodeMark;
    at[0] = static_cast<uint8_t>(((serialValue >> 16) & 0x1Fu) | marks);
    at[1] = static_cast<uint8_t>(serialValue & 0xFFu);
    at[2] = static_cast<uint8_t>((serialValue >> 8) & 0xFFu);
}

}  // namespace morix::nvram

extern "C" {

uint32_t addOptionForProgrammingNOVRAM(const char* option, uint32_t value) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (option == nullptr) return NOVRAM_OPTION_UNKNOWN;
        const std::lock_guard guard(morix::nvram::novram_prog_mutex());
        return store_option_locked(option, value) ? kOk : NOVRAM_OPTION_UNKNOWN;
    });
}

int validateSerialNumber(char* serial) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (serial == nullptr) return -1;
        const std::size_t length = strnlen(serial, kSerialCountLimit);
        if (length < kSerialChars) {
            trace_both("validateSerialNumber: Missing digits Serial Number!");
            return 1;
        }
        if (length > kSerialChars) {
            trace_both("validateSerialNumber: Serial Number must be a 13 characters!");
            return 2;
        }
        // What serialNumber will hold: the letter and five digits as given,
        // before the letter is replaced by its index below. It is kept only once
        // every check has passed, so a refused text never reaches a later
        // programming.
        const std::string kept(serial + kLetterAt, kSerialChars - kLetterAt);

        const auto letter = static_cast<char>(std::tolower(static_cast<unsigned char>(serial[kLetterAt])));
        serial[kLetterAt] = letter;
        if (letter < 'a' || letter > 'u') {
            trace_both("validateSerialNumber: Serial Number must be between a00000 - u97151");
            return 3;
        }
        const auto index = static_cast<uint32_t>(letter - 'a');
        // The caller's text now holds the letter's index (0-20) in its place.
        serial[kLetterAt] = static_cast<char>(index);

        uint32_t number = 0;
        for (std::size_t i = kDigitsAt; i < kSerialChars; ++i) {
            if (!is_digit(serial[i])) {
                trace_both("validateSerialNumber: The last 5 characters must be numberic values");
                return 4;
            }
            number = number * 10 + static_cast<uint32_t>(serial[i] - '0');
        }
        const uint32_t value = index * morix::nvram::kSerialLetterWeight + number;
        if (value > morix::nvram::kSerialMax) {
            trace_both("validateSerialNumber: Serial Number must be less then u97152");
            return 5;
        }
        // The date code: the digits from position 3 up to the letter's place,
        // 0 when position 3 holds none.
        uint32_t date = 0;
        for (std::size_t i = kDateAt; i < kLetterAt && is_digit(serial[i]); ++i)
            date = date * 10 + static_cast<uint32_t>(serial[i] - '0');

        const std::lock_guard guard(morix::nvram::novram_prog_mutex());
        std::memset(serialNumber, 0, sizeof serialNumber);
        std::memcpy(serialNumber, kept.data(), kept.size());
        store_option_locked("SN", value);
        return store_option_locked("DC", date) ? 0 : static_cast<int>(NOVRAM_OPTION_UNKNOWN);
    });
}

uint32_t updateNOVRAMBuffer(SDMDevice* device, uint8_t* image, uint32_t serialValue, uint32_t dateCode) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || image == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const uint32_t name_at = CoreGetYDQType(device) >= kFirstLargeImageChip ? kPortNameAtLarge : kPortNameAtSmall;
        const uint32_t multi_port = morix::nvram::novram_prog_marks().multiPort;
        if (multi_port != 0) image[name_at + kMultiPortByte] = 1;
        morix::nvram::pack_novram_serial(image + name_at + kSerialByte, serialValue, multi_port, dateCode);
        return kOk;
    });
}

uint32_t UpdateNVRAMPortNameAndNodeName(SDMDevice* device, uint8_t* image, const uint8_t* nodeName,
                                        const uint8_t* portName) {
    if (device == nullptr || image == nullptr || nodeName == nullptr || portName == nullptr)
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    for (int i = 0; i < kNameBytes; ++i)
        SDSetVariableValue(device->DeviceHandle, image, static_cast<EnumNVRAMVar>(NVRAMVarPortName0 + i), portName[i]);
    image[kNodeNameFlagByte] = static_cast<uint8_t>((image[kNodeNameFlagByte] & ~kNodeNameFlag) |
                                                    (device->DeviceInitialNVRAM[kNodeNameFlagByte] & kNodeNameFlag));
    if ((image[kNodeNameFlagByte] & kNodeNameFlag) != 0) {
        for (int i = 0; i < kNameBytes; ++i)
            SDSetVariableValue(device->DeviceHandle, image, static_cast<EnumNVRAMVar>(NVRAMVarNodeName0 + i),
                               nodeName[i]);
    }
    return kOk;
}

uint32_t loadModifiedNVRAMToHBA(SDMDevice* device, int force) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        trace_both("loadModifiedNVRAMToHBA: Force mode=%d", force);
        const std::string model = morix::flash::update_model_text(*device);
        const auto ids = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);
        if (!enabled(*device)) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const uint32_t size = GetNvramImageSize(device);

        char path[kDefinitionPathSize] = {};
        if (FindNVRAMDir(device, path, sizeof path, ids.device, ids.vendor) != 0) {
            // Only a file made for these ids may carry a serial number: the
            // chip type's default file is no substitute.
            trace_both(
                "loadModifiedNVRAMToHBA: Unable to find the matched NVRAM template file for SSDID=0x%04X, SSVID=0x%04X",
                ids.device, ids.vendor);
            return NOVRAM_NO_OWN_FILE;
        }
        uint32_t file_size = 0;
        const int sized = getFileSize(path, &file_size);
        if (sized == static_cast<int>(kOpenFailed)) return kOpenFailed;
        if (sized == static_cast<int>(kCorruptFile)) return kCorruptFile;

        std::vector<uint8_t> image;
        try {
            image.assign(size, 0);
        } catch (const std::bad_alloc&) {
            trace_both("Unable to allocate memory for nvram buffer(template)!");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        // The packer reads the table itself, and may fill an empty serial text
        // from the VPD: it gets a copy taken under the lock.
        char serial[NOVRAM_SERIAL_NUMBER_SIZE] = {};
        {
            const std::lock_guard guard(morix::nvram::novram_prog_mutex());
            std::memcpy(serial, serialNumber, sizeof serial);
        }
        serial[sizeof serial - 1] = '\0';
        const uint32_t packed = updateNvramBuffer(device, path, serial, image.data(), size, 1, 0);
        if (packed != kOk) return packed;

        if (bXmlOutPut == 0)
            zefxPrint("Updating HBA Parameters on HBA %u - %8s. Please wait...\n", device->DeviceNumber, model.c_str());
        const uint32_t committed = updateNVRam(device, image.data(), size, 1, 1);
        trace_both("loadModifiedNVRAMToHBA: returned %d", static_cast<int>(committed));
        return committed;
    });
}

uint32_t programAdapterNOVRAM(SDMDevice* device, int force) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            morix::xml::status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const std::string model = morix::flash::update_model_text(*device);
        const uint32_t result = loadModifiedNVRAMToHBA(device, force);
        const std::string message = result_message(result, *device, model);
        if (bXmlOutPut != 0) {
            if (result != kOk)
                XML_EmitStatusMessage(1, message.c_str(), 0, 1, 1);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
        } else {
            zefxPrint("%s\n", message.c_str());
        }
        return result;
    });
}

}  // extern "C"
