// The texts of the adapter views: speed tables, the model, version and
// driver texts, and the general information's lines of one port formatted
// from its record and the answers of the queries the display ran.
#include "adapterviews_internal.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corestruc.h"
#include "congestion_internal.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"

#include "field_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

// ---- data tables ----------------------------------------------------------

// Port-speed codes. The XML report reads the same codes but knows neither
// "Auto" nor the speeds above 64 Gb/s.
struct SpeedCodeText {
    // From 0x10 up the hexadecimal digits spell the speed, so 32 Gbps is code 0x32 (decimal 50),
    // not 32. A new row has to keep that notation to match the port's code.
    uint32_t code;
    const char *text;
    // When false, port_speed_text skips the row for a report caller, and the code comes out as
    // "Unknown" there.
    bool reported;  // also a value of the XML report
};
constexpr SpeedCodeText kSpeedCodeTexts[] = {
    {0x1, "1 Gbps", true},   {0x2, "2 Gbps", true},   {0x3, "Auto", false},       {0x4, "4 Gbps", true},
    {0x8, "8 Gbps", true},   {0x10, "10 Gbps", true}, {0x16, "16 Gbps", true},    {0x20, "20 Gbps", true},
    {0x32, "32 Gbps", true}, {0x64, "64 Gbps", true}, {0x128, "128 Gbps", false}, {0x256, "256 Gbps", false},
};

// Supported-speed bits, bit 0 first.
constexpr const char *kSupportedSpeedBitTexts[8] = {"1 ", "2 ", "10 ", "4 ", "8 ", "16 ", "32 ", "64 "};

// Data-rate settings 4 to 7 a driver may accept on the newest chips.
struct DataRateText {
    // Passed unchanged to GetSupportedDataRateSetting; a nonzero answer adds the row's text.
    uint8_t rate;
    const char *text;
};
// Each text ends in a blank because supported_speeds_text joins them and then appends "Gbps".
// Rates 5 and 6 accepted give "16 32 Gbps".
constexpr DataRateText kDataRateTexts[] = {{4, "8 "}, {5, "16 "}, {6, "32 "}, {7, "64 "}};

// Narrows isMezz32GHBA to one subsystem ID. It returns uint32_t rather than bool so that it fits
// the family pointer of ChipSpeedRow beside the library's own tests.
uint32_t is_mezz32_029b(const SDMDevice *device) {
    return isMezz32GHBA(device) != 0 && device->DeviceChipProperty.SubSystemID == 0x029B ? 1 : 0;
}

// Supported speeds by chip type when the driver does not report them: the
// first row whose chip range holds the type and whose family test (none:
// any adapter) answers gives the text.
struct ChipSpeedRow {
    // Both ends of the range are inclusive.
    uint8_t first;
    uint8_t last;
    // Null matches any adapter in the range; otherwise a nonzero answer selects the row.
    uint32_t (*family)(const SDMDevice *);
    const char *text;
};
// Order matters, since the first match wins. Family rows must stand before the null row of their
// range, and is_mezz32_029b before isMezz32GHBA, which would otherwise take its adapters. Type 10
// gives "1 2 Gbps" if isZolt4GAdapter answers, else "1 2 4 Gbps". Types 22, 23 and those above 27
// have no row and end as "Unknown"; an empty text is a match and prints an empty value.
constexpr ChipSpeedRow kChipSpeedRows[] = {
    {0, 0, nullptr, "1 Gbps"},
    {1, 7, nullptr, "1 2 Gbps"},
    {8, 9, nullptr, "2 Gbps"},
    {10, 11, isZolt4GAdapter, "1 2 Gbps"},
    {10, 11, nullptr, "1 2 4 Gbps"},
    {12, 12, nullptr, "2 4 8 Gbps"},
    {13, 13, nullptr, "4 Gbps"},
    {14, 15, nullptr, "10 Gbps"},
    {16, 16, nullptr, ""},
    {17, 17, nullptr, "10 Gbps"},
    {18, 21, nullptr, ""},
    {24, 24, is16GN4FCOnlyHBA, "8 16 Gbps"},
    {24, 24, isMerrowHBA, "16 Gbps"},
    {24, 24, nullptr, "4 8 16 Gbps"},
    {25, 25, isPelko32GHBA, "8 16 32 Gbps"},
    {25, 25, isSarnoth32GHBA, "8 16 32 Gbps"},
    {25, 25, is_mezz32_029b, "32 Gbps"},
    {25, 25, isMezz32GHBA, "16 32 Gbps"},
    {25, 25, isMezz16GHBA, "16 Gbps"},
    {25, 25, nullptr, "4 8 16 Gbps"},
    {26, 26, nullptr, "4 8 16 Gbps"},
    {27, 27, CoreIsVint, "16 32 64 Gbps"},
    {27, 27, nullptr, "4 8 16 Gbps"},
};

// Texts of a result code; `fallback` for any code not listed.
struct ResultText {
    int result;
    const char *text;
};
// Returns a pointer, not a copy, so the row texts and the fallback must outlive the use of the
// result; here they are all string literals.
const char *result_text(std::span<const ResultText> table, int result, const char *fallback) {
    const auto row = std::find_if(table.begin(), table.end(), [&](const ResultText &r) { return r.result == result; });
    return row == table.end() ? fallback : row->text;
}

// Result 0 is not listed because push_temperature prints the reading itself before it looks here.
constexpr ResultText kTemperatureTexts[] = {
    {121, "Unsupported Hardware"},
    {115, "Unknown (Memory Error)"},
    {603, "Firmware mailbox failed"},
    {604, "Firmware mailbox unsupported"},
};

// Serves kinds 0 and 2. Code 224 is missing here, so for these kinds it falls back to "N/A".
constexpr ResultText kLockdownTexts[] = {
    {221, "Unknown"},
    {222, "Unsupported firmware"},
    {223, "Unsupported driver"},
};
// Serves kind 1, the one kind for which 224 has a text of its own.
constexpr ResultText kFwUpdateLockdownTexts[] = {
    {221, "Unknown"},
    {222, "Unsupported firmware"},
    {223, "Unsupported driver"},
    {224, "MPI Firmware not active"},
};
// The index is the lockdown kind, and general_info_closing_lines uses the same index for the
// result and enabled arrays in the facts. Reordering the labels alone would put them on the wrong
// values.
constexpr const char *kLockdownLabels[3] = {"Config Lockdown", "Firmware Update Lockdown", "MPI Lockdown"};

// The enabled flag counts only when the query succeeded with result 0; for any other result the
// text comes from the code and the flag is ignored.
const char *lockdown_text(int kind, int result, bool enabled) {
    if (result == 0) return enabled ? "Enabled" : "Disabled";
    if (kind == 1) return result_text(kFwUpdateLockdownTexts, result, "N/A");
    return result_text(kLockdownTexts, result, "N/A");
}

// ---- small formatters -------------------------------------------------------

// Not through a fixed buffer: an NQN or an alias may fill the whole line.
std::string line(const char *label, const std::string &value) { return morix::congestion_line(label, value); }

// Reads three bytes, most significant part first. The later parts are padded to two digits, so
// bytes 8, 3, 1 give "8.03.01".
std::string three_part(const uint8_t *v) { return format_message("%d.%02d.%02d", v[0], v[1], v[2]); }
// Reads two bytes: 2 and 5 give "2.05".
std::string two_part(const uint8_t *v) { return format_message("%d.%02d", v[0], v[1]); }

// Two lower-case digits for each byte and no separators, so leading zeros survive: bytes 0x0a,
// 0xff give "0aff".
std::string hex_bytes(const uint8_t *bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += format_message("%02x", bytes[i]);
    return text;
}

std::string port_id_text(const uint8_t *id) { return format_message("%02x:%02x:%02x", id[0], id[1], id[2]); }

// Eight zero bytes stand for no fabric; one nonzero byte is enough to print the name as a WWN.
std::string fabric_name_text(const uint8_t *name) {
    const bool connected = std::any_of(name, name + 8, [](uint8_t b) { return b != 0; });
    return connected ? std::string(morix::colon_wwn(name).data()) : "Not connected";
}

const char *connection_mode_text(uint8_t mode) {
    switch (mode) {
    case 1: return "Point to Point";
    case 2: return "Loop";
    default: return "Unknown";
    }
}

// The width sits in bits 4 to 9 of both the PCIe link capability and link status registers, so one
// helper serves the maximum and the negotiated value. A link of 0x0083 has width 8 and speed code
// 3.
std::string pci_width(uint16_t link) {
    char text[32] = {};
    GetPCIWidthString(static_cast<uint16_t>((link >> 4) & 0x3F), text, sizeof text);
    return std::string(field_text(text));
}

// The speed code is the low four bits of the same registers. The buffer starts zeroed, so it holds
// an empty string if the call writes nothing.
std::string pci_speed(uint16_t link) {
    char text[32] = {};
    GetPCISpeedString(static_cast<uint16_t>(link & 0xF), text, sizeof text);
    return std::string(field_text(text));
}

// Decides whether a flash FCode version has two parts or three, and which boot code line an IA64
// host gets.
bool is_four_or_eight_gb(const SDMDevice &device) { return Get4GbAnd8GbYDQType(&device) >= 1; }

// ---- the general information ------------------------------------------------

void push_identity(const SDMDevice &device, const morix::GeneralInfoFacts &facts, std::vector<std::string> &out) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    const DEVICEPORTPROPERTY &port = device.DevicePortProperty;
    const NVMEHOSTINFO &nvme = device.DeviceNVMeHostInfo;
    // Kept in a string because it is used twice: alone as the model and in the "number-model" HBA
    // ID.
    const std::string model(field_text(node.Model));
    out.push_back(line("Host Name", facts.host_name));
    out.push_back(line("Host NQN", morix::host_nqn_text(nvme)));
    out.push_back(line("Host ID", morix::host_id_text(nvme)));
    out.push_back(line("HBA Instance", std::to_string(device.DeviceNumber)));
    out.push_back(line("HBA Model", model));
    out.push_back(line("HBA Description", facts.description));
    out.push_back(line("HBA ID", format_message("%d-%s", static_cast<int>(device.DeviceNumber), model.c_str())));
    out.push_back(line("HBA Alias", facts.adapter_alias));
    // A virtual port shows its own ID in place of the physical port index, so exactly one of the
    // two lines appears.
    if (isVirtualPortHBA(&device) != 0)
        out.push_back(line("Virtual Port", std::to_string(GetVirtualPortID(&device))));
    else
        out.push_back(line("HBA Port", std::to_string(GetPortIndex(&device))));
    out.push_back(line("Port Alias", facts.port_alias));
    out.push_back(line("Node Name", morix::colon_wwn(node.WWN).data()));
    out.push_back(line("Port Name", morix::colon_wwn(port.WWN).data()));
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Other chip types get no MAC line at all, rather than one marked "N/A".
    if (chip == 15 || chip == 17 || chip == 26) {
        // Zeroed first because the call's result is not looked at; the bytes printed are defined
        // even if nothing was written.
        uint8_t mac[6] = {};
        GetDeviceMacAddress(&device, mac);
        out.push_back(line("ENode MAC Address", format_message("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                                                               mac[3], mac[4], mac[5])));
    }
    out.push_back(line("Port ID", port_id_text(port.PortID)));
    out.push_back(line("Principal Fabric WWN", fabric_name_text(port.PrincipalFabricWWN)));
    out.push_back(line("Adjacent Fabric WWN", fabric_name_text(port.AdjacentFabricWWN)));
    out.push_back(line("Serial Number", facts.serial_number));
}

void push_boot_code_version(const SDMDevice &device, const morix::GeneralInfoFacts &facts,
                            std::vector<std::string> &out) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    // Cleaned once here, since both the FCode test and the printed value have to work on the same
    // text.
    const std::string rom = morix::cleaned_field_text(node.OptionRomVersion, sizeof node.OptionRomVersion);
    // On an IA64 host the choice is between EFI and BIOS, and the ROM text is not tested for
    // FCode.
    if (facts.ia64_host) {
        if (is_four_or_eight_gb(device))
            out.push_back(line("EFI Version", two_part(node.BIEfiVersion)));
        else
            out.push_back(line("BIOS Version", rom));
        return;
    }
    // Only the label depends on the test; the value is the same cleaned text either way.
    out.push_back(line(isFcodeVersion(rom.c_str()) != 0 ? "FCode Version" : "BIOS Version", rom));
}

// The chip type decides how many lines follow. Up to type 4 the running versions are all there is;
// types 5 to 7 add flash BIOS, FCode and EFI; from 8 on flash firmware joins them; above 24 the
// MPI and DUV versions appear in both the running and the flash group.
void push_versions(const SDMDevice &device, const morix::GeneralInfoFacts &facts, std::vector<std::string> &out) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    const CoreYdqType chip = CoreGetYDQType(&device);
    out.push_back(line("Driver Version", morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion)));
    push_boot_code_version(device, facts, out);
    out.push_back(
        line("Running Firmware Version", morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion)));
    if (chip > 24) {
        // 255 in both of the first two bytes marks MPI firmware that is not running. The third
        // byte is not consulted, and a single 255 still prints as a version.
        const bool mpi_running = !(node.MpiFwVersion[0] == 255 && node.MpiFwVersion[1] == 255);
        out.push_back(
            line("Running MPI Firmware Version", mpi_running ? three_part(node.MpiFwVersion) : "Not Running"));
        out.push_back(line("Running DUV Firmware Version", three_part(node.DuvFwVersion)));
    }
    if (chip <= 4) return;
    // Each flash version field has its own bit in BIValid. With the bit clear the line says "N/A"
    // and the field's bytes are not shown.
    const auto valid = [&](uint32_t bit) { return (node.BIValid & bit) != 0; };
    // Comes from the same field as the boot code line and does not depend on a BIValid bit, unlike
    // the flash lines below.
    out.push_back(
        line("Flash BIOS Version", morix::cleaned_field_text(node.OptionRomVersion, sizeof node.OptionRomVersion)));
    std::string fcode = "N/A";
    // The same field is read as two bytes or three depending on the adapter; the third byte is
    // left out for the 4 and 8 Gb ones.
    if (valid(SD_BIVALID_FLASH_FCODE))
        fcode = is_four_or_eight_gb(device) ? two_part(node.BIFCodeVersion) : three_part(node.BIFCodeVersion);
    out.push_back(line("Flash FCode Version", fcode));
    out.push_back(line("Flash EFI Version", valid(SD_BIVALID_FLASH_EFI) ? two_part(node.BIEfiVersion) : "N/A"));
    if (chip > 7)
        out.push_back(
            line("Flash Firmware Version", valid(SD_BIVALID_FLASH_FW) ? three_part(node.BIFwVersion) : "N/A"));
    if (chip > 24) {
        out.push_back(
            line("Flash MPI Firmware Version", valid(SD_BIVALID_FLASH_MPI) ? three_part(node.BIMpiFwVersion) : "N/A"));
        out.push_back(
            line("Flash DUV Firmware Version", valid(SD_BIVALID_FLASH_DUV) ? three_part(node.BIDuvFwVersion) : "N/A"));
    }
}

void push_link_and_pci(const SDMDevice &device, const morix::GeneralInfoFacts &facts, std::vector<std::string> &out) {
    const DEVICEPORTPROPERTY &port = device.DevicePortProperty;
    const CHIPPROPERTY &pci = device.DeviceChipProperty;
    const CoreYdqType chip = CoreGetYDQType(&device);
    out.push_back(line("Actual Connection Mode", connection_mode_text(port.ConnectionMode)));
    // Passing false opens the whole speed table, so "Auto" and the speeds above 64 Gbps can appear
    // here.
    out.push_back(line("Actual Data Rate", morix::port_speed_text(port.PortSpeed, false)));
    out.push_back(line("Supported Speed(s)", morix::supported_speeds_text(device)));
    char chip_model[128] = {};
    GetYDQModelName(pci.DeviceID, chip_model, sizeof chip_model);
    out.push_back(line("Chip Model Name", std::string(field_text(chip_model))));
    if (chip > 14) out.push_back(line("Chip Revision", GetFCChipVersionMappingStr(pci.ChipType, chip)));
    out.push_back(line("PortType (Topology)", morix::port_type_text(port.ConnectionMode)));
    out.push_back(line("Target Count", std::to_string(device.DeviceTargetList.Count)));
    out.push_back(line("PCI Bus Number", std::to_string(pci.PciBusNumber)));
    // PciSlotNumber packs the device number in bits 3 to 7 and the function in bits 0 to 2. A
    // value of 0x0A is device 1, function 2.
    out.push_back(line("PCI Device Number", std::to_string((pci.PciSlotNumber >> 3) & 0x1F)));
    out.push_back(line("PCI Function Number", std::to_string(pci.PciSlotNumber & 0x7)));
    out.push_back(line("PCI Device ID", format_message("0x%04x", pci.DeviceID)));
    out.push_back(line("Subsystem Device ID", format_message("0x%04x", pci.SubSystemID)));
    out.push_back(line("Subsystem Vendor ID", format_message("0x%04x", pci.SubVendorID)));
    if (facts.subsystem_display) out.push_back(line("YDQ Chip Revision", format_message("0x%x", pci.ChipType)));
    // The link registers are read only for PCI Express adapters; others get none of the four
    // lines.
    if (isPCIExpressHBA(&device) != 0) {
        out.push_back(line("PCIe Max Bus Width", pci_width(pci.PcieLinkCap)));
        out.push_back(line("PCIe Negotiated Width", pci_width(pci.PcieLinkStat)));
        out.push_back(line("PCIe Max Bus Speed", pci_speed(pci.PcieLinkCap)));
        out.push_back(line("PCIe Negotiated Speed", pci_speed(pci.PcieLinkStat)));
    }
}

void push_temperature(const SDMDevice &device, const morix::GeneralInfoFacts &facts, std::vector<std::string> &out) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Types up to 11 get no temperature line, whereas later types without a reading get "N/A"
    // below.
    if (chip <= 11) return;
    // Must come before the result is looked at, so that temperature_result is not interpreted for
    // an adapter whose temperature is not read.
    if (!morix::temperature_is_read(device)) {
        out.push_back(line("HBA Temperature (C)", "N/A"));
        return;
    }
    if (facts.temperature_result == 0) {
        out.push_back(line("HBA Temperature (C)", format_message("%d ", facts.temperature)));
        return;
    }
    out.push_back(line("HBA Temperature (C)", result_text(kTemperatureTexts, facts.temperature_result, "Unknown")));
}

}  // namespace

namespace morix {

// All three bytes zero means no version. One nonzero byte is enough to print it: 0, 0, 1 gives
// "0.00.01".
std::string version_or_na_text(const uint8_t *version) {
    if (version[0] == 0 && version[1] == 0 && version[2] == 0) return "N/A";
    return three_part(version);
}

const char *port_type_text(uint8_t connectionMode) {
    switch (connectionMode) {
    case 1: return "NPort";
    case 2: return "NLPort";
    default: return "Unidentified";
    }
}

// With report set, rows not meant for the XML report are passed over: 0x128 gives "Unknown" there
// and "128 Gbps" otherwise. An unlisted code is "Unknown" in both cases.
const char *port_speed_text(uint32_t code, bool report) {
    const auto row = std::find_if(std::begin(kSpeedCodeTexts), std::end(kSpeedCodeTexts),
                                  [&](const SpeedCodeText &r) { return r.code == code && (r.reported || !report); });
    return row == std::end(kSpeedCodeTexts) ? "Unknown" : row->text;
}

// The bits do not follow the speeds in order: bit 2 is 10 Gbps and bit 3 is 4 Gbps. A value of
// 0x38 sets bits 3, 4 and 5 and gives "4 8 16 Gbps". With no bit set the text is just "Gbps". Each
// call also logs eight debug messages, one for each bit.
std::string supported_speed_bits_text(uint8_t bits) {
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        const bool set = (bits & (1u << bit)) != 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Supported Speed (bit %d)=%d", bit, set ? 1 : 0);
        if (set) text += kSupportedSpeedBitTexts[bit];
    }
    return text + "Gbps";
}

// Picks among three sources: the port's speed bits for types 25 to 27, the driver's data-rate
// answers for types 22, 23 and above 27, and the chip table for everything else.
std::string supported_speeds_text(const SDMDevice &device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Type 24 goes to the table whatever the driver can report. Types below 22 also reach it,
    // since neither inner test takes them.
    if (chip != 24 && isDriverWithSupportedSpeed(&device) != 0) {
        if (chip >= 25 && chip <= 27) return supported_speed_bits_text(device.DevicePortProperty.SupportedSpeed);
        if (chip == 22 || chip == 23 || chip > 27) {
            std::string text;
            for (const DataRateText &row : kDataRateTexts)
                if (GetSupportedDataRateSetting(&device, row.rate) != 0) text += row.text;
            return text + "Gbps";
        }
    }
    // Also the way out for types 25 to 27 when the driver does not report speeds. Types 22, 23 and
    // above 27 then find no row and give "Unknown".
    for (const ChipSpeedRow &row : kChipSpeedRows) {
        if (chip < row.first || chip > row.last) continue;
        if (row.family == nullptr || row.family(&device) != 0) return row.text;
    }
    return "Unknown";
}

// The field may fill its whole array without a terminator, so the length is bounded by size and a
// terminated copy is handed to CleanStr. Callers must pass the array's real size.
std::string cleaned_field_text(const char *field, std::size_t size) {
    const std::string input(field, strnlen(field, size));
    // Room for the input's length plus a terminator; this relies on CleanStr not lengthening the
    // text.
    std::string cleaned(input.size() + 1, '\0');
    // A nonzero result discards whatever was written and gives an empty text.
    if (CleanStr(input.c_str(), cleaned.data()) != 0) return {};
    cleaned.resize(std::strlen(cleaned.c_str()));
    return cleaned;
}

std::string view_model_text(const SDMDevice &device) {
    const std::string input(field_text(device.DeviceNodeProperty.Model));
    // Larger than the input by MORIX_OEM_SUFFIX_MAX, leaving StripEndWhiteSpace space for a result
    // longer than what it was given.
    std::string model(input.size() + MORIX_OEM_SUFFIX_MAX + 1, '\0');
    // On failure the buffer becomes a single null character, so the resize below yields an empty
    // model instead of partial output.
    if (StripEndWhiteSpace(input.c_str(), model.data()) != 0) model.assign(1, '\0');
    model.resize(std::strlen(model.c_str()));
    // The search covers the whole model, so a text that already holds "-S" anywhere is not given a
    // second one. After a failed strip such an adapter's model is just "-S".
    if (isULMOHBA(&device) != 0 && model.find("-S") == std::string::npos) model += "-S";
    return model;
}

// The format must take the device number first and the model text second, matching the arguments
// passed here.
std::string adapter_message(const char *format, const SDMDevice &device) {
    return format_message(format, device.DeviceNumber, view_model_text(device).c_str());
}

std::string adapter_serial_text(const SDMDevice &device) {
    char serial[33] = {};
    GetAdapterSerialNo(&device, serial);
    // The second source is asked only if the first left the buffer empty, so a serial already
    // found is not overwritten.
    if (serial[0] == '\0') GetAdapterSerialNoFromAPIs(&device, serial);
    return std::string(serial, strnlen(serial, 32));
}

// An empty optional means the host information could not be created or queried; a host name that
// is merely empty still comes back as a value.
std::optional<std::string> host_name_text() {
    HostInformation *host = CreateNewHostInformation();
    if (host == nullptr) return std::nullopt;
    std::optional<std::string> name;
    if (GetHostInformation(host) == 0) name = std::string(field_text(host->HostName));
    // Runs whether or not the query succeeded, and after the name has been copied into a string of
    // its own, since the record is gone afterwards.
    DeleteHostInformation(host);
    return name;
}

std::string adapter_description_text(const SDMDevice &device) {
    char text[128] = {};
    GetAdapterDescription(&device, text, sizeof text);
    return std::string(field_text(text));
}

std::string alias_text(const SDMDevice &device, int kind) {
    char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
    // Here 0 means no alias, the opposite of the calls in this code where 0 is success.
    if (GetAdapterAlias(&device, alias, kind) == 0) return {};
    return std::string(field_text(alias));
}

// An NQN can fill the array to its last byte, so the length is bounded by the array's size instead
// of trusting a terminator.
std::string host_nqn_text(const NVMEHOSTINFO &host) {
    const auto *text = reinterpret_cast<const char *>(host.HostNQN);
    return std::string(text, strnlen(text, sizeof host.HostNQN));
}

std::string host_id_text(const NVMEHOSTINFO &host) { return hex_bytes(host.HostId, sizeof host.HostId); }

bool temperature_is_read(const SDMDevice &device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Type 12 qualifies only for the adapters isFerrowHBA accepts. Types 13 to 20, 22 and 23 are
    // not read, which push_temperature shows as "N/A".
    return chip == 21 || chip >= 24 || (chip == 12 && isFerrowHBA(&device) != 0);
}

// The lines come in two groups so that the caller can put the congestion lines between them.
// Within the first group the order of the push calls is the order of the display.
GeneralInfoLines general_info_lines(const SDMDevice &device, const GeneralInfoFacts &facts) {
    GeneralInfoLines lines;
    lines.before_congestion.push_back(std::string(80, '-'));
    push_identity(device, facts, lines.before_congestion);
    push_versions(device, facts, lines.before_congestion);
    push_link_and_pci(device, facts, lines.before_congestion);
    push_temperature(device, facts, lines.before_congestion);
    lines.after_congestion = general_info_closing_lines(facts);
    return lines;
}

// Needs nothing but the facts, so the closing lines can be built without a device record.
std::vector<std::string> general_info_closing_lines(const GeneralInfoFacts &facts) {
    std::vector<std::string> lines;
    // The bound has to match the size of kLockdownLabels and of the two lockdown arrays in the
    // facts, which are all indexed by kind.
    for (int kind = 0; kind < 3; ++kind) {
        const auto k = static_cast<std::size_t>(kind);
        lines.push_back(
            line(kLockdownLabels[k], lockdown_text(kind, facts.lockdown_result[k], facts.lockdown_enabled[k] != 0)));
    }
    lines.push_back(line("HBA Status", facts.status));
    return lines;
}

}  // namespace morix
