// The GeneralInfo element of a port in both report formats, and the
// HBAGeneralInfo element of the shorter adapter information. Every line
// goes through the XML line writer, so values are escaped and read within
// their fields, and an attribute given more than once is written once.
#include "morix/xml_geninfo.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "congestion_internal.h"
#include "morix/corefabric.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/hbalockdown.h"
#include "morix/hbatemperature.h"
#include "host_internal.h"
#include "morix_boundary.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;

using xml::Format;

// ---- value tables ----------------------------------------------------------------

struct ResultText {
    uint32_t result;
    const char *text;
};

// Scans the table from the top and returns the first match, so a duplicate code further down would
// be ignored. Codes without a row get the caller's fallback: "Unknown" for temperature results,
// "N/A" for lock-down results.
const char *result_text(std::span<const ResultText> table, uint32_t result, const char *otherwise) {
    const auto row = std::find_if(table.begin(), table.end(), [&](const ResultText &r) { return r.result == result; });
    return row == table.end() ? otherwise : row->text;
}

constexpr ResultText kTemperatureTexts[] = {
    {TEMPERATURE_CHIP_NOT_SUPPORTED, "Unsupported Hardware"},
    {TEMPERATURE_NO_MEMORY, "Memory Error"},
    {TEMPERATURE_MAILBOX_FAILED, "Firmware mailbox failed"},
    {TEMPERATURE_MAILBOX_UNSUPPORTED, "Firmware mailbox unsupported"},
};

constexpr ResultText kLockdownTexts[] = {
    {LOCKDOWN_FW_UNSUPPORTED, "Unsupported firmware"},
    {LOCKDOWN_DRIVER_UNSUPPORTED, "Unsupported driver"},
    {LOCKDOWN_NO_MPI_FW, "Unknown"},
};

// The attributes of the lock-down kinds 0, 1 and 2, in the order of their
// lines.
constexpr const char *kLockdownNames[3] = {"ConfigLockdown", "FWUpdateLockdown", "MpiLockdown"};

constexpr const char *kNotApplicable = "N/A";

const char *connection_mode_text(uint8_t mode) {
    switch (mode) {
    case 1: return "Point To Point";
    case 2: return "Loop";
    default: return "Unknown";
    }
}

// ---- small formatters --------------------------------------------------------------

std::string three_part(const uint8_t *v) { return xml::format_line("%d.%02d.%02d", v[0], v[1], v[2]); }
// The second part is padded to two digits, so the bytes 2 and 5 give "2.05". three_part pads its
// last two parts the same way, so 9, 3 and 1 give "9.03.01". The caller's array must hold at least
// as many bytes as the name says.
std::string two_part(const uint8_t *v) { return xml::format_line("%d.%02d", v[0], v[1]); }

// The boot-code version: the cleaned option-ROM text, "N/A" when its fields
// add up to 0.
std::string boot_code_text(const SDMDevice &device) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    std::string text = morix::cleaned_field_text(node.OptionRomVersion, sizeof node.OptionRomVersion);
    // getVersion may write "N/A" over the text: leave it room.
    text.resize(std::max<std::size_t>(text.size(), 3) + 1, '\0');
    // By now an empty text has grown to 4 zero bytes, enough for "N/A" and its terminator, and a
    // text of 10 characters to 11 bytes. The resize after the call cuts the string back at the
    // first zero byte, so the padding does not stay in it.
    getVersion(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// One nonzero byte is enough to count as a name; eight zero bytes give "Not connected".
std::string fabric_name_text(const uint8_t (&name)[8]) {
    const bool connected = std::any_of(std::begin(name), std::end(name), [](uint8_t b) { return b != 0; });
    return connected ? std::string(morix::colon_wwn(name).data()) : "Not connected";
}

// field_text yields a view, which need not end in a zero byte; the copy gives callers a string
// whose c_str() is terminated.
std::string bounded(const char *text, std::size_t width) { return std::string(xml::field_text(text, width)); }

// The element's lines, written together once complete.
class Element {
public:
    // The 2 and 3 count the hidden this pointer as argument 1, so the compiler can check the
    // format against its arguments. The text is formatted during the call, so callers may pass
    // temporaries and local buffers.
    void line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        lines_.text(xml::vformat_line(format, args));
        va_end(args);
    }
    // "\t\tName=\"%s\"" with `value`; a name given again joins the first.
    void attribute(std::string_view name, std::string_view value) {
        // The name becomes part of the format string, so it must be a plain attribute name without
        // a percent sign. The value travels separately and may hold one.
        lines_.attribute(name, "\t\t" + std::string(name) + "=\"%s\"", value);
    }
    void write() const { lines_.write(); }

private:
    xml::AttributeLines lines_;
};

// ---- lines shared by both formats ------------------------------------------------

struct Port {
    // Port holds references into the caller's record, so the record must outlive it, and a query
    // that refreshes the record shows up in later reads. chip and boot_code are taken once at
    // construction and do not follow. A const Port still allows changes to the record through
    // device, which fabric_name_lines relies on.
    SDMDevice &device;
    const DEVICENODEPROPERTY &node;
    const CHIPPROPERTY &pci;
    CoreYdqType chip;
    std::string boot_code;

    explicit Port(SDMDevice &d)
        : device(d),
          node(d.DeviceNodeProperty),
          pci(d.DeviceChipProperty),
          chip(CoreGetYDQType(&d)),
          boot_code(boot_code_text(d)) {}

    bool bi_valid(uint32_t bit) const { return (node.BIValid & bit) != 0; }
    // True for chips 5 and 7 and from 8 up, false for 6 and for those below 5. Where it is false,
    // flash_versions returns its defaults and format 2 writes no flash lines.
    bool knows_flash_versions() const { return chip >= 5 && chip != 6; }
    bool mpi_family() const { return isPelkoHBA(&device) != 0 || isSarnothHBA(&device) != 0; }
    const DEVICEPORTPROPERTY &port() const { return device.DevicePortProperty; }
};

void host_identity_lines(const Port &p, Element &e) {
    e.line("\t\tHostNQN=\"%s\"", morix::host_nqn_text(p.device.DeviceNVMeHostInfo).c_str());
    e.line("\t\tHostID=\"%s\"", morix::host_id_text(p.device.DeviceNVMeHostInfo).c_str());
}

void names_and_port_id_lines(const Port &p, Element &e) {
    e.line("\t\tWWNN=\"%s\"", morix::colon_wwn(p.node.WWN).data());
    e.line("\t\tWWPN=\"%s\"", morix::colon_wwn(p.port().WWN).data());
    // Adapters that fail this test get no MACAddress line. The array starts as zeros, so a byte
    // the query leaves untouched prints as 00.
    if (isFCoECNA(&p.device) != 0) {
        uint8_t mac[6] = {};
        GetDeviceMacAddress(&p.device, mac);
        e.line("\t\tMACAddress=\"%02x:%02x:%02x:%02x:%02x:%02x\"", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    e.line("\t\tPortID=\"%s\"", xml::port_id_text(p.port().PortID).c_str());
}

// Writes one attribute whose name depends on the host and the text. Off ia64 the text itself
// decides between FCodeVersion and BIOSVersion. On ia64, chips from 8 up report the flash EFI
// version instead of the option-ROM text, and lower ones use BIOSVersion.
void boot_code_line(const Port &p, Element &e) {
    if (isHostSystemType("ia64") == 0) {
        const bool fcode = isFcodeVersion(p.boot_code.c_str()) != 0;
        if (fcode)
            e.line("\t\tFCodeVersion=\"%s\"", p.boot_code.c_str());
        else
            e.line("\t\tBIOSVersion=\"%s\"", p.boot_code.c_str());
    } else if (p.chip >= 8) {
        // two_part returns a temporary string that lives until the end of the whole statement, so
        // its c_str() is still valid inside the call. The format 2 lines use the same pattern;
        // storing the pointer in a variable first would leave it dangling.
        e.line("\t\tEFIVersion=\"%s\"",
               p.bi_valid(SD_BIVALID_FLASH_EFI) ? two_part(p.node.BIEfiVersion).c_str() : kNotApplicable);
    } else {
        e.line("\t\tBIOSVersion=\"%s\"", p.boot_code.c_str());
    }
}

void serial_and_versions_lines(const Port &p, Element &e) {
    e.line("\t\tSerialNumber=\"%s\"", morix::adapter_serial_text(p.device).c_str());
    e.line("\t\tDriverVersion=\"%s\"",
           morix::cleaned_field_text(p.node.DriverVersion, sizeof p.node.DriverVersion).c_str());
    boot_code_line(p, e);
}

std::string firmware_text(const Port &p) {
    return morix::cleaned_field_text(p.node.FirmwareVersion, sizeof p.node.FirmwareVersion);
}

// The flash boot-code versions, under the format's names ("OptionROM" or
// "Flash" before "BiosVersion" and the others).
struct FlashVersions {
    // The fields start as "N/A", so flash_versions has to fill in just those whose chip and valid
    // bit allow it.
    std::string fcode = kNotApplicable;
    std::string efi = kNotApplicable;
    std::string firmware = kNotApplicable;
};

FlashVersions flash_versions(const Port &p) {
    FlashVersions v;
    if (!p.knows_flash_versions()) return v;
    // With the valid bit set, the same bytes come out in a different length by chip: 3, 5 and 12
    // give "3.05.12" on chip 7 and "3.05" on chip 8.
    if (p.bi_valid(SD_BIVALID_FLASH_FCODE))
        v.fcode = p.chip < 8 ? three_part(p.node.BIFCodeVersion) : two_part(p.node.BIFCodeVersion);
    if (p.bi_valid(SD_BIVALID_FLASH_EFI)) v.efi = two_part(p.node.BIEfiVersion);
    if (p.chip > 7 && p.bi_valid(SD_BIVALID_FLASH_FW)) v.firmware = three_part(p.node.BIFwVersion);
    return v;
}

void pci_location_lines(const Port &p, Element &e) {
    e.line("\t\tPCIBus=\"%d\"", p.pci.PciBusNumber);
    // PciSlotNumber packs the device in bits 3 to 7 and the function in bits 0 to 2. A value of
    // 0x1A (26) gives device 26 >> 3 = 3 and function 26 & 7 = 2.
    e.line("\t\tPCIDevice=\"%d\"", (p.pci.PciSlotNumber >> 3) & 0x1F);
    e.line("\t\tPCIFunction=\"%d\"", p.pci.PciSlotNumber & 0x7);
    e.line("\t\tActualConnectionMode=\"%s\"", connection_mode_text(p.port().ConnectionMode));
    e.line("\t\tActualDataRate=\"%s\"", morix::port_speed_text(p.port().PortSpeed, true));
}

void port_type_and_subsystem_lines(const Port &p, Element &e) {
    e.line("\t\tPortType=\"%s\"", morix::port_type_text(p.port().ConnectionMode));
    if (TUVOPreferenceGetKeyValue("node.hba.subsystem.display.enable", 0) != 0) {
        e.line("\t\tSubsystemVendorID=\"0x%04x\"", p.pci.SubVendorID);
        e.line("\t\tSubsystemDeviceID=\"0x%04x\"", p.pci.SubSystemID);
    }
}

// Has to add the last line of the element, because its text ends with the slash and bracket that
// close the GeneralInfo tag; an attribute added after it would fall outside.
void status_line(const Port &p, Element &e) {
    char status[ADAPTER_STATUS_TEXT_SIZE] = {};
    GetAdapterStatus(&p.device, status, sizeof status);
    const std::string_view text = xml::field_text(status, ADAPTER_STATUS_TEXT_SIZE - 1);
    e.line("\t\tStatus=\"%.*s\" />", static_cast<int>(text.size()), text.data());
}

// ---- format 1 -----------------------------------------------------------------------

void option_rom_lines(const Port &p, Element &e) {
    const FlashVersions v = flash_versions(p);
    e.line("\t\tOptionROMBiosVersion=\"%s\"", p.boot_code.c_str());
    e.line("\t\tOptionROMFCodeVersion=\"%s\"", v.fcode.c_str());
    e.line("\t\tOptionROMEFIVersion=\"%s\"", v.efi.c_str());
    // Left out for chips 5 and 7 alone. Chips below 5 and chip 6 do get the line, but with "N/A",
    // since flash_versions returned early for them.
    if (p.chip < 5 || p.chip == 6 || p.chip > 7) e.line("\t\tOptionROMFirmwareVersion=\"%s\"", v.firmware.c_str());
}

// The order of the calls is the order of the attributes in the output. The first line opens the
// tag without closing it, status_line closes it, and write() sends the collected lines out at the
// end.
void general_info_1(SDMDevice &device) {
    const Port p(device);
    Element e;
    e.line("\t\t<GeneralInfo Port=\"%u\"", device.DeviceNumber);
    host_identity_lines(p, e);
    e.line("\t\tModel=\"%s\"", morix::view_model_text(device).c_str());
    names_and_port_id_lines(p, e);
    serial_and_versions_lines(p, e);
    e.line("\t\tFirmwareVersion=\"%s\"", firmware_text(p).c_str());
    option_rom_lines(p, e);
    e.line("\t\tTargetCount=\"%u\"", device.DeviceTargetList.Count);
    pci_location_lines(p, e);
    port_type_and_subsystem_lines(p, e);
    status_line(p, e);
    e.write();
}

// ---- format 2 -----------------------------------------------------------------------

void identity_lines_2(const Port &p, Element &e) {
    SDMDevice &device = p.device;
    const std::string model = morix::view_model_text(device);
    char description[128] = {};
    GetAdapterDescription(&device, description, sizeof description);
    e.line("\t\tHBAModel=\"%s\"", model.c_str());
    e.line("\t\tDescription=\"%s\"", bounded(description, sizeof description - 1).c_str());
    e.line("\t\tHBAID=\"%u-%s\"", device.DeviceNumber, model.c_str());
    e.line("\t\tHBAAlias=\"%s\"", morix::alias_text(device, 0).c_str());
    // Exactly one of the two attributes appears: a virtual port writes its own ID, other adapters
    // their port index.
    if (isVirtualPortHBA(&device) != 0)
        e.line("\t\tVirtualPort=\"%d\"", static_cast<int>(GetVirtualPortID(&device)));
    else
        e.line("\t\tHBAPort=\"%d\"", GetPortIndex(&device));
    e.line("\t\tPortAlias=\"%s\"", morix::alias_text(device, 1).c_str());
}

// Both arrays start as zeros, so a name the driver does not fill in is shown as "Not connected".
struct FabricNames {
    uint8_t principal[8] = {};
    uint8_t adjacent[8] = {};
};

// Keeps the fabric names in the record's port property.
void store_fabric_names(SDMDevice &device, const FabricNames &names) {
    std::memcpy(device.DevicePortProperty.PrincipalFabricWWN, names.principal, sizeof names.principal);
    std::memcpy(device.DevicePortProperty.AdjacentFabricWWN, names.adjacent, sizeof names.adjacent);
}

// Fetches the fabric names, keeps them in the port property and writes them.
FabricNames fabric_name_lines(const Port &p, Element &e) {
    FabricNames names;
    CoreGetPrincipalFabricWWN(&p.device, names.principal, sizeof names.principal);
    CoreGetAdjacentFabricWWN(&p.device, names.adjacent, sizeof names.adjacent);
    store_fabric_names(p.device, names);
    e.line("\t\tPrincipalFabricWNN=\"%s\"", fabric_name_text(names.principal).c_str());
    e.line("\t\tAdjacentFabricWNN=\"%s\"", fabric_name_text(names.adjacent).c_str());
    return names;
}

// The management processor's running version: "Not Running" when the
// driver reports 255.255 for it.
std::string running_mpi_text(const Port &p) {
    if (!p.mpi_family()) return kNotApplicable;
    const uint8_t *v = p.node.MpiFwVersion;
    // The third byte plays no part: 255, 255, 0 also counts as not running, while 255, 1, 0 gives
    // "255.01.00".
    if (v[0] == 0xFF && v[1] == 0xFF) return "Not Running";
    return three_part(v);
}

void running_versions_lines_2(const Port &p, Element &e) {
    e.line("\t\tRunningFirmwareVersion=\"%s\"", firmware_text(p).c_str());
    e.line("\t\tRunningMPIFirmwareVersion=\"%s\"", running_mpi_text(p).c_str());
    e.line("\t\tRunningDUVFirmwareVersion=\"%s\"",
           p.mpi_family() ? three_part(p.node.DuvFwVersion).c_str() : kNotApplicable);
}

void flash_versions_lines_2(const Port &p, Element &e) {
    const FlashVersions v = flash_versions(p);
    // The same test is made twice so that FlashFirmwareVersion lands between the EFI and MPI
    // lines. Chips 5 and 7 get the other lines but not that one, chips from 8 up get them all, and
    // chip 6 and those below 5 get none.
    if (p.knows_flash_versions()) {
        e.line("\t\tFlashBiosVersion=\"%s\"", p.boot_code.c_str());
        e.line("\t\tFlashFCodeVersion=\"%s\"", v.fcode.c_str());
        e.line("\t\tFlashEFIVersion=\"%s\"", v.efi.c_str());
    }
    if (p.chip > 7) e.line("\t\tFlashFirmwareVersion=\"%s\"", v.firmware.c_str());
    if (p.knows_flash_versions()) {
        const bool mpi = p.mpi_family();
        const bool mpi_valid = mpi && p.bi_valid(SD_BIVALID_FLASH_MPI);
        const bool duv_valid = mpi && p.bi_valid(SD_BIVALID_FLASH_DUV);
        e.line("\t\tFlashMPIFirmwareVersion=\"%s\"",
               mpi_valid ? three_part(p.node.BIMpiFwVersion).c_str() : kNotApplicable);
        e.line("\t\tFlashDUVFirmwareVersion=\"%s\"",
               duv_valid ? three_part(p.node.BIDuvFwVersion).c_str() : kNotApplicable);
    }
}

void chip_lines_2(const Port &p, Element &e) {
    e.line("\t\tsupportedSpeed=\"%s\"", morix::supported_speed_bits_text(p.port().SupportedSpeed).c_str());
    if (p.chip > 14) {
        char model[128] = {};
        GetYDQModelName(p.pci.DeviceID, model, sizeof model);
        const char *revision = GetFCChipVersionMappingStr(p.pci.ChipType, static_cast<uint8_t>(p.chip));
        e.line("\t\tChipModelName=\"%s\"", bounded(model, sizeof model).c_str());
        // A null revision becomes an empty attribute, because a null pointer must not reach %s.
        e.line("\t\tChipRevision=\"%s\"", revision != nullptr ? revision : "");
    }
}

std::string pci_width(uint16_t link) {
    char text[32] = {};
    // Bits 4 to 9 of the link word hold the width, which the mask cuts out after the shift: 0x0083
    // gives 8. pci_speed takes the low four bits of the same word, here 3.
    GetPCIWidthString(static_cast<uint16_t>((link >> 4) & 0x3F), text, sizeof text);
    return bounded(text, sizeof text);
}

std::string pci_speed(uint16_t link) {
    char text[32] = {};
    GetPCISpeedString(static_cast<uint16_t>(link & 0xF), text, sizeof text);
    return bounded(text, sizeof text);
}

// Adapters that are not PCI Express get none of these lines. The capability word gives the maximum
// and the status word the negotiated value; both keep width and speed in the same bits, so one
// pair of helpers serves both.
void pcie_lines_2(const Port &p, Element &e) {
    if (isPCIExpressHBA(&p.device) == 0) return;
    e.line("\t\tPCIeMaxBusWidth=\"%s\"", pci_width(p.pci.PcieLinkCap).c_str());
    e.line("\t\tPCIeMaxBusSpeed=\"%s\"", pci_speed(p.pci.PcieLinkCap).c_str());
    e.line("\t\tPCIeNegotiatedWidth=\"%s\"", pci_width(p.pci.PcieLinkStat).c_str());
    e.line("\t\tPCIeNegotiatedSpeed=\"%s\"", pci_speed(p.pci.PcieLinkStat).c_str());
}

// Chips that report their temperature to this element: 21, 24, 25 and the
// Ferrow adapters of chip type 12.
bool reads_temperature(const Port &p) {
    // Chip 12 counts only together with isFerrowHBA; the other three pass on the chip number
    // alone. A chip added here also makes temperature_line_2 send it the query, while chips
    // outside the list get "N/A" without one.
    return p.chip == 21 || p.chip == 24 || p.chip == 25 || (p.chip == 12 && isFerrowHBA(&p.device) != 0);
}

void temperature_line_2(const Port &p, Element &e) {
    if (!reads_temperature(p)) {
        e.line("\t\tHBATemperature=\"%s\"", kNotApplicable);
        return;
    }
    AdapterTemperatureRecord record{};
    const uint32_t result = GetAdapterAsicBoardTemperature(&p.device, &record);
    if (result == TEMPERATURE_READ_OK)
        e.line("\t\tHBATemperature=\"%d.%d\"", record.IntTemp, record.FracTemp);
    else
        e.line("\t\tHBATemperature=\"%s\"", result_text(kTemperatureTexts, result, "Unknown"));
}

// ---- congestion lines (format 2) ------------------------------------------------

void congestion_unsupported_v2(Element &e) {
    e.attribute("CurrentState", kNotApplicable);
    e.attribute("CongestionSeverity", kNotApplicable);
    e.line("\t\tSecondsSinceLastEvent=\"%d\"", 0);
    e.attribute("FabricConnectionFlags", kNotApplicable);
}

// The seconds and the threshold are written as 0 rather than "N/A", so a reader can still take
// them as numbers.
void congestion_unsupported_older(Element &e) {
    e.attribute("LastEventNotification", kNotApplicable);
    e.line("\t\tSecondsSinceLastEvent=\"%d\"", 0);
    e.attribute("LinkIntegrityEventType", kNotApplicable);
    e.line("\t\tLinkIntegrityThreshold=\"%u\"", 0u);
    e.attribute("DeliveryReasonCode", kNotApplicable);
    e.attribute("CongestionEventType", kNotApplicable);
    e.attribute("CongestionEventPeriod", kNotApplicable);
    e.attribute("CongestionSeverity", kNotApplicable);
    e.attribute("FabricConnectionFlags", kNotApplicable);
}

void congestion_state_v2(const DEVICEPORTPROPERTY &port, uint8_t flags, Element &e) {
    e.attribute("CongestionCurrentState", morix::congestion_current_state_text(port.ScmCurrentState));
    e.attribute("CongestionSeverity", morix::congestion_severity_text(port.ScmCongestionSeverity));
    // With flags 0 the two event attributes read "Unknown" instead of yes or no; state, severity
    // and seconds are written either way.
    const bool known = flags != 0;
    e.attribute("LinkIntegrityEvents", known ? morix::congestion_yes_no_text(port.ScmLinkIntegrityEvents) : "Unknown");
    e.attribute("DeliveryNotificationEvents",
                known ? morix::congestion_yes_no_text(port.ScmDeliveryNotificationEvents) : "Unknown");
    e.line("\t\tSecondsSinceLastEvent=\"%d\"", static_cast<int>(port.ScmSecsSinceLastEvent));
}

// One LastEventNotification per known event bit, "Clear" when none is set;
// the writer joins them into one attribute.
void last_event_lines(uint16_t events, Element &e) {
    if (events == 0) {
        e.attribute("LastEventNotification", "Clear");
        return;
    }
    // Events with no bit among the low three write no LastEventNotification at all: 0 has already
    // given "Clear", 0x8 gives nothing, and 0x5 passes the test and goes on to the texts.
    constexpr uint16_t kKnownEvents = 0x7;
    if ((events & kKnownEvents) == 0) return;
    for (const char *text : morix::congestion_current_event_texts(events)) e.attribute("LastEventNotification", text);
}

void congestion_state_older(const DEVICEPORTPROPERTY &port, Element &e) {
    last_event_lines(port.ScmCurrentEvents, e);
    e.line("\t\tSecondsSinceLastEvent=\"%d\"", static_cast<int>(port.ScmSecsSinceLastEvent));
    e.attribute("LinkIntegrityEventType", morix::congestion_link_event_type_text(port.ScmLinkEventType));
    e.line("\t\tLinkIntegrityThreshold=\"%d\"", 0);
    e.attribute("DeliveryReasonCode", morix::congestion_delivery_reason_text(port.ScmDeliveryReason));
    e.attribute("CongestionEventType", morix::congestion_event_type_text(port.ScmCongestionEventType));
    e.line("\t\tCongestionEventPeriod=\"%u\"", port.ScmCongestionEventPeriod);
    e.attribute("CongestionSeverity", morix::congestion_severity_text(port.ScmCongestionSeverity));
}

void congestion_lines_2(const Port &p, Element &e) {
    // Worked out before the feature test because both outcomes need it: it picks the attribute set
    // for unsupported adapters as well as for supported ones. Any feature answer other than 1
    // counts as unsupported.
    const bool v2 = CoreIsDriverWithSanCongMgmtV2Support(&p.device) != 0;
    if (CheckFeatureSupport(&p.device, FEATURE_CONGESTION_MGMT) != 1) {
        if (v2)
            congestion_unsupported_v2(e);
        else
            congestion_unsupported_older(e);
        return;
    }
    // The flag query refreshes the port property the state lines read.
    const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(&p.device);
    if (v2)
        congestion_state_v2(p.port(), flags, e);
    else
        congestion_state_older(p.port(), e);
    // Read again: the line shows the driver's latest answer.
    e.attribute("FabricConnectionFlags",
                morix::congestion_fabric_connection_text(CoreGetSanCongMgmtFabricConnectionMode(&p.device)));
}

void lockdown_lines_2(const Port &p, Element &e) {
    for (uint8_t kind = 0; kind < 3; ++kind) {
        // Reset for each kind and read only on LOCKDOWN_OK, so one kind's answer cannot carry over
        // to the next. A failure on one kind does not stop the others.
        uint8_t enabled = 0;
        const uint32_t result = GetAdapterLockdownMode(&p.device, kind, &enabled);
        const char *text = result == LOCKDOWN_OK ? (enabled != 0 ? "Enabled" : "Disabled")
                                                 : result_text(kLockdownTexts, result, kNotApplicable);
        e.attribute(kLockdownNames[kind], text);
    }
}

// Besides the attribute order, the fabric names tie the steps together. They are held in a local
// copy because p.port() refers to the live record, so they could not be recovered from it once the
// later queries have run.
void general_info_2(SDMDevice &device) {
    const Port p(device);
    Element e;
    e.line("\t\t<GeneralInfo Instance=\"%d\"", static_cast<int>(device.DeviceNumber));
    host_identity_lines(p, e);
    identity_lines_2(p, e);
    names_and_port_id_lines(p, e);
    const FabricNames names = fabric_name_lines(p, e);
    serial_and_versions_lines(p, e);
    running_versions_lines_2(p, e);
    flash_versions_lines_2(p, e);
    pci_location_lines(p, e);
    chip_lines_2(p, e);
    e.line("\t\tTargetCount=\"%d\"", static_cast<int>(device.DeviceTargetList.Count));
    port_type_and_subsystem_lines(p, e);
    pcie_lines_2(p, e);
    temperature_line_2(p, e);
    congestion_lines_2(p, e);
    lockdown_lines_2(p, e);
    status_line(p, e);
    // The congestion flag query and the status query replaced the port
    // property with the driver's, which does not carry the names just
    // fetched: keep them.
    store_fabric_names(device, names);
    e.write();
}

// Both formats: the frame around the element of the format.
int general_info(SDMDevice *device, int withHeader, int withHBA, Format f) {
    // A null device is turned away before any output, so the caller gets the error code and no
    // half-written document.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const xml::Frame &frame = xml::frame_of(f);
    updateModelStrForSingleBIOSHBA(device);
    if (withHeader != 0) frame.main_header();
    // The null device makes this write the bare opening tag; the adapter's details go into the
    // GeneralInfo element itself.
    if (withHBA != 0) frame.hba_header_footer(nullptr, 1, 0);
    if (f == Format::second)
        general_info_2(*device);
    else
        general_info_1(*device);
    if (withHBA != 0) frame.hba_header_footer(nullptr, 0, 1);
    // Header is 0 because main_header has already run, and footer is 1 to close the root after
    // status 0. With withHeader 0 neither is written, and the caller must open and close the root.
    if (withHeader != 0) frame.status(0, nullptr, 0, 0, 1);
    return 0;
}

}  // namespace

extern "C" {

int XML_EmitHBAGenInfo(SDMDevice *device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // While bXmlOutPut2 is nonzero, Format::first is not reached from here, so the element and
        // the redirecting functions of the first frame agree on the format.
        if (bXmlOutPut2 != 0) return XML_2_EmitHBAGenInfo(device, withHeader, withHBA);
        return general_info(device, withHeader, withHBA, Format::first);
    });
}

// Writes format 2 whatever bXmlOutPut2 holds, so a caller can ask for it directly.
int XML_2_EmitHBAGenInfo(SDMDevice *device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return general_info(device, withHeader, withHBA, Format::second); });
}

}  // extern "C"
