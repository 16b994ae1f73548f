// Port options kept in NVRAM. The EDC status lives in the global NVRAM and is
// only read; the D-port and SAN congestion options are NVRAM variables of
// each port, changed through the commit, which also tells whether a reboot
// is still needed.
#include "morix/portoptions.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix_boundary.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "morix/nvramfiles.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/supportedversion.h"
#include "morix/updatedriver.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "modeltext.h"
#include "field_text.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;
using Image = std::array<uint8_t, SDM_NVRAM_SIZE>;

// Turns stored port settings into text, XML and return codes, and writes two of them back.
// GetAdapterEDCSettings decodes one status byte into a record of flags, bits_of reduces that
// record to four booleans, and the text and XML displays take their wording and result from the
// same summary. Changes go through set_port_variable: read the port's image, alter a copy, commit
// it, then ask about a reboot. The public functions apply their refusals before the first read or
// commit, and the reported text and returned code are chosen together.
constexpr uint32_t kNotSupported = 7;
constexpr uint32_t kOldDriver = 120;
constexpr uint32_t kGlobalNvramRegion = 0x18;
// An index from zero, so the region needs at least nine bytes before this one may be read;
// GetAdapterEDCSettings tests that.
constexpr std::size_t kEdcStatusByte = 8;
constexpr std::size_t kMinLinkSpeedByte = 56;
constexpr CoreYdqType kMinLinkSpeedChip = 25;
constexpr CoreYdqType kFirstScmChip = 25;
constexpr std::size_t kSerialSize = 64;

std::string model_of(const SDMDevice& device) { return morix::view_model_text(device); }

using morix::tables::report_failure;

// The buffer starts zeroed, so it holds a terminated text even if the call writes nothing into it.
std::string serial_of(const SDMDevice& device) {
    char serial[kSerialSize] = {};
    GetAdapterSerialNo(&device, serial);
    return std::string(morix::inventory::field_text(serial));
}

// The ports of the device's adapter (same serial number, any case) in
// device-list order.
std::vector<SDMDevice*> adapter_ports(const SDMDevice& device, bool skip_virtual) {
    // The result points into the device list and owns nothing, so it is usable only while that
    // list stands. The serial is fetched once before the walk because the comparison partner does
    // not change. With no list the result is empty and the callers' loops do nothing.
    std::vector<SDMDevice*> ports;
    const std::string serial = serial_of(device);
    const SDMDeviceList* list = GetMyDeviceList();
    if (list == nullptr) return ports;
    for (SDMDevice* port = list->Head; port != nullptr; port = port->Next) {
        // The SAN congestion option asks for this skip; both D-port operations pass false and so
        // reach virtual ports of the adapter too.
        if (skip_virtual && isVirtualPortHBA(port) != 0) continue;
        if (striscmp(serial_of(*port).c_str(), serial.c_str()) == 0) ports.push_back(port);
    }
    return ports;
}

// Reads the port's NVRAM into its current copy; the SD status.
SDStatusCode read_nvram(SDMDevice& port) {
    // The read goes into a local image first, so a failed read leaves DeviceCurrentNVRAM with its
    // earlier content instead of a partly filled one. DeviceCurrentNVRAM must have room for
    // SDM_NVRAM_SIZE bytes.
    Image image{};
    const SDStatusCode status = SDGetNVRam(port.DeviceHandle, 0, 1, image.data(), SDM_NVRAM_SIZE);
    if (status == SD_ERR_NONE) std::memcpy(port.DeviceCurrentNVRAM, image.data(), SDM_NVRAM_SIZE);
    return status;
}

// The number is passed apart from the port because the two can differ: the D-port display names
// the selected HBA's number beside the failing port's model, while the configure functions pass
// the failing port's own number.
std::string read_failure_text(uint32_t instance, const SDMDevice& port) {
    return format_message("Unable to read NVRAM of HBA %u (%s)!", instance, model_of(port).c_str());
}

std::string saved_text(const SDMDevice& port, bool reboot_needed) {
    return reboot_needed ? format_message(
                               "HBA Parameters update complete. Changes have been saved to HBA %u and a reboot is "
                               "required.",
                               port.DeviceNumber)
                         : format_message("HBA Parameters update complete. Changes have been saved to HBA %u.",
                                          port.DeviceNumber);
}

std::string commit_failed_text(const SDMDevice& port) {
    return format_message("Failed to update HBA parameters of selected HBA %u!", port.DeviceNumber);
}

// ---- EDC ----

struct EdcBits {
    // The letter tells configured (c) from running (r), the digit EDC1 from EDC2, as bits_of fills
    // them from the record.
    bool c1, c2, r1, r2;
};

// A flag counts as set only when its byte is exactly 1; any other value reads as clear.
// GetAdapterEDCSettings writes just 0 and 1, and a record built elsewhere has to do the same. The
// record must reach as far as the four EDC_RECORD indexes.
EdcBits bits_of(const uint8_t* record) {
    return {record[EDC_RECORD_CONFIGURED_EDC1] == 1, record[EDC_RECORD_CONFIGURED_EDC2] == 1,
            record[EDC_RECORD_RUNNING_EDC1] == 1, record[EDC_RECORD_RUNNING_EDC2] == 1};
}

constexpr char kTarvik[] = "Brenik or Tarvik IO Module";
constexpr char kLunwick[] = "Lunwick IO Module";
constexpr char kBothConfigured[] = "Invalid instruction for boot code";
constexpr char kInvalidStatus[] = "Invalid status";

// A single configured flag names the module and both together are a contradiction. With neither
// set the answer comes from the running flags, so a port with just r1 set shows the same module
// under both headings of the text display.
const char* configured_text(const EdcBits& b) {
    if (b.c1 && !b.c2) return kTarvik;
    if (!b.c1 && b.c2) return kLunwick;
    if (b.c1 && b.c2) return kBothConfigured;
    // Nothing configured: the running setting stands for it.
    if (b.r1 && !b.r2) return kTarvik;
    // This text ends in a period, unlike kLunwick, so putting the constant here would change the
    // printed output.
    if (!b.r1 && b.r2) return "Lunwick IO Module.";
    // Reached with nothing configured and the running flags either both clear or both set, since
    // neither case singles out a module.
    return "Unknown";
}

// Exactly one running flag names a module; none and both give the same invalid text, and only the
// summary tells those two apart.
const char* running_text(const EdcBits& b) {
    if (b.r1 && !b.r2) return kTarvik;
    if (!b.r1 && b.r2) return kLunwick;
    return kInvalidStatus;
}

enum class Summary { Undefined, NotRunning, TarvikRunning, LunwickRunning, BothRunning, Invalid };

// The tests split on whether anything is configured, then on the running flags. A module counts as
// running properly only when no configured flag is left: r2 alone gives LunwickRunning, while c2
// alone gives NotRunning.
Summary summary_of(const EdcBits& b) {
    const bool configured = b.c1 || b.c2;
    if (!configured && !b.r1 && !b.r2) return Summary::Undefined;
    if (configured && !b.r1 && !b.r2) return Summary::NotRunning;
    if (!configured && b.r1 && !b.r2) return Summary::TarvikRunning;
    if (!configured && !b.r1 && b.r2) return Summary::LunwickRunning;
    if (!configured && b.r1 && b.r2) return Summary::BothRunning;
    // What is left has at least one configured and at least one running flag. For example c1 and
    // r1 set with the rest clear fails every test above and ends here.
    return Summary::Invalid;
}

// Just the two single-module states count as success. Undefined and Invalid share one code, so a
// caller that must tell them apart has to go by the text.
uint32_t summary_result(Summary s) {
    switch (s) {
    case Summary::Undefined: return MORIX_PORTOPT_EDC_UNDEFINED;
    case Summary::NotRunning: return MORIX_PORTOPT_EDC_NOT_RUNNING;
    case Summary::TarvikRunning:
    case Summary::LunwickRunning: return 0;
    case Summary::BothRunning: return MORIX_PORTOPT_EDC_INVALID_STATUS;
    case Summary::Invalid: return MORIX_PORTOPT_EDC_UNDEFINED;
    }
    // The switch covers every enumerator; this return serves a value outside them and gives the
    // function a result on every path.
    return MORIX_PORTOPT_EDC_UNDEFINED;
}

// The summary line; the XML form drops the closing "!".
std::string summary_text(Summary s, bool xml) {
    std::string text;
    switch (s) {
    case Summary::Undefined: text = "Undefined state. Please run the appropriate EDC update package!"; break;
    case Summary::NotRunning:
        text = "Configured EDC setting doesn't match the Running EDC setting. A reboot may be needed!";
        break;
    case Summary::TarvikRunning: return "Brenik or Tarvik IO Module is running.";
    case Summary::LunwickRunning: return "Lunwick IO Module is running.";
    case Summary::BothRunning: return kInvalidStatus;
    case Summary::Invalid: text = "Invalid configuration. Please run the appropriate EDC update package!"; break;
    }
    // The three texts that get here all end in "!"; the others returned from the switch, so no
    // letter or period is cut from them.
    if (xml) text.pop_back();
    return text;
}

std::string dashes(std::size_t count) { return std::string(count, '-'); }

void edc_section(const char* title, const char* text) {
    zefxPrint("%s\n%s\n%s\n%s\n", title, dashes(28).c_str(), text, dashes(28).c_str());
}

// ---- D-port ----

enum class MezzFirst { yes, no };

// The D-port gate of both D-port operations; 0 or the refusal (reported).
uint32_t dport_checks(const SDMDevice& device, MezzFirst order) {
    // Kept as a lambda so that the same test and message can run at either end of the checks. The
    // order matters when several refusals apply, since the first one found is the one reported:
    // configuring asks about the mezzanine first, displaying asks last.
    const auto mezzanine = [&]() -> uint32_t {
        if (isMezzHBA(&device) == 0) return 0;
        report_failure(format_message("Port Diagnostics test is unsupported with current HBA %u (%s)",
                                      device.DeviceNumber, model_of(device).c_str()));
        return MORIX_PORTOPT_MEZZANINE;
    };
    if (order == MezzFirst::yes) {
        if (const uint32_t rc = mezzanine(); rc != 0) return rc;
    }
    // One byte longer than the version field and zeroed, so that a version filling the whole field
    // still has a terminating NUL. The string in between gives CleanStr a terminated source, which
    // a full field would not be.
    char firmware[sizeof device.DeviceNodeProperty.FirmwareVersion + 1] = {};
    const std::string raw(morix::inventory::field_text(device.DeviceNodeProperty.FirmwareVersion));
    CleanStr(raw.c_str(), firmware);
    // The firmware is tested before the chip, so an adapter that fails both is refused for its
    // firmware.
    if (isFirmwareWithDPortSupport(firmware) == 0) {
        report_failure(
            format_message("Unsupported firmware on HBA %u (%s)", device.DeviceNumber, model_of(device).c_str()));
        return MORIX_PORTOPT_NO_DPORT_FIRMWARE;
    }
    const CoreYdqType chip = CoreGetYDQType(&device);
    // An explicit list and not a range: 26 lies between accepted values and is refused.
    if (chip != 24 && chip != 25 && chip != 27) {
        report_failure(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                      device.DeviceNumber, model_of(device).c_str()));
        return kNotSupported;
    }
    // Everything else has passed by now, so the mezzanine answer is the final one: 0 or its
    // refusal.
    if (order == MezzFirst::no) return mezzanine();
    return 0;
}

// In XML mode nothing is printed; the value then shows up just in the debug log of
// display_dport_port. Any nonzero value is shown as enabled.
void show_dport(const SDMDevice& port, uint32_t enabled) {
    if (bXmlOutPut != 0) return;
    const std::string line = dashes(27);
    zefxPrint("%s\n%s (SN %s) \n%s\n", line.c_str(), model_of(port).c_str(), serial_of(port).c_str(), line.c_str());
    zefxPrint("=======\nPort %d: \n=======\n", GetPortIndex(&port));
    zefxPrint("%s\n", enabled != 0 ? "DPort  : Enable" : "DPort  : Disable");
}

// Reads and shows one port's option; false when the read failed (reported
// with `instance` and the failing port's model).
bool display_dport_port(SDMDevice& port, uint32_t instance) {
    // The read has to come first: the value below is taken from DeviceCurrentNVRAM, which would
    // otherwise still hold whatever an earlier read or nothing at all had put there.
    if (const SDStatusCode status = read_nvram(port); status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterDPortCfgInfo: Error=0x%x (%s)", static_cast<unsigned>(status),
                       SDGetErrorString(status));
        report_failure(read_failure_text(instance, port));
        return false;
    }
    const uint32_t value = SDGetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarEnableDPort);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterDPortCfgInfo: HBA %d (%s) Port=%d: D_Port option=%d",
                   static_cast<int>(port.DeviceNumber), model_of(port).c_str(), GetPortIndex(&port),
                   static_cast<int>(value));
    show_dport(port, value);
    return true;
}

// One port's change of an NVRAM variable through the commit.
enum class PortOutcome { saved, reboot_needed, read_failed, commit_failed };

// Changes one variable of one port and reports how far it got. It prints nothing itself, so that
// the callers can word the message and decide whether the walk goes on; `caller` and `read_log`
// only shape the debug lines.
PortOutcome set_port_variable(SDMDevice& port, EnumNVRAMVar variable, uint32_t value, const char* caller,
                              const char* read_log) {
    // The commit writes a whole image, so it must start from what the port holds now. With an
    // older copy the other settings in it would be put back to old values.
    if (const SDStatusCode status = read_nvram(port); status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s Error=0x%x (%s)", caller, read_log, static_cast<unsigned>(status),
                       SDGetErrorString(status));
        return PortOutcome::read_failed;
    }
    // The change is made in a copy, so this function leaves DeviceCurrentNVRAM as it was read, and
    // a commit that fails does not leave it showing a value that was not saved.
    Image image{};
    std::memcpy(image.data(), port.DeviceCurrentNVRAM, SDM_NVRAM_SIZE);
    SDSetVariableValue(port.DeviceHandle, image.data(), variable, value);
    const uint32_t committed = updateNVRam(&port, image.data(), SDM_NVRAM_SIZE, 1, 1);
    if (committed != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Error=0x%x (%s)", caller, committed,
                       SDGetErrorString(static_cast<SDStatusCode>(committed)));
        return PortOutcome::commit_failed;
    }
    // The question names no port, so it is asked right after this port's commit and before the
    // next port's. Just an answer of 1 means no reboot; anything else is treated as needing one.
    return IsNoRebootRequired() == 1 ? PortOutcome::saved : PortOutcome::reboot_needed;
}

}  // namespace

extern "C" {

// Fills the record on success and leaves it untouched on every refusal, because the four flags are
// written after the last check. A nonzero code from the size query or the region read is handed to
// the caller unchanged.
uint32_t GetAdapterEDCSettings(SDMDevice* device, uint8_t* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (isVirtualPortHBA(device) != 0) return MORIX_TOOL_VIRTUAL_PORT;
        uint32_t size = 0;
        const uint32_t sized = GetOptionROMRegionSize(device, kGlobalNvramRegion, &size);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Region=0x%x Region Size=%d, Region RetSize=%d",
                       kGlobalNvramRegion, static_cast<int>(size), static_cast<int>(sized));
        if (sized != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Unable to get region size (%d)",
                           static_cast<int>(sized));
            return sized;
        }
        // The read below is given no length, so the buffer has to be sized from the query for the
        // same region. Using different region numbers in the two calls could overrun it.
        std::vector<uint8_t> region(size);
        if (const uint32_t read = getHBAOptionROMInfos(device, region.data(), kGlobalNvramRegion); read != 0)
            return read;
        // The length test comes first and also covers the index used below: a region of 8 bytes is
        // refused, one of 9 passes it and goes on to the signature check.
        if (size <= kEdcStatusByte || isValidGlobalNVRAMSignature(region.data(), size) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Invalid Signature!");
            return MORIX_PORTOPT_EDC_NO_SIGNATURE;
        }
        const uint8_t status = region[kEdcStatusByte];
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: uEDCStatus=%d", status);
        // The low half of the byte holds what is configured, the high half what is running. A
        // status of 0x20 sets just the running EDC2 flag, which summary_of turns into
        // LunwickRunning and a result of 0; 0x01 sets just configured EDC1 and ends as NotRunning.
        record[EDC_RECORD_CONFIGURED_EDC1] = (status & 0x01) != 0 ? 1 : 0;
        record[EDC_RECORD_CONFIGURED_EDC2] = (status & 0x02) != 0 ? 1 : 0;
        record[EDC_RECORD_RUNNING_EDC1] = (status & 0x10) != 0 ? 1 : 0;
        record[EDC_RECORD_RUNNING_EDC2] = (status & 0x20) != 0 ? 1 : 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Flash EDC1 = %d",
                       record[EDC_RECORD_CONFIGURED_EDC1]);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Flash EDC2 = %d",
                       record[EDC_RECORD_CONFIGURED_EDC2]);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Running EDC1 = %d", record[EDC_RECORD_RUNNING_EDC1]);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterEDCSettings: Running EDC2 = %d", record[EDC_RECORD_RUNNING_EDC2]);
        return 0;
    });
}

uint32_t XML_DisplayEDCSettings(SDMDevice* device, const uint8_t* record, int withMainHeader, int withPortFrame) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) {
            if (withPortFrame != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            if (withMainHeader != 0) XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 0, 1);
            return MORIX_PORTOPT_XML_NO_DEVICE;
        }
        const EdcBits b = bits_of(record);
        if (withMainHeader != 0) XML_EmitMainHeader();
        if (withPortFrame != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        // Unlike configured_text, the XML form does not let the running setting stand in: with no
        // configured flag it keeps this text.
        const char* configured = kInvalidStatus;
        if (b.c1 && !b.c2)
            configured = kTarvik;
        else if (!b.c1 && b.c2)
            configured = kLunwick;
        else if (b.c1 && b.c2)
            configured = kBothConfigured;
        morix::xml::write_line("<Configured>");
        morix::xml::line("<EDCSetting>%s</EDCSetting>", configured);
        morix::xml::write_line("</Configured>");
        morix::xml::write_line("<Running>");
        morix::xml::line("<EDCSetting>%s</EDCSetting>", running_text(b));
        morix::xml::write_line("</Running>");
        const Summary summary = summary_of(b);
        const std::string last = summary_text(summary, true);
        if (summary != Summary::Undefined && summary != Summary::NotRunning)
            morix::xml::line("<StatusSummary>%s</StatusSummary>", "OK");
        morix::xml::line("<StatusSummary>%s</StatusSummary>", last.c_str());
        if (withPortFrame != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        const uint32_t result = summary_result(summary);
        // A status line is added only when this call also opened the document. In the walk over
        // all adapters both flags are 0 and DisplayAllAdapterEDCSettings emits one status for the
        // whole document.
        if (withMainHeader != 0) {
            if (result != 0)
                XML_EmitStatusMessage(1, last.c_str(), 0, 0, 1);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        }
        return result;
    });
}

uint32_t DisplayAdapterEDCSettings(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCSettings: Enter...");
        // Reports the text and hands back the code in one step, so a refusal is a single return.
        // The two flags go along so that a refusal inside the walk is reported with the same
        // framing choice as a normal display.
        const auto refuse = [&](const std::string& message, uint32_t code) {
            report_failure(message, withHeader, withFooter);
            return code;
        };
        if (device == nullptr) return refuse(morix::kAdapterNotFoundText, MORIX_TOOL_ADAPTER_NOT_FOUND);
        if (isVirtualPortHBA(device) != 0)
            return refuse(morix::flash::virtual_port_text(*device), MORIX_TOOL_VIRTUAL_PORT);
        if (isVitesseEDCUpdateSupported(device) == 0)
            return refuse(format_message("Unsupported HBA %u (%s)!", device->DeviceNumber, model_of(*device).c_str()),
                          kNotSupported);
        std::vector<uint8_t> record;
        // The allocation is caught here so that running out of memory gets the function's own
        // message and framing. The record starts out as all clear flags.
        try {
            record.assign(EDC_SETTINGS_RECORD_SIZE, 0);
        } catch (const std::bad_alloc&) {
            return refuse("Unable to allocate memory!", MORIX_TOOL_OUT_OF_MEMORY);
        }
        uint32_t result = GetAdapterEDCSettings(device, record.data());
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCSettings: retVal=%d", static_cast<int>(result));
        if (result != 0) {
            // The reader returns bare codes, and they get their texts here. The code itself goes
            // back unchanged; one without a case of its own, such as a failed region read, is
            // worded as an invalid configuration.
            switch (result) {
            case MORIX_TOOL_OUT_OF_MEMORY: return refuse("Unable to allocate memory!", result);
            case kOldDriver: return refuse("Please update driver to the latest version and try again", result);
            case MORIX_TOOL_VIRTUAL_PORT: return refuse(morix::flash::virtual_port_text(*device), result);
            case MORIX_PORTOPT_EDC_NO_SIGNATURE:
                return refuse("Unable to find valid signature. Please run the appropriate EDC update package!", result);
            default: return refuse("Invalid configuration. Please run the appropriate EDC update package!", result);
            }
        }
        if (bXmlOutPut != 0) {
            // The footer flag is passed on as withPortFrame, so it decides whether the HBA frame
            // is written around the settings.
            result = XML_DisplayEDCSettings(device, record.data(), withHeader, withFooter);
        } else {
            const EdcBits b = bits_of(record.data());
            PrintHBAHeader(device);
            edc_section("Configured EDC Setting:", configured_text(b));
            edc_section("Running EDC Setting:", running_text(b));
            const Summary summary = summary_of(b);
            edc_section("Status Summary:", summary_text(summary, false).c_str());
            // The result reflects the state found and not whether it could be shown: a port whose
            // settings were printed in full still returns nonzero when, say, the configured EDC is
            // not running.
            result = summary_result(summary);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCSettings: retVal=%d", static_cast<int>(result));
        return result;
    });
}

uint32_t DisplayAllAdapterEDCSettings(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const SDMDeviceList* list = GetMyDeviceList();
        if (list == nullptr || list->Head == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const bool xml = bXmlOutPut != 0;
        // The header is written once here because the calls below pass 0 and write none of their
        // own.
        if (xml) XML_EmitMainHeader();
        int counted = 0;
        int shown = 0;
        bool failed = false;
        bool any_edc = false;
        uint32_t last = 0;
        for (SDMDevice* port = list->Head; port != nullptr; port = port->Next) {
            // Virtual and FCoE ports are left out before counting, so they do not appear in the
            // "of" number of the failure text.
            if (isVirtualPortHBA(port) != 0 || isFCOeHBA(port) != 0) continue;
            ++counted;
            // A port without EDC support is counted but is neither shown nor a failure. With three
            // counted ports, one unsupported, one failing and one shown, the message says "1 of
            // 3".
            if (isVitesseEDCUpdateSupported(port) == 0) continue;
            any_edc = true;
            last = DisplayAdapterEDCSettings(port, 0, 0);
            // Nonzero covers more than failed reads: an undefined or not yet running EDC also
            // marks the walk as failed, although its text was displayed.
            if (last == 0)
                ++shown;
            else
                failed = true;
        }
        if (failed || counted == 0) {
            const std::string message = format_message("Unable to query all adapters (%d of %d)", shown, counted);
            if (xml)
                XML_EmitStatusMessage(1, message.c_str(), 1, 0, 1);
            else
                zefxPrint("%s\n", message.c_str());
            return MORIX_PORTOPT_NOT_ALL_EDC_SHOWN;
        }
        if (xml) XML_EmitStatusMessage(0, nullptr, 1, 0, 1);
        // No port failed if this line is reached, so `last` is 0 whenever a port with EDC support
        // was found. An adapter list without such a port gives the not-found code.
        return any_edc ? last : MORIX_TOOL_ADAPTER_NOT_FOUND;
    });
}

uint32_t DisplayAdapterDPortCfgInfo(SDMDevice* device, int allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterDPortCfgInfo: Enter");
        uint32_t result = 0;
        // A null device is not refused here: nothing is shown and the result stays 0. The
        // configure function reports it as an adapter not found.
        if (device != nullptr) result = dport_checks(*device, MezzFirst::no);
        if (device != nullptr && result == 0) {
            if (allPorts == 0) {
                if (!display_dport_port(*device, device->DeviceNumber)) result = MORIX_NVRAM_NOT_READABLE;
            } else {
                // In the walk a port that cannot be read is reported and the next one is tried;
                // the result stays 0. With a single port the same failure becomes the return
                // value.
                for (SDMDevice* port : adapter_ports(*device, false)) display_dport_port(*port, device->DeviceNumber);
            }
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterDPortCfgInfo: return %d", static_cast<int>(result));
        return result;
    });
}

uint32_t ConfigureAdapterDPortSettings(SDMDevice* device, uint32_t value, int allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterDPortSettings: Enter (Val=%u Ports=%d)", value, allPorts);
        uint32_t result = 0;
        // Every return of the body goes through this, so the debug log shows the final code
        // whichever way the function ends.
        const auto finish = [&](uint32_t rc) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterDPortSettings: return %d", static_cast<int>(rc));
            return rc;
        };
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return finish(MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        if (const uint32_t refused = dport_checks(*device, MezzFirst::yes); refused != 0) return finish(refused);
        // The whole value is checked: callers pass 32 bits, and a value cut
        // to its low byte first would take 256 for "off".
        if (value > 1) {
            report_failure(format_message("Unable to update D_port config setting (%u) of HBA %u (%s)!", value,
                                          device->DeviceNumber, model_of(*device).c_str()));
            return finish(MORIX_PORTOPT_INVALID_VALUE);
        }
        const uint8_t setting = static_cast<uint8_t>(value);
        // One port is wrapped in a list of one so that a single loop serves both forms.
        const std::vector<SDMDevice*> ports =
            allPorts != 0 ? adapter_ports(*device, false) : std::vector<SDMDevice*>{device};
        const bool xml = bXmlOutPut != 0;
        std::string failure;
        for (SDMDevice* port : ports) {
            const PortOutcome outcome =
                set_port_variable(*port, NVRAMVarEnableDPort, setting, "ConfigureAdapterDPortSettings",
                                  allPorts != 0 ? "SDGetNVRAM()" : "SDGetNVRam()");
            // A failed read ends the walk at once. Ports handled earlier have been committed by
            // then and keep their new value.
            if (outcome == PortOutcome::read_failed) {
                report_failure(read_failure_text(port->DeviceNumber, *port));
                return finish(MORIX_NVRAM_NOT_READABLE);
            }
            if (outcome == PortOutcome::commit_failed) {
                const std::string message = commit_failed_text(*port);
                if (!xml) zefxPrint("%s\n", message.c_str());
                // A failed commit does not stop the walk. The first failure's text is kept for the
                // single XML status at the end, and a later success does not reset the result.
                if (result == 0) {
                    result = MORIX_NVRAM_UPDATE_FAILED;
                    failure = message;
                }
                continue;
            }
            if (!xml) zefxPrint("%s\n", saved_text(*port, outcome == PortOutcome::reboot_needed).c_str());
        }
        if (xml) {
            if (result != 0)
                XML_EmitStatusMessage(1, failure.c_str(), 0, 1, 1);
            else
                XML_EmitStatusMessage(0, nullptr, IsNoRebootRequired() == 0 ? 1 : 0, 1, 1);
        }
        return finish(result);
    });
}

uint32_t ConfigureAdapterSANCongMgmtOption(SDMDevice* device, uint32_t value, int allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterSANCongMgmtOption: Enter (Val=%u)", value);
        const auto finish = [](uint32_t rc) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterSANCongMgmtOption: return %d", static_cast<int>(rc));
            return rc;
        };
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return finish(MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        // A lower bound only, so chips numbered above 25 are accepted as well. It is tested before
        // the value, so an unsupported adapter given a bad value is refused as unsupported.
        if (CoreGetYDQType(device) < kFirstScmChip) {
            report_failure(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                          device->DeviceNumber, model_of(*device).c_str()));
            return finish(kNotSupported);
        }
        // The whole value, as for the D-port setting.
        if (value > 1) {
            report_failure(format_message("Unable to modify NVRAM settings of HBA %u (%s). Invalid setting (%u)",
                                          device->DeviceNumber, model_of(*device).c_str(), value));
            return finish(MORIX_PORTOPT_INVALID_VALUE);
        }
        // The variable says "disabled": enabling the option writes 0.
        const uint32_t disable_scm = value == 1 ? 0 : 1;
        const bool xml = bXmlOutPut != 0;
        const bool walk = allPorts != 0;
        const std::vector<SDMDevice*> ports = walk ? adapter_ports(*device, true) : std::vector<SDMDevice*>{device};
        uint32_t result = 0;
        bool failed = false;
        bool any_reboot = false;
        std::string failure;
        for (SDMDevice* port : ports) {
            const PortOutcome outcome =
                set_port_variable(*port, NVRAMVarDisableScm, disable_scm, "ConfigureAdapterSANCongMgmtOption",
                                  walk ? "SDGetNVRAM()" : "SDGetNVRam()");
            if (outcome == PortOutcome::read_failed) {
                // One port: a whole document; in the walk a bare status line.
                report_failure(read_failure_text(port->DeviceNumber, *port), walk ? 0 : 1, walk ? 0 : 1);
                return finish(MORIX_NVRAM_NOT_READABLE);
            }
            std::string message;
            uint32_t port_result = 0;
            if (outcome == PortOutcome::commit_failed) {
                message = commit_failed_text(*port);
                port_result = MORIX_NVRAM_UPDATE_FAILED;
            } else {
                const bool reboot = outcome == PortOutcome::reboot_needed;
                // Gathered over the ports because the XML form has one status for all of them: a
                // single port that needs a reboot is enough to set its flag.
                any_reboot = any_reboot || reboot;
                message = saved_text(*port, reboot);
                port_result = reboot ? MORIX_PORTOPT_REBOOT_NEEDED : 0;
            }
            if (!xml) zefxPrint("%s\n", message.c_str());
            // After the first failed commit the result is frozen, while the ports behind it are
            // still changed and their messages printed. For saved, failed, saved the result stays
            // MORIX_NVRAM_UPDATE_FAILED and `failure` names the second port.
            if (failed) continue;
            result = port_result;
            if (port_result == MORIX_NVRAM_UPDATE_FAILED) {
                failed = true;
                failure = message;
            }
        }
        if (xml) {
            if (failed)
                XML_EmitStatusMessage(1, failure.c_str(), 0, 1, 1);
            else
                XML_EmitStatusMessage(0, nullptr, any_reboot ? 1 : 0, 1, 1);
        }
        return finish(result);
    });
}

// Takes the byte from the copy in memory and does no read of its own, so the caller must have
// filled DeviceCurrentNVRAM. Chips other than kMinLinkSpeedChip give 0. A null device returns -1
// and leaves `*speed` alone; `speed` itself may be null.
int32_t GetAdapterNvramMinLinkSpeed(const SDMDevice* device, uint32_t* speed) {
    if (device == nullptr) return -1;
    const uint32_t value =
        CoreGetYDQType(device) == kMinLinkSpeedChip ? device->DeviceCurrentNVRAM[kMinLinkSpeedByte] : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterNvramMinLinkSpeed: NVRAM Minimum Link Speed=%d",
                   static_cast<int>(value));
    if (speed != nullptr) *speed = value;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterNvramMinLinkSpeed: return %d", 0);
    return 0;
}

uint32_t IsFixedDataRate(const SDMDevice* device) {
    // The starting 0 matters: for a null device the call below fails without writing it, and the
    // answer is then 0, not a fixed rate.
    uint32_t speed = 0;
    GetAdapterNvramMinLinkSpeed(device, &speed);
    return speed != 0 ? 1 : 0;
}

}  // extern "C"
