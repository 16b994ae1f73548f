// The host's SAN topology view: the fabric scan's per-adapter topology lists
// merged into one host element list, the switch list, the local list of
// switch and device name pairs, the console and XML displays of one element
// and the topology command.
#include "morix/topology.h"

#include "adapterviews_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "targetmatch.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "morix/adapterlist.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/supportedversion.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

extern "C" {
// The lists in this group differ in what they own. Entries here are shallow copies made by
// copy_of, so freeing this list releases the elements only; ports and management addresses stay
// with the scan's element, which must outlive any display of the copy.
TopoElement* g_ptrIEList = nullptr;
// Holds the same kind of shallow copies as the host element list, but only element types 1 to 3
// and one entry per name.
TopoElement* g_ptrIESwitchList = nullptr;
// Entries hold their own copies of both names and point at no scan data, so this list does not
// depend on how long a scan's result lives.
LocalInterConnectEntry* g_interConnectElementList = nullptr;
// CleanupTopology releases this list in depth, down to the attached ports, then sets the pointer
// to null so that a repeated call finds nothing to free.
TopoList* g_ptrTopologyList = nullptr;
}

namespace {

using morix::colon_wwn;
using morix::inventory::kWwnSize;
using morix::inventory::same_wwn;
using morix::inventory::format_message;
using morix::xml::field_text;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

constexpr uint8_t kHbaElement = TOPO_HOST_ADAPTER_TYPE;
// Same constant as kHbaElement but read from another field: this one is compared with an attached
// port's deviceType, the other with an element's type.
constexpr uint8_t kUnansweredPort = TOPO_HOST_ADAPTER_TYPE;  // attached port of no known kind
constexpr uint8_t kTapeDevice = 1;
// Matches the 0x84 row of kSwitchPortTypes; unknown_port_kind uses it to recognise a link between
// switches.
constexpr uint8_t kEPort = 0x84;

// ---- code tables ------------------------------------------------------------

struct CodeText {
    uint32_t code;
    const char* text;
};

// The rows refer to arrays that live as long as the program, so a table can be passed by reference
// and the returned text kept without copying.
struct CodeTable {
    std::span<const CodeText> rows;
    const char* otherwise;  // null: not shown
};

// Linear search that returns the first row with the code, else the table's fallback. The result
// can be null only for a table whose fallback is null, here kElementTypes; test it before passing
// it to a %s format.
const char* text_of(const CodeTable& table, uint32_t code) {
    const auto row = std::ranges::find(table.rows, code, &CodeText::code);
    return row != table.rows.end() ? row->text : table.otherwise;
}

constexpr CodeText kElementTypeRows[] = {{1, "Switch"}, {2, "Hub"}, {3, "Bridge"}, {kHbaElement, "HBA"}};
// The null fallback is what makes the displays skip an element whose type has no row. A text here
// instead would send such elements to the switch display, since that branch takes everything that
// is not an HBA.
constexpr CodeTable kElementTypes{kElementTypeRows, nullptr};

constexpr CodeText kBeaconRows[] = {{0, "Off"}, {1, "On"}, {100, "Unsupported"}};
constexpr CodeTable kBeaconStates{kBeaconRows, "Unknown"};

// Ports of switches, hubs and bridges: the fabric configuration server's
// codes.
constexpr CodeText kSwitchPortStateRows[] = {
    {0, "Unknown"}, {1, "Online"}, {2, "Offline"}, {3, "Testing"}, {4, "Fault"}};
// Codes from 5 up have no row, so a portState of 5 prints this fallback.
constexpr CodeTable kSwitchPortStates{kSwitchPortStateRows, "Vendor specific/Reserved state"};

constexpr CodeText kSwitchPortTypeRows[] = {{0, "Unknown"},   {1, "N_Port"},    {2, "NL_Port"},
                                            {3, "F_NL Port"}, {0x7F, "NX_Port"}, {0x81, "F_Port"},
                                            {0x82, "FL_Port"}, {0x84, "E_Port"}, {0x85, "B_Port"}};
// The codes are not contiguous: 3 prints F_NL Port, while 4 has no row and prints the fallback.
constexpr CodeTable kSwitchPortTypes{kSwitchPortTypeRows, "Vendor Specific/Reserved Port Type."};

constexpr CodeText kTxPortTypeRows[] = {{1, "Unknown"},
                                        {2, "Long wave laser - LL (1550nm)"},
                                        {3, "Short wave laser - SN (850nm)"},
                                        {4, "Long wave laser Cost reduced - LC (1310nm)"},
                                        {5, "Electrical - EL"}};
// Rows start at 1, so a txType of 0 prints the reserved text, not Unknown.
constexpr CodeTable kTxPortTypes{kTxPortTypeRows, "Reserved TX Port Type"};

constexpr CodeText kModuleTypeRows[] = {{1, "Unknown"},
                                        {2, "Other"},
                                        {3, "GBIC"},
                                        {4, "Embedded"},
                                        {5, "GLM"},
                                        {6, "GBIC with serial number"},
                                        {7, "GBIC without serial number"},
                                        {8, "SFP"},
                                        {9, "SFP without serial number"}};
// As with the TX types, 0 has no row and prints the reserved text.
constexpr CodeTable kModuleTypes{kModuleTypeRows, "Reserved Module Type"};

// The HBA element's port: the SNIA HBA API's codes.
constexpr CodeText kHbaPortTypeRows[] = {{1, "Unknown"}, {2, "Other"},   {3, "Not Present"}, {5, "N_Port"},
                                         {6, "NL_Port"}, {7, "FL_Port"}, {8, "F_Port"},      {9, "E_Port"},
                                         {10, "G_Port"}, {20, "L_Port"}, {21, "PTP"}};
// Not interchangeable with kSwitchPortTypes: code 1 is N_Port there but Unknown here, where N_Port
// is 5. Code 4 has no row and also prints Unknown.
constexpr CodeTable kHbaPortTypes{kHbaPortTypeRows, "Unknown"};

constexpr CodeText kHbaPortStateRows[] = {{1, "Unknown"},     {2, "Online"},   {3, "Offline"}, {4, "ByPassed"},
                                          {5, "Diagnostics"}, {6, "LinkDown"}, {7, "Error"},   {8, "Loopback"}};
// The numbering differs from the switch port states as well: 2 means Online here and Offline
// there, so each display must use its own table.
constexpr CodeTable kHbaPortStates{kHbaPortStateRows, "Unknown"};

// ---- records ----------------------------------------------------------------

bool is_switch_kind(uint8_t type) { return type >= 1 && type <= 3; }

// Names with 0x00 0xE0 in bytes 2 and 3 are taken for adapter ports.
bool adapter_port_name(const uint8_t* name) { return name[2] == 0x00 && name[3] == 0xE0; }

// Returns an owned string, so the text can be kept or handed to a format call without regard to
// the lifetime of colon_wwn's result.
std::string wwn_text(const uint8_t* wwn) { return colon_wwn(wwn).data(); }

// No constructor runs, so this suits only plain records for which all zero bytes are a valid
// state. Callers check for null and release the memory with CoreFree.
template <class T>
T* zalloc() {
    return static_cast<T*>(CoreZMalloc(sizeof(T)));
}

// The item's next must already be null, because whatever it points to becomes part of the list.
// Each call walks the whole list, and order of insertion is kept.
template <class T>
void append(T*& head, T* item) {
    // Starting at the address of the head makes an empty list no special case: the loop does not
    // run and the item is stored in the head itself.
    T** tail = &head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = item;
}

// A copy of every field; the ports and addresses stay the element's.
TopoElement* copy_of(const TopoElement& element) {
    auto* copy = zalloc<TopoElement>();
    if (copy == nullptr) return nullptr;
    *copy = element;
    // The assignment above also copied the link into the scan's list. Left in place, append would
    // hang the rest of that list behind the copy, and free_copies would later free elements that
    // belong to the scan.
    copy->next = nullptr;
    return copy;
}

// Passes elements as const in slot order, then list order. That order decides which of two
// elements with the same name a caller that skips duplicates will keep.
template <class Visit>
void for_each_viewed_element(Visit visit) {
    for (std::size_t slot = 0; slot < TOPOLOGY_VIEW_SLOTS; ++slot) {
        const TopoList* list = g_topoArray[slot];
        if (list == nullptr) continue;
        for (const TopoElement* element = list->first; element != nullptr; element = element->next) visit(*element);
    }
}

// The head is taken by reference and moved on after each release, so the global list pointer ends
// as null and a second call does nothing. Ports and addresses are left alone because they still
// belong to the scan's elements.
void free_copies(TopoElement*& head, const char* caller) {
    while (head != nullptr) {
        // Read before CoreFree, since the link lies in the memory being released.
        TopoElement* next = head->next;
        TUVOLogMessage(kDebug, "%s: %s...", caller, wwn_text(head->name).c_str());
        CoreFree(head);
        head = next;
    }
}

// The text of a management address, within its length and field.
std::string_view address_text(const TopoMgmtAddress& address) {
    // The recorded length is capped at the size of the field, so a length larger than the array
    // cannot make the read run past it.
    return field_text(address.address, std::min<std::size_t>(address.length, sizeof address.address));
}

// The element's IP address text: GetSwitchIP's, empty without address.
std::string switch_ip(const TopoElement& element) {
    char ip[TOPOLOGY_SWITCH_IP_SIZE] = {};
    // GetSwitchIP returns 1 when the element has no management address; the caller then gets an
    // empty string rather than an error.
    if (GetSwitchIP(&element, ip) != 0) return {};
    return std::string(field_text(ip));
}

// ---- what the displays read -------------------------------------------------

// The adapter values of a port found in the device database.
struct AdapterDetails {
    std::string node_name;
    std::string vendor;
    std::string model;
    std::string serial;
    std::string adapter_alias;  // empty: none
    std::string port_alias;
    std::string driver;
    std::string firmware;
    std::string host;
    // Shown as the total number of devices, taken from GetDiscTargetCount when the details are
    // collected and not updated afterwards.
    uint32_t devices = 0;
};

// Gathers everything the console and XML displays show of a database adapter, so both formats take
// the same values from one place. The port's own WWN is not included; callers print it from the
// attached port or from the device.
AdapterDetails details_of(const SDMDevice& device) {
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    AdapterDetails d;
    d.node_name = wwn_text(node.WWN);
    d.vendor = field_text(node.Manufacturer);
    d.model = morix::view_model_text(device);
    // Zeroed first, so the serial number reads as empty text if GetAdapterSerialNo leaves the
    // buffer untouched.
    char serial[64] = {};
    GetAdapterSerialNo(&device, serial);
    d.serial = field_text(serial);
    // The index selects the alias: 0 is the adapter's, 1 on the next line is the port's.
    d.adapter_alias = morix::alias_text(device, 0);
    d.port_alias = morix::alias_text(device, 1);
    d.driver = morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion);
    d.firmware = morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion);
    // This is the name of the machine the tool runs on, which fits because details are only built
    // for adapters in this host's own device database.
    d.host = field_text(OSSGetHostName(), MORIX_HOST_TEXT_SIZE);
    d.devices = GetDiscTargetCount(&device);
    return d;
}

// The local adapter port an attached port names, which then carries that
// adapter's node name in its record.
const SDMDevice* local_adapter(TopoAttachedPort& attached) {
    const SDMDevice* device = FindSDMAPIAdapterByWWPN(attached.portName);
    // The write goes into the scan's record, because element copies share their attached ports. It
    // is also why the attached port is passed without const through both display paths. On a
    // failed lookup the record stays as it was.
    if (device != nullptr) std::memcpy(attached.nodeName, device->DeviceNodeProperty.WWN, kWwnSize);
    return device;
}

// The identification texts of an attached target or tape: the discovered
// target's INQUIRY texts and unit serial number, else the scan's own.
struct Identity {
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
};

// Looks the target up by node and port name together. The two sources are not mixed: once a target
// is found, all four texts come from it, even those that are empty.
Identity identity_of(const TopoAttachedPort& attached) {
    if (const SDMTarget* target = FindTarget(attached.nodeName, attached.portName)) {
        // The stored length is limited to the array size before it bounds the serial number text.
        const std::size_t serial = std::min<std::size_t>(target->TargetSerialNumberLength,
                                                         sizeof target->TargetSerialNumber);
        return {std::string(field_text(target->TargetVendorId)), std::string(field_text(target->TargetProductId)),
                std::string(field_text(target->TargetRevision)),
                std::string(field_text(target->TargetSerialNumber, serial))};
    }
    return {std::string(field_text(attached.vendorId)), std::string(field_text(attached.productId)),
            std::string(field_text(attached.productRevision)), std::string(field_text(attached.serialNumber))};
}

// What an attached port of device type 99 on a switch port that no local
// adapter port answers to is taken for.
const char* unknown_port_kind(const TopoPort& port, const TopoAttachedPort& attached) {
    // Tested before the name, so a port attached to an E_Port is an ISL even if its name has the
    // adapter pattern.
    if (port.portType == kEPort) return "ISL";
    // For example, a name starting 10:00:00:E0 has 0x00 and 0xE0 in bytes 2 and 3 and counts as an
    // initiator; one starting 50:06:01:60 has 0x01 in byte 2 and counts as a target.
    return adapter_port_name(attached.portName) ? "Initiator" : "Target";
}

// ---- console display --------------------------------------------------------

void print_line(const std::string& line) { zefxPrint("%s\n", line.c_str()); }

// A line with a label and a value of any length (the alias lines).
void print_labelled(std::string_view label, std::string_view value) {
    std::string line(label);
    line += value;
    print_line(line);
}

// The indent is applied to the two rules only; an indented title must bring its own leading
// spaces, as the attached port title does.
void print_banner(std::size_t width, const char* title, const char* indent = "") {
    const std::string rule = std::string(indent) + std::string(width, '=');
    print_line(rule);
    print_line(title);
    print_line(rule);
}

void print_element_banner() { print_banner(33, "= InterConnect Element          ="); }

void print_target_lines(const TopoAttachedPort& attached) {
    const Identity id = identity_of(attached);
    print_line(format_message("\tNode Name              : %s", wwn_text(attached.nodeName).c_str()));
    print_line(format_message("\tPort Name              : %s", wwn_text(attached.portName).c_str()));
    print_line(format_message("\tVendor Id              : %s", id.vendor.c_str()));
    print_line(format_message("\tProduct Id             : %s", id.product.c_str()));
    print_line(format_message("\tProduct Revision       : %s", id.revision.c_str()));
    // The extra newline, on top of the one print_line adds, leaves a blank line after each target
    // block.
    print_line(format_message("\tProduct Serial Number  : %s\n", id.serial.c_str()));
}

// Needs an adapter from the local database: everything but the port name comes from the details. A
// port without a database entry goes to print_unknown_port.
void print_initiator_lines(const TopoAttachedPort& attached, const AdapterDetails& d) {
    print_line(format_message("\tNode Name              : %s", d.node_name.c_str()));
    print_line(format_message("\tPort Name              : %s", wwn_text(attached.portName).c_str()));
    print_line(format_message("\tVendor Id              : %s", d.vendor.c_str()));
    print_line(format_message("\tHBA Model              : %s", d.model.c_str()));
    print_line(format_message("\tHBA Serial Number      : %s", d.serial.c_str()));
    print_labelled("\tHBA Alias              : ", d.adapter_alias);
    print_labelled("\tPort Alias             : ", d.port_alias);
    print_line(format_message("\tDriver Version         : %s", d.driver.c_str()));
    print_line(format_message("\tFirmware Version       : %s", d.firmware.c_str()));
    print_line(format_message("\tTotal Number of Devices: %u", d.devices));
    print_line(format_message("\tHost                   : %s", d.host.c_str()));
}

void print_kind(const char* kind) { print_line(format_message("\tTarget/Initiator       : %s", kind)); }

void print_unknown_port(const TopoAttachedPort& attached, const char* host) {
    print_line(format_message("\tPort Name              : %s", wwn_text(attached.portName).c_str()));
    print_line(format_message("\tHost                   : %s", host));
}

// Picks the block by device type. Tape is 1, the unanswered type depends on whether the owner is
// an HBA or a switch port, and any other value is shown as a target. xml_attached_port makes the
// same choices, so a new device type has to be added in both.
void print_attached_port(const TopoPort& port, TopoAttachedPort& attached, bool hba_element) {
    if (attached.deviceType == kTapeDevice) {
        print_kind("Tape");
        print_target_lines(attached);
    } else if (attached.deviceType == kUnansweredPort && hba_element) {
        // Behind an HBA element, an unanswered port is called an initiator before the lookup; the
        // lookup only decides between full adapter details and the external host lines.
        print_kind("Initiator");
        if (const SDMDevice* device = local_adapter(attached))
            print_initiator_lines(attached, details_of(*device));
        else
            print_unknown_port(attached, "External Host");
    } else if (attached.deviceType == kUnansweredPort) {
        if (const SDMDevice* device = local_adapter(attached)) {
            print_kind("Initiator");
            print_initiator_lines(attached, details_of(*device));
        } else {
            // On a switch port without a matching local adapter the kind is a guess from the port
            // type and the name, and only port name and host lines follow.
            print_kind(unknown_port_kind(port, attached));
            print_unknown_port(attached, "Data Unvailable");
        }
    } else {
        print_kind("Target");
        print_target_lines(attached);
    }
}

void print_attached_ports(const TopoPort& port, bool hba_element) {
    // Returns before the banner, so a port with nothing attached prints no empty heading.
    if (port.attached == nullptr) return;
    print_banner(24, "  =  Attached Port       =", "  ");
    for (TopoAttachedPort* attached = port.attached; attached != nullptr; attached = attached->next)
        print_attached_port(port, *attached, hba_element);
}

// Used for switches, hubs and bridges alike; only the type text tells them apart. The caller
// passes it already checked for null.
void print_switch(const TopoElement& element, const char* type) {
    print_element_banner();
    print_line(format_message("Type                     : %s", type));
    print_line(format_message("World Wide Name          : %s", wwn_text(element.name).c_str()));
    // The same value in decimal and hexadecimal: domain 10 prints as 10 (0xa).
    print_line(format_message("Domain ID                : %d (0x%x)", element.domainId, element.domainId));
    print_line(format_message("Management ID            : %d", 0));
    // The line is left out altogether when there is no address, rather than printed with an empty
    // value.
    if (element.mgmtAddresses != nullptr)
        print_line(format_message("IP Address               : %s", switch_ip(element).c_str()));
    print_line(format_message("Beacon Status            : %s", text_of(kBeaconStates, element.beaconState)));
    print_banner(29, "= Port Information        =");
    for (const TopoPort* port = element.ports; port != nullptr; port = port->next) {
        const std::string rule(29, '=');
        print_line(rule);
        print_line(format_message("Physical Port Number     : %u", port->physicalPortNumber));
        print_line(rule);
        print_line(format_message("  Port Name              : %s", wwn_text(port->portName).c_str()));
        print_line(format_message("  Port state             : %s", text_of(kSwitchPortStates, port->portState)));
        print_line(format_message("  Port Type              : %s", text_of(kSwitchPortTypes, port->portType)));
        print_line(format_message("  TX Port Type           : %s", text_of(kTxPortTypes, port->txType)));
        print_line(format_message("  Port Module Type       : %s", text_of(kModuleTypes, port->moduleType)));
        print_attached_ports(*port, false);
    }
}

// Prints the port name held in the database record, unlike the initiator block, which prints the
// one in the scan's record. The lookup that led here matched the two.
void print_hba_adapter(const SDMDevice& device) {
    const AdapterDetails d = details_of(device);
    print_line(format_message("World Wide Node Name     : %s", d.node_name.c_str()));
    print_line(format_message("World Wide Port Name     : %s", wwn_text(device.DevicePortProperty.WWN).c_str()));
    print_line(format_message("Vendor Id                : %s", d.vendor.c_str()));
    print_line(format_message("HBA Model                : %s", d.model.c_str()));
    print_line(format_message("HBA Serial Number        : %s", d.serial.c_str()));
    print_labelled("HBA Alias                : ", d.adapter_alias);
    print_labelled("Port Alias               : ", d.port_alias);
    print_line(format_message("Driver Version           : %s", d.driver.c_str()));
    print_line(format_message("Firmware Version         : %s", d.firmware.c_str()));
    print_line(format_message("Total Number of Devices  : %u", d.devices));
    print_line(format_message("Host                     : %s", d.host.c_str()));
}

// The banner and type appear once, but the remaining lines repeat for each port because the
// adapter is looked up by port name. An element without ports therefore shows only the banner and
// type.
void print_hba(const TopoElement& element) {
    print_element_banner();
    print_line("Type                     : HBA");
    for (const TopoPort* port = element.ports; port != nullptr; port = port->next) {
        if (const SDMDevice* device = FindSDMAPIAdapterByWWPN(port->portName)) {
            print_hba_adapter(*device);
        } else {
            print_line(format_message("World Wide Node Name     : %s", wwn_text(port->nodeName).c_str()));
            print_line(format_message("World Wide Port Name     : %s", wwn_text(port->portName).c_str()));
            // Made into a string first because the %s format needs terminated text, which a view
            // does not promise.
            const std::string serial(field_text(element.serialNumber));
            print_line(format_message("Serial Number            : %s", serial.c_str()));
        }
        // This is the element's total, so an element with two ports can print the same number
        // twice.
        print_line(format_message("Number of Port           : %u", element.portCount));
        print_line(format_message("Beacon status            : %s", text_of(kBeaconStates, element.beaconState)));
        print_line(format_message("Port Type                : %s", text_of(kHbaPortTypes, port->portType)));
        print_line(format_message("Port State               : %s", text_of(kHbaPortStates, port->portState)));
        print_attached_ports(*port, true);
    }
}

// ---- XML display ------------------------------------------------------------

using morix::xml::line;

// Continues a start tag that xml_attached_port has opened with the node name, and closes it with
// the last attribute. Nothing may be added to that tag after this call.
void xml_identity(const TopoAttachedPort& attached) {
    const Identity id = identity_of(attached);
    line("\tPortName=\"%s\"", wwn_text(attached.portName).c_str());
    line("\tVendorId=\"%s\"", id.vendor.c_str());
    line("\tProductId=\"%s\"", id.product.c_str());
    line("\tProductRevision=\"%s\"", id.revision.c_str());
    line("\tProductSerialNumber=\"%s\"/>", id.serial.c_str());
}

void xml_aliases(const AdapterDetails& d) {
    // An adapter without an alias gets a single space as its value, while the port alias below is
    // written as it is, even when empty.
    if (d.adapter_alias.empty())
        line("\tAlias=\" \"");
    else
        line("\tAlias=\"%s\"", d.adapter_alias.c_str());
    line("\tPortAlias=\"%s\"", d.port_alias.c_str());
}

// The adapter attributes from the vendor to the firmware version, the same
// for an initiator and an HBA element found in the device database.
void xml_adapter_values(const AdapterDetails& d) {
    // Writes attributes only, without opening or closing a tag; the caller must have a start tag
    // open and must finish it.
    line("\tVendorId=\"%s\"", d.vendor.c_str());
    line("\tModel=\"%s\"", d.model.c_str());
    line("\tSerialNumber=\"%s\"", d.serial.c_str());
    xml_aliases(d);
    line("\tDriverVersion=\"%s\"", d.driver.c_str());
    line("\tFirmwareVersion=\"%s\"", d.firmware.c_str());
}

// The initiator attributes up to the firmware version.
void xml_initiator(const TopoAttachedPort& attached, const AdapterDetails& d) {
    // The HBA tag opened here is still open on return. Both callers finish it with a Host
    // attribute that ends in the closing slash and bracket.
    line("\t<HBA NodeName=\"%s\"", d.node_name.c_str());
    line("\tPortName=\"%s\"", wwn_text(attached.portName).c_str());
    xml_adapter_values(d);
}

// The unanswered types are handled first and return early, which leaves targets and tapes to share
// the code at the end.
void xml_attached_port(const TopoPort& port, TopoAttachedPort& attached, bool hba_element) {
    if (attached.deviceType == kUnansweredPort && hba_element) {
        line("\t<AttachedPort Type=\"Initiator\">");
        if (const SDMDevice* device = local_adapter(attached)) {
            const AdapterDetails d = details_of(*device);
            xml_initiator(attached, d);
            line("\tHost=\"%s\"/>", d.host.c_str());
        } else {
            // Without a database entry only the port name and the host text are written; there is
            // no NodeName attribute.
            line("\t<HBA PortName=\"%s\"", wwn_text(attached.portName).c_str());
            line("\tHost=\"External Host\"/>");
        }
        line("</AttachedPort>");
        return;
    }
    if (attached.deviceType == kUnansweredPort) {
        if (const SDMDevice* device = local_adapter(attached)) {
            const AdapterDetails d = details_of(*device);
            line("\t<AttachedPort Type=\"Initiator\">");
            xml_initiator(attached, d);
            // The device count is written for an initiator on a switch port but not for one behind
            // an HBA element, although the console prints it for both.
            line("\tTotalNumberOfDevices=\"%u\"", d.devices);
            line("\tHost=\"%s\"/>", d.host.c_str());
        } else {
            line("\t<AttachedPort Type=\"%s\">", unknown_port_kind(port, attached));
            line("\t<HBA PortName=\"%s\"", wwn_text(attached.portName).c_str());
            line("\tHost=\"DataUnavailable\"/>");
        }
        line("\t</AttachedPort>");
        return;
    }
    // Only the tag and type text differ between tape and target, so one flag serves both; any
    // device type other than 1 or the unanswered one becomes a target.
    const bool tape = attached.deviceType == kTapeDevice;
    line("\t<AttachedPort Type=\"%s\">", tape ? "Tape" : "Target");
    line("\t<%s NodeName=\"%s\"", tape ? "Tape" : "Target", wwn_text(attached.nodeName).c_str());
    xml_identity(attached);
    line("\t</AttachedPort>");
}

void xml_attached_ports(const TopoPort& port, bool hba_element) {
    for (TopoAttachedPort* attached = port.attached; attached != nullptr; attached = attached->next)
        xml_attached_port(port, *attached, hba_element);
}

// The element's own tag ends with the beacon status, so the port information that follows is its
// sibling inside InterConnectElement, not its child.
void xml_switch(const TopoElement& element, const char* type) {
    line("<InterConnectElement Type=\"%s\">", type);
    // The type text doubles as the tag name: type 1 gives a Switch tag, type 3 a Bridge tag. A
    // text in kElementTypes must therefore remain a valid XML name.
    line("<%s WWPN=\"%s\"", type, wwn_text(element.name).c_str());
    line("DomainID=\"%d (0x%x)\"", element.domainId, element.domainId);
    line("ManagementID=\"%d\"", 0);
    if (element.mgmtAddresses != nullptr) line("IPAddress=\"%s\"", switch_ip(element).c_str());
    line("PortCount=\"%u\"", element.portCount);
    line("BeaconStatus=\"%s\"/>", text_of(kBeaconStates, element.beaconState));
    line("\t<PhysicalPortInformation>");
    for (const TopoPort* port = element.ports; port != nullptr; port = port->next) {
        line("\t<PhysicalPort Number=\"%u\">", port->physicalPortNumber);
        line("\t<Port WWPN=\"%s\"", wwn_text(port->portName).c_str());
        line("\tState=\"%s\"", text_of(kSwitchPortStates, port->portState));
        line("\tType=\"%s\"", text_of(kSwitchPortTypes, port->portType));
        line("\tTXPortType=\"%s\"", text_of(kTxPortTypes, port->txType));
        line("\tModuleType=\"%s\"/>", text_of(kModuleTypes, port->moduleType));
        xml_attached_ports(*port, false);
        line("\t</PhysicalPort>");
    }
    line("\t</PhysicalPortInformation>");
    line("\t</InterConnectElement>");
}

// Writes one HBA tag per port inside a single InterConnectElement, each followed by that port's
// attached ports.
void xml_hba(const TopoElement& element) {
    line("<InterConnectElement Type=\"%s\">", "HBA");
    for (const TopoPort* port = element.ports; port != nullptr; port = port->next) {
        // Both branches leave the HBA tag open so that the shared attributes after them can
        // complete it; PortState has to stay last because it carries the closing mark.
        if (const SDMDevice* device = FindSDMAPIAdapterByWWPN(port->portName)) {
            const AdapterDetails d = details_of(*device);
            line("\t<HBA WWNN=\"%s\"", d.node_name.c_str());
            line("\tWWPN=\"%s\"", wwn_text(device->DevicePortProperty.WWN).c_str());
            xml_adapter_values(d);
            line("\tHost=\"%s\"", d.host.c_str());
            line("\tTotalNumberOfDevices=\"%u\"", d.devices);
        } else {
            line("<HBA WWNN=\"%s\"", wwn_text(port->nodeName).c_str());
            line("WWPN=\"%s\"", wwn_text(port->portName).c_str());
            const std::string serial(field_text(element.serialNumber));
            line("SerialNumber=\"%s\"", serial.c_str());
        }
        line("NumberofPort=\"%u\"", element.portCount);
        line("BeaconStatus=\"%s\"", text_of(kBeaconStates, element.beaconState));
        line("PortType=\"%s\"", text_of(kHbaPortTypes, port->portType));
        line("PortState=\"%s\"/>", text_of(kHbaPortStates, port->portState));
        xml_attached_ports(*port, true);
    }
    line("\t</InterConnectElement>");
}

// ---- the command ------------------------------------------------------------

void report_failure(const char* message) { morix::xml::status_or_line(1, message); }

// Writes the envelope once around the whole list, which is why each element is printed with
// envelope 0. An empty list still produces the header and the status message.
void print_xml_list() {
    XML_EmitMainHeader();
    for (TopoElement* element = g_ptrIEList; element != nullptr; element = element->next) XML_PrintElement(element, 0);
    XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
}

}  // namespace

extern "C" {

// Runs the whole cycle: drop the old scan, scan, copy, display, free the copies, free the scan.
// The device argument is not used, as the display covers the whole host.
int ShowHostTopology(SDMDevice* /*device*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const int option = TUVOGetFabricScanningOption();
        TUVOLogMessage(kDebug, "ShowHostTopology: iTopoEnable=%d", option);
        if (option == 0) {
            report_failure("Topology support is currently disabled!");
            return 0;
        }
        // Printed in console mode only, so that the XML output is not preceded by plain text.
        if (bXmlOutPut == 0)
            zefxPrint("%s\n", "Scanning FC/FCoE HBAs and Devices. This process may take several minutes...\n");
        // Releases a list kept from an earlier scan before the core devices are updated.
        CleanupTopology();
        // A nonzero status is passed on unchanged after the failure message, and nothing is copied
        // or displayed.
        const int status = TUVOUpdateCoreDevices();
        if (status != 0) {
            report_failure("Unable to retrieve host topology information !");
            return status;
        }
        CopyHostTopology();
        PrintInterConnectElementList(bXmlOutPut != 0 ? TOPOLOGY_PRINT_XML : TOPOLOGY_PRINT_CONSOLE);
        // The shallow copies go first, then the scan's list, so that no copy is left pointing at
        // released ports.
        FreeInterConnectElementList();
        CleanupTopology();
        return 0;
    });
}

// The caller supplies the starting element, so one search serves both the host list and the switch
// list. A null start is an empty list, and the first match wins.
TopoElement* FindElementInInterConnectElementList(const uint8_t* name, TopoElement* first) {
    if (name == nullptr) return nullptr;
    for (TopoElement* element = first; element != nullptr; element = element->next)
        if (same_wwn(element->name, name)) return element;
    return nullptr;
}

// Returns the head of the host list, not the element added. A duplicate switch or a null argument
// also returns the head, while null after a valid element can mean that the copy could not be
// allocated.
TopoElement* AddElementToInterConnectElementList(const TopoElement* element) {
    if (element == nullptr) return g_ptrIEList;
    return morix::at_c_boundary<morix::NullOutcomes<TopoElement>>([&]() -> TopoElement* {
        // Only switches, hubs and bridges are checked for duplicates, since several adapters can
        // report the same one. Other elements are added on every call.
        if (is_switch_kind(element->type) && FindElementInInterConnectElementList(element->name, g_ptrIEList) != nullptr)
            return g_ptrIEList;
        TopoElement* copy = copy_of(*element);
        if (copy == nullptr) return nullptr;
        if (!is_switch_kind(element->type)) {
            for (const TopoPort* port = element->ports; port != nullptr; port = port->next) {
                // Each port overwrites the name, so the last port's name remains. The type is only
                // ever set to HBA, never back: with ports 10:00:00:E0... and then 50:06:01:60...,
                // the copy carries the second name and the HBA type. An element without ports
                // keeps its own name and type.
                std::memcpy(copy->name, port->portName, kWwnSize);
                if (adapter_port_name(copy->name)) copy->type = kHbaElement;
            }
        }
        append(g_ptrIEList, copy);
        TUVOLogMessage(kDebug, "AddElementToInterConnectElementList: Added Type %d - %s", copy->type,
                       wwn_text(copy->name).c_str());
        return g_ptrIEList;
    });
}

void BuildHostTopology(const TopoList* head) {
    if (head == nullptr) return;
    // The result of each addition is ignored, so an element that cannot be copied is left out and
    // the rest are still added.
    for (const TopoElement* element = head->first; element != nullptr; element = element->next)
        AddElementToInterConnectElementList(element);
}

void CopyHostTopology(void) {
    // Empty slots need no test here because BuildHostTopology returns on null. New entries go
    // behind those already in the host list, so it should be freed between displays, as
    // ShowHostTopology does.
    for (std::size_t slot = 0; slot < TOPOLOGY_VIEW_SLOTS; ++slot) BuildHostTopology(g_topoArray[slot]);
}

void PrintInterConnectElementList(int mode) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (mode == TOPOLOGY_PRINT_XML2) bXmlOutPut2 = 1;  // the second format stays selected
        // Both XML modes produce their output through the same function; only the flag set above
        // tells them apart. Any other mode value falls through to the console display.
        if (mode == TOPOLOGY_PRINT_XML || mode == TOPOLOGY_PRINT_XML2) {
            print_xml_list();
            return;
        }
        for (TopoElement* element = g_ptrIEList; element != nullptr; element = element->next) PrintElement(element);
    });
}

void FreeInterConnectElementList(void) { free_copies(g_ptrIEList, "FreeInterConnectElementList"); }

// Elements that are not switches, hubs or bridges are ignored and the current head is returned.
// Unlike the host list, the copy keeps the element's own name and type.
TopoElement* AddSwitchElementToInterConnectSwitchList(const TopoElement* element) {
    if (element == nullptr || !is_switch_kind(element->type)) return g_ptrIESwitchList;
    return morix::at_c_boundary<morix::NullOutcomes<TopoElement>>([&]() -> TopoElement* {
        if (FindElementInInterConnectElementList(element->name, g_ptrIESwitchList) != nullptr)
            return g_ptrIESwitchList;
        TopoElement* copy = copy_of(*element);
        if (copy == nullptr) return nullptr;
        append(g_ptrIESwitchList, copy);
        TUVOLogMessage(kDebug, "AddSwitchElementToInterConnectSwitchList: Added Type %d - %s", copy->type,
                       wwn_text(copy->name).c_str());
        return g_ptrIESwitchList;
    });
}

void BuildSwitchOnlyTopology(void) {
    // Adds to the list without clearing it. Names already present are skipped, so calling this
    // again only appends switches that are new.
    for_each_viewed_element([](const TopoElement& element) { AddSwitchElementToInterConnectSwitchList(&element); });
}

// Counts the switch list as it stands, so the result is 0 until BuildSwitchOnlyTopology has filled
// it.
uint32_t GetNumberOfConnectSwitch(void) {
    uint32_t count = 0;
    for (const TopoElement* element = g_ptrIESwitchList; element != nullptr; element = element->next) ++count;
    return count;
}

void FreeInterConnectElementSwitchList(void) { free_copies(g_ptrIESwitchList, "FreeInterConnectElementSwitchList"); }

// Returns 0 when the buffer has been filled and 1 when an argument or the address is missing. The
// buffer's size is not passed, so the caller must provide enough room; switch_ip uses
// TOPOLOGY_SWITCH_IP_SIZE.
int GetSwitchIP(const TopoElement* element, char* buffer) {
    if (element == nullptr || element->mgmtAddresses == nullptr || buffer == nullptr) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        // Only the first management address is used, even if the element has several.
        const TopoMgmtAddress& address = *element->mgmtAddresses;
        const std::string text(address_text(address));
        TUVOLogMessage(kDebug, "pma name=%s", text.c_str());
        TUVOLogMessage(kDebug, "pma length=%d", address.length);
        GetSwitchIPFromMA(&address, buffer);
        TrimBuf(buffer, '/');
        return 0;
    });
}

// Returns 0 in every case, also for null names or failed allocation, so the result does not show
// whether an entry was added. Pairs are not checked for duplicates.
int InsertInterConnectElementToLocalList(const uint8_t* switchName, const uint8_t* deviceName, uint8_t keptByte) {
    if (switchName == nullptr || deviceName == nullptr) return 0;
    // The link is never set below; append relies on the zeroed memory for a null next.
    auto* entry = zalloc<LocalInterConnectEntry>();
    if (entry == nullptr) {
        TUVOLogMessage(kDebug, "Unable to allocate memory!");
        return 0;
    }
    std::memcpy(entry->switchName, switchName, kWwnSize);
    std::memcpy(entry->deviceName, deviceName, kWwnSize);
    entry->keptByte = keptByte;
    append(g_interConnectElementList, entry);
    TUVOLogMessage(kDebug, "InsertInterConnectElementToList: %s ", colon_wwn(deviceName).data());
    return 0;
}

int DeleteEntryFromInterConnectElementLocalList(const uint8_t* switchName, const uint8_t* deviceName,
                                                uint8_t /*keptByte*/) {
    // Returns the zero-based position of the removed entry, or -1 when nothing matched or a name
    // is null. With pairs (S1, D1) and (S1, D2), deleting (S1, D2) returns 1.
    if (switchName == nullptr || deviceName == nullptr) return -1;
    uint16_t position = 0;
    // Walks the address of each link rather than the entries, so removing the first entry updates
    // the global head by the same assignment that removes a later one.
    for (LocalInterConnectEntry** link = &g_interConnectElementList; *link != nullptr;
         link = &(*link)->next, ++position) {
        LocalInterConnectEntry* entry = *link;
        // Both names must match. Only the first such entry is removed, so a pair inserted twice
        // needs two calls.
        if (!same_wwn(entry->switchName, switchName) || !same_wwn(entry->deviceName, deviceName)) continue;
        // Read and logged while the entry still exists; the memory is released a few lines below.
        const std::string serial(field_text(entry->serialNumber));
        TUVOLogMessage(kDebug, "DeleteEntryFromInterConnectElementLocalList: Found %s  (SN=%s - Domain=0x%x)\n",
                       colon_wwn(entry->deviceName).data(), serial.c_str(), entry->domainId);
        *link = entry->next;
        CoreFree(entry);
        return position;
    }
    return -1;
}

// Matches on the device name alone and returns the first entry, whatever its switch. The pointer
// is to the list's own entry and is valid only until that entry is deleted or the list is freed.
LocalInterConnectEntry* FindEntryFromInterConnectElementLocalList(const uint8_t* deviceName) {
    if (deviceName == nullptr) return nullptr;
    for (LocalInterConnectEntry* entry = g_interConnectElementList; entry != nullptr; entry = entry->next) {
        if (!same_wwn(entry->deviceName, deviceName)) continue;
        TUVOLogMessage(kDebug, "FindEntryFromInterConnectElementLocalList: Found %s\n\t\tdevice: %s\n",
                       colon_wwn(entry->deviceName).data(), colon_wwn(deviceName).data());
        return entry;
    }
    return nullptr;
}

void FreeInterConnectElementLocalList(void) {
    while (g_interConnectElementList != nullptr) {
        // Saved before the release; the global head moves on only afterwards, because the log line
        // and CoreFree still use it.
        LocalInterConnectEntry* next = g_interConnectElementList->next;
        TUVOLogMessage(kDebug, "FreeInterConnectElementLocalList: Deallocating %s...",
                       colon_wwn(g_interConnectElementList->deviceName).data());
        CoreFree(g_interConnectElementList);
        g_interConnectElementList = next;
    }
}

void GetConnectedSwitch(const TopoList* head) {
    if (head == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Counts every switch, hub and bridge, including those not printed, so numbers can have
        // gaps: with three switches and the second in the local list, the output shows 1 and 3.
        int counter = 0;
        for (const TopoElement* element = head->first; element != nullptr; element = element->next) {
            if (!is_switch_kind(element->type)) continue;
            ++counter;
            // The element's name is looked up as a device name, so a switch recorded as the device
            // of some pair is left out.
            if (FindEntryFromInterConnectElementLocalList(element->name) != nullptr) continue;
            print_banner(33, "= Connected Switch(es)          =");
            // The text cannot be null here: the filter above admits types 1 to 3, and each has a
            // row.
            print_line(format_message("%d - %s", counter, text_of(kElementTypes, element->type)));
            print_line(format_message("    World Wide Name          : %s", wwn_text(element->name).c_str()));
            print_line(format_message("    Domain ID                : %d (0x%x)", element->domainId, element->domainId));
            print_line(format_message("    Management ID            : %d", 0));
        }
    });
}

// Releases from the inside out: addresses, then each port's attached ports, the port, the element
// and finally the list itself. The caller's pointer is stale afterwards and must be cleared, and
// element copies must not be displayed any more, as they share these ports. A null list is only
// logged.
void CleanupTopologyList(TopoList* head) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        TUVOLogMessage(kDebug, "CleanupTopologyList: Enter...");
        if (head != nullptr) {
            for (TopoElement* element = head->first; element != nullptr;) {
                // Every level saves its next link before releasing the record that holds it.
                TopoElement* next_element = element->next;
                TUVOLogMessage(kDebug, "CleanupTopologyList: ie name %s", wwn_text(element->name).c_str());
                for (TopoMgmtAddress* address = element->mgmtAddresses; address != nullptr;) {
                    TopoMgmtAddress* next = address->next;
                    TUVOLogMessage(kDebug, "CleanupTopologyList: pma name %s", std::string(address_text(*address)).c_str());
                    CoreFree(address);
                    address = next;
                }
                for (TopoPort* port = element->ports; port != nullptr;) {
                    TopoPort* next_port = port->next;
                    for (TopoAttachedPort* attached = port->attached; attached != nullptr;) {
                        TopoAttachedPort* next = attached->next;
                        TUVOLogMessage(kDebug, "CleanupTopologyList: apd name %s", wwn_text(attached->portName).c_str());
                        CoreFree(attached);
                        attached = next;
                    }
                    CoreFree(port);
                    port = next_port;
                }
                CoreFree(element);
                element = next_element;
            }
            CoreFree(head);
        }
        TUVOLogMessage(kDebug, "CleanupTopologyList: Exit");
    });
}

void CleanupTopology(void) {
    TUVOLogMessage(kDebug, "CleanupTopology: Begins...");
    if (g_ptrTopologyList != nullptr) {
        TUVOLogMessage(kDebug, "CleanupTopology: Deallocating memory...");
        CleanupTopologyList(g_ptrTopologyList);
    }
    // Without this reset the next call would release the same list again; ShowHostTopology calls
    // this function both before and after a scan.
    g_ptrTopologyList = nullptr;
}

void PrintElement(TopoElement* element) {
    if (element == nullptr) return;
    const char* type = text_of(kElementTypes, element->type);
    // An element whose type has no row in kElementTypes is skipped silently. This also guarantees
    // that what reaches print_switch is type 1, 2 or 3.
    if (type == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (element->type == kHbaElement)
            print_hba(*element);
        else
            print_switch(*element, type);
    });
}

// A nonzero envelope makes a complete document of one element; print_xml_list passes 0 because it
// writes the header and status itself.
void XML_PrintElement(TopoElement* element, int envelope) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (envelope != 0) XML_EmitMainHeader();
        // A null element or unknown type leaves the text null, so no element is written, but a
        // requested header and status message still are.
        const char* type = element != nullptr ? text_of(kElementTypes, element->type) : nullptr;
        if (type != nullptr && element->type == kHbaElement)
            xml_hba(*element);
        else if (type != nullptr)
            xml_switch(*element, type);
        if (envelope != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
}

}  // extern "C"
