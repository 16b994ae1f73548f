// The adapter views' commands: the adapter list, the general information
// of one or every port, the shorter adapter information, the FC-NVMe host
// identity and the small routines the command line asks for.
#include "adapterviews_internal.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "congestion_internal.h"
#include "morix/corefabric.h"
#include "morix/corestruc.h"
#include "flashversions_internal.h"
#include "morix/hbalockdown.h"
#include "morix/hbatemperature.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix/xml_geninfo.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_scsi.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::format_message;

const std::string kDashLine(80, '-');

// The text is passed as an argument and not as the format, so a percent sign in a model name or
// alias prints as it is.
void print_line(const std::string &text) { zefxPrint("%s\n", text.c_str()); }
// Labels are padded to 31 characters so that the colons line up. print_pci_locations repeats this
// width in its own format and has to change with it.
void print_label(const char *label, const std::string &value) { zefxPrint("%-31s: %s\n", label, value.c_str()); }

// An unavailable host name becomes an empty text, so the line is still printed.
std::string host_name() { return morix::host_name_text().value_or(""); }

// The code is optional for callers that need just the text. The query may refresh the record's
// port property, so read port fields after this call.
std::string status_text(SDMDevice &device, uint32_t *result = nullptr) {
    char text[ADAPTER_STATUS_TEXT_SIZE] = {};
    const uint32_t status = GetAdapterStatus(&device, text, sizeof text);
    if (result != nullptr) *result = status;
    return std::string(field_text(text));
}

// ---- adapter list -----------------------------------------------------------

void print_adapter_port(SDMDevice &device) {
    uint32_t status = 0;
    // Must run before the speed is read, because the status query refreshes the port property that
    // holds it.
    const std::string state = status_text(device, &status);
    // The speed is shown when the status code is 0; for any other status the column stays empty.
    const std::string speed = status == 0 ? morix::port_speed_text(device.DevicePortProperty.PortSpeed, false) : "";
    const auto wwpn = morix::colon_wwn(device.DevicePortProperty.WWN);
    // The interface type picks the line. A virtual port shows its virtual port id, an FCoE record
    // has neither WWPN nor state, and everything else shows the physical port number.
    if (isVirtualPortHBA(&device) != 0) {
        zefxPrint("  vPort %2d WWPN %s (HBA instance %2u) %s %s\n", static_cast<int>(GetVirtualPortID(&device)),
                  wwpn.data(), device.DeviceNumber, state.c_str(), speed.c_str());
    } else if (isFCOeHBA(&device) != 0) {
        zefxPrint("  FCoE Engine\n");
    } else {
        zefxPrint("  Port  %2d WWPN %s (HBA instance %2u) %s %s\n", GetPortIndex(&device), wwpn.data(),
                  device.DeviceNumber, state.c_str(), speed.c_str());
    }
}

// ---- general information ------------------------------------------------------

// Reads the node and port properties afresh; each replaces the record's only
// when its read succeeds.
void refresh_properties(SDMDevice &device) {
    // Read into a local first, so a failed call that wrote part of the structure can't damage the
    // record.
    DEVICENODEPROPERTY node{};
    const SDStatusCode node_status = SDGetHbaDeviceNodeProperty(device.DeviceHandle, &node);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintHBAGenInfos: SDGetHbaDeviceNodeProperty() return 0x%X (%s)", node_status,
                   SDGetErrorString(node_status));
    if (node_status == SD_ERR_NONE) device.DeviceNodeProperty = node;
    DEVICEPORTPROPERTY port{};
    const SDStatusCode port_status = SDGetHbaDevicePortProperty(device.DeviceHandle, 0, &port);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintHBAGenInfos: SDGetHbaDevicePortProperty() return 0x%X (%s)", port_status,
                   SDGetErrorString(port_status));
    if (port_status == SD_ERR_NONE) device.DevicePortProperty = port;
}

// Starts as zeros, so a query that writes nothing leaves a name of eight zero bytes. The sizes are
// those the memcpy calls in store_fabric_names use.
struct FabricNames {
    uint8_t principal[8] = {};
    uint8_t adjacent[8] = {};
};

FabricNames query_fabric_names(SDMDevice &device) {
    FabricNames names;
    CoreGetPrincipalFabricWWN(&device, names.principal, sizeof names.principal);
    CoreGetAdjacentFabricWWN(&device, names.adjacent, sizeof names.adjacent);
    return names;
}

// Kept apart from the query because it runs twice: refreshing the port property overwrites these
// two fields, and PrintHBAGenInfos then puts the same names back without asking the fabric again.
void store_fabric_names(SDMDevice &device, const FabricNames &names) {
    std::memcpy(device.DevicePortProperty.PrincipalFabricWWN, names.principal, sizeof names.principal);
    std::memcpy(device.DevicePortProperty.AdjacentFabricWWN, names.adjacent, sizeof names.adjacent);
}

morix::GeneralInfoFacts query_facts(SDMDevice &device) {
    morix::GeneralInfoFacts facts;
    facts.host_name = host_name();
    facts.description = morix::adapter_description_text(device);
    facts.adapter_alias = morix::alias_text(device, 0);
    facts.port_alias = morix::alias_text(device, 1);
    facts.serial_number = morix::adapter_serial_text(device);
    facts.ia64_host = isHostSystemType("ia64") != 0;
    facts.subsystem_display = TUVOPreferenceGetKeyValue("node.hba.subsystem.display.enable", 0) != 0;
    // Adapters without a temperature reading skip the query and keep the default values of the
    // facts structure.
    if (morix::temperature_is_read(device)) {
        AdapterTemperatureRecord record{};
        facts.temperature_result = static_cast<int>(GetAdapterAsicBoardTemperature(&device, &record));
        facts.temperature = record.IntTemp;
    }
    return facts;
}

// The queries whose lines follow the congestion block, asked after it.
void query_closing_facts(SDMDevice &device, morix::GeneralInfoFacts &facts) {
    // The kind is both the query's argument and the index of its result slot, so the order of the
    // three slots is fixed by the kind numbers.
    for (uint8_t kind = 0; kind < 3; ++kind) {
        // Reset for each kind, so a failed query can't inherit the flag of the one before.
        uint8_t enabled = 0;
        facts.lockdown_result[kind] = static_cast<int>(GetAdapterLockdownMode(&device, kind, &enabled));
        facts.lockdown_enabled[kind] = enabled;
    }
    // This may refresh the port property and with it drop the stored fabric names;
    // PrintHBAGenInfos restores them afterwards.
    facts.status = status_text(device);
}

// ---- one port by name or instance -------------------------------------------

// A message of the single-port commands: a whole XML status document in XML
// mode, else a console line.
void show_message(const std::string &message) { morix::xml::status_or_line(1, message); }

using TextDisplay = int (*)(SDMDevice *);
using XmlDisplay = int (*)(SDMDevice *, int, int);

// The shared end of the single-port commands. The lookup and its failure message are the caller's;
// this picks XML or console output, reports a nonzero result and hands it back.
int display_found(SDMDevice *device, const std::string &not_found, TextDisplay text, XmlDisplay xml) {
    if (device == nullptr) {
        show_message(not_found);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    int result = 0;
    if (bXmlOutPut != 0) {
        result = xml(device, 1, 1);
    } else {
        result = text(device);
        print_line(kDashLine);
    }
    if (result != 0)
        show_message(format_message("Unable to query adapter information (HBA %u)!", device->DeviceNumber));
    return result;
}

std::string not_found_by_wwpn(const uint8_t *wwpn) {
    // Stands in for a null WWPN, so the message can still be formatted, with zeros as the name.
    const uint8_t none[8] = {};
    return format_message("Adapter not found (WWPN=%s)!", morix::colon_wwn(wwpn != nullptr ? wwpn : none).data());
}

std::string not_found_by_instance(uint32_t instance) {
    return format_message("Unable to locate the specified HBA (Instance %u)!", instance);
}

// ---- adapter information ------------------------------------------------------

constexpr struct {
    int result;
    const char *text;
} kFwUpdateLockdownInfoTexts[] = {
    {221, "Unknown"},
    {222, "Unsupported Firmware"},
    {223, "Unsupported driver"},
};

// Result 0 means the query worked and the flag decides. Codes 221 to 223 have their own texts, and
// any other failure reads "N/A".
std::string fw_update_lockdown_info(const SDMDevice &device) {
    uint8_t enabled = 0;
    const int result = static_cast<int>(GetAdapterLockdownMode(&device, LOCKDOWN_KIND_FW_UPDATE, &enabled));
    if (result == 0) return enabled != 0 ? "Enabled" : "Disabled";
    for (const auto &row : kFwUpdateLockdownInfoTexts)
        if (row.result == result) return row.text;
    return "N/A";
}

// "080102" → "08.01.02": a dot after every second character while the
// text written so far is shorter than the input.
std::string dotted_pairs(std::string_view digits) {
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        text += digits[i];
        // The length test prevents a trailing dot. For "080102" the text is 2 and then 5
        // characters long at the pairs, both below 6, so dots follow; after the last pair it is 8
        // long and none is added.
        if (i % 2 == 1 && text.size() < digits.size()) text += '.';
    }
    return text;
}

void print_image_versions(SDMDevice &device) {
    // Chip types above 12 try the flash memo block first and fall back to the image version alone.
    // Types up to 12 read the version bytes from firmware and print no family version line.
    if (CoreGetYDQType(&device) > 12) {
        SFlashMemoBlock memo{};
        if (GetAdapterFlashMemoBlock(&device, &memo) == 0) {
            print_label("Flash Image Version", morix::version_or_na_text(memo.MbiVersion));
            print_label("Family Firmware Version", morix::version_or_na_text(memo.FamilyFwVersion));
            return;
        }
        char text[64] = {};
        // The fallback runs when the memo block can't be read. It knows no family firmware
        // version, hence the fixed "N/A" two lines on.
        const bool read = RetrieveMBIVersionFromAdapter(&device, text, sizeof text) == 0;
        print_label("Flash Image Version", read ? dotted_pairs(field_text(text)) : "N/A");
        print_label("Family Firmware Version", "N/A");
        return;
    }
    SCnaFlashImageVersions versions{};
    const bool read = getMBImageVersionInFirmwareFromAdapter(&device, &versions) == 0;
    const uint8_t *v = versions.MbiVersion.Existing;
    // The first byte is printed plainly and the other two are padded to two digits, so 1, 5, 12
    // becomes "1.05.12".
    print_label("Flash Image Version", read ? format_message("%d.%02d.%02d", v[0], v[1], v[2]) : "N/A");
}

// Prints one line for each port on the same adapter, recognised by an equal serial number in the
// device list, and not just for the port passed in.
void print_pci_locations(const SDMDevice &device) {
    const std::string serial = morix::adapter_serial_text(device);
    for (SDMDevice *port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
        // Virtual ports are left out, so just the records of physical functions give a location
        // line.
        if (isVirtualPortHBA(port) != 0) continue;
        if (morix::adapter_serial_text(*port) != serial) continue;
        const CHIPPROPERTY &pci = port->DeviceChipProperty;
        // The slot byte packs two numbers: the upper five bits are the device and the lower three
        // the function. A value of 0x0A gives device 1, function 2.
        zefxPrint("%-31s: PCI bus %d device %d function %d\n", "PCI Location", pci.PciBusNumber,
                  (pci.PciSlotNumber >> 3) & 0x1F, pci.PciSlotNumber & 0x7);
    }
}

// ---- reboot check -------------------------------------------------------------

// Letter case ignored; an empty text equals nothing.
bool equal_ignoring_case(const std::string &a, const std::string &b) { return striscmp(a.c_str(), b.c_str()) == 0; }

// The row counts if either its name or its alias matches, in any letter case.
bool is_execution_throttle(const UserNVRamEntry &row) {
    return equal_ignoring_case(std::string(field_text(row.Name)), "ExecutionThrottle") ||
           equal_ignoring_case(std::string(field_text(row.Alias)), "ET");
}

}  // namespace

extern "C" {

int DisplayBrenikDevices(void) {
    // The list has no XML form here; in XML mode the call prints nothing and reports success.
    if (bXmlOutPut != 0) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        SDMDeviceList *list = GetMyDeviceList();
        if (list->Count == 0 || list->Head == nullptr) {
            print_line(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Starts empty, and an empty text equals nothing, so the first device prints its heading.
        // Records without a serial number each get a heading for the same reason.
        std::string previous_serial;
        uint32_t further_ports = 0;
        for (SDMDevice *device = list->Head; device != nullptr; device = device->Next) {
            const std::string model = morix::view_model_text(*device);
            const std::string serial = morix::adapter_serial_text(*device);
            // Compares with the previous record only, so ports of one adapter are grouped when
            // they stand next to each other in the list.
            if (equal_ignoring_case(serial, previous_serial))
                ++further_ports;
            else
                zefxPrint("HBA Model %s (SN %s):\n", model.c_str(), serial.c_str());
            print_adapter_port(*device);
            previous_serial = serial;
        }
        print_line(kDashLine);
        // Every port after the first of its adapter is subtracted: four records on two dual-port
        // adapters give 4 - 2 = 2.
        zefxPrint("Total Brenik HBA(s) : %u\n", list->Count - further_ports);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total adapter with dual port : %d", static_cast<int>(further_ports));
        return 0;
    });
}

int DisplayNVMeHostInfo(SDMDevice *device, uint32_t mask) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        NVMEHOSTINFO host{};
        const SDStatusCode status = SDGetNVMeHostInfo(device->DeviceHandle, 0, &host);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayNVMeHostInfo: SDGetNVMeHostInfo() return 0x%X (%s)", status,
                       SDGetErrorString(status));
        const bool read = status == SD_ERR_NONE;
        // A failed query may have written part of the record: show zeros.
        if (!read) host = NVMEHOSTINFO{};
        // Each mask bit selects one line. With neither bit set nothing is printed, but the query
        // still runs and decides the return value.
        if ((mask & NVME_HOST_INFO_NQN) != 0)
            zefxPrint("Host NQN       : %s\n", read ? morix::host_nqn_text(host).c_str() : "N/A");
        if ((mask & NVME_HOST_INFO_ID) != 0) zefxPrint("Host ID        : %s\n", morix::host_id_text(host).c_str());
        return read ? 0 : MORIX_TOOL_ADAPTER_NOT_FOUND;
    });
}

int PrintHBAGenInfos(SDMDevice *device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Must come first: it replaces the whole port and node properties, which would wipe out
        // the fabric names and the corrected model text set below.
        refresh_properties(*device);
        const FabricNames fabric = query_fabric_names(*device);
        store_fabric_names(*device, fabric);
        updateModelStrForSingleBIOSHBA(device);
        morix::GeneralInfoFacts facts = query_facts(*device);
        for (const std::string &text : morix::general_info_lines(*device, facts).before_congestion) print_line(text);
        // Printed between the two halves of the general information, so the lines built before it
        // must already be out.
        DisplayAdapterSCMInfo(device, 0);
        query_closing_facts(*device, facts);
        for (const std::string &text : morix::general_info_closing_lines(facts)) print_line(text);
        // The congestion block and the status query refresh the port property;
        // keep the fabric names in the record as the display showed them.
        store_fabric_names(*device, fabric);
        return 0;
    });
}

int DisplayAllHBAGeneralInfo(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const bool xml = bXmlOutPut != 0;
        if (xml) XML_EmitMainHeader();
        // This value is returned when the list is empty or holds FCoE records alone, since the
        // loop then sets no other result.
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Remembers a failure on any adapter, because result is overwritten in the next round. It
        // selects the closing XML status.
        bool failed = false;
        for (SDMDevice *device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            if (isFCOeHBA(device) != 0) continue;
            result = xml ? XML_EmitHBAGenInfo(device, 0, 1) : PrintHBAGenInfos(device);
            if (result != 0) {
                const std::string message =
                    format_message("Unable to query adapter information (HBA %u)!", device->DeviceNumber);
                if (xml)
                    XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
                else
                    print_line(message);
                failed = true;
            }
            // In menu mode the display waits after each adapter, also after a failed one, so the
            // user can read it before the next.
            if (bMenu != 0) {
                zefxDiagnosticsPrint("\n\t\tPress <Enter> to continue: ");
                ZEFX_GetEnterKeystroke();
            }
        }
        if (!xml)
            print_line(kDashLine);
        else if (failed)
            XML_EmitStatusMessage(1, "Warning: Command completed with errors", 0, 0, 1);
        else
            XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return result;
    });
}

int DisplayHBAGeneralInfoByDevWWPN(const uint8_t *portName) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // A null name is not searched for; it goes to display_found as a missing device and
        // produces the not-found message.
        SDMDevice *device = portName != nullptr ? FindDeviceInDeviceListByDeviceWWPN(portName) : nullptr;
        return display_found(device, not_found_by_wwpn(portName), PrintHBAGenInfos, XML_EmitHBAGenInfo);
    });
}

int DisplayHBAGeneralInfoByDevNum(uint32_t instance) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return display_found(FindDeviceInDeviceListByDeviceNumber(instance), not_found_by_instance(instance),
                             PrintHBAGenInfos, XML_EmitHBAGenInfo);
    });
}

int PrintHBAInformation(SDMDevice *device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const DEVICENODEPROPERTY &node = device->DeviceNodeProperty;
        const CoreYdqType chip = CoreGetYDQType(device);
        print_line(kDashLine);
        print_label("Host Name", host_name());
        print_pci_locations(*device);
        print_label("HBA Model", std::string(field_text(node.Model)));
        print_label("Device YDQ ID", format_message("YDQ%04x", device->DeviceChipProperty.DeviceID));
        if (chip > 14)
            print_label("Chip Revision", GetFCChipVersionMappingStr(device->DeviceChipProperty.ChipType, chip));
        print_label("HBA Description", morix::adapter_description_text(*device));
        print_label("HBA Alias", morix::alias_text(*device, 0));
        print_label("Serial Number", morix::adapter_serial_text(*device));
        print_label("Driver Version", morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion));
        // The query's result is not checked, so zeroing the structure makes sure a failed read
        // prints from defined bytes.
        SFlashComponentsVersion components{};
        GetAdapterFlashComponentsVersion(device, &components);
        PrintAdapterFlashComponentsVersion(device, &components);
        print_image_versions(*device);
        print_label("Firmware Update Lockdown", fw_update_lockdown_info(*device));
        return 0;
    });
}

// Uses the same lookup and message as DisplayHBAGeneralInfoByDevNum but shows the shorter adapter
// information.
int DisplayHBAGeneralInformation(uint32_t instance) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return display_found(FindDeviceInDeviceListByDeviceNumber(instance), not_found_by_instance(instance),
                             PrintHBAInformation, XML_EmitHBAInformation);
    });
}

// Has no detection to do and reports -1 to every caller, as does the single-adapter form below,
// which ignores its argument.
int DetectMiniPortDriverType(void) { return -1; }

int DetectMiniPortDriverTypeForSingleAdapter(const SDMDevice * /*device*/) { return -1; }

int isFlashFixedLinuxVersion(const char *text) {
    if (text == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Works on a copy: the caller's text may be constant.
        const std::string copy(text);
        const std::size_t dot = copy.find('.');
        // strtol stops at the first character that isn't a digit, so a text that starts with no
        // number counts as major 0 and the answer is 0.
        const long major = std::strtol(copy.c_str(), nullptr, 10);
        const long minor = dot == std::string::npos ? 0 : std::strtol(copy.c_str() + dot + 1, nullptr, 10);
        // The parts are compared as whole numbers and not as a decimal: "6.10" gives 1 because 10
        // is at least 3, while "6.2" and "6" give 0 and "7" gives 1.
        return major > 6 || (major == 6 && minor >= 3) ? 1 : 0;
    });
}

// The table argument is ignored and the rows come from the global User_NVRam_Entry; the count says
// how many of them to look at.
int CheckForRebootMsg(const UserNVRamEntry * /*table*/, int16_t count) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckForRebootMsg: Enter....\n");
        // Keeps the index inside the global table: a negative count checks no rows and a too large
        // one stops at the table's end.
        const int rows = std::clamp<int>(count, 0, USER_NVRAM_ENTRY_COUNT);
        int reboot = 0;
        for (int i = 0; i < rows; ++i) {
            const UserNVRamEntry &row = User_NVRam_Entry[i];
            // A row asks for a reboot when it has a value and is not the execution throttle.
            // Changing the throttle alone therefore returns 0.
            if (row.Value != USER_NVRAM_NOT_SET && !is_execution_throttle(row)) reboot = 1;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckForRebootMsg: returns %d....\n", reboot);
        return reboot;
    });
}

}  // extern "C"
