/*
 * Turns a unified-API adapter tree into one indented text. tree_text follows the Head and Next
 * pointers from adapter to physical port to protocol function, and the function for each level
 * appends its lines to one shared Text, whose buffer is handed out at the end. The tree is only
 * read, and must stay valid for the length of the call; the returned string is independent of it.
 * Counts shown for adapters, targets and LUNs come from the lists' Count fields, while the walk
 * itself ends at a null pointer.
 */
#include "tree_text.h"

#include "port_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace bktools {
namespace {

// A text field up to its terminator or its end.
template <std::size_t N>
std::string_view field(const char (&text)[N]) {
    // Bounded by the array, so a field filled to its last character with no terminator gives a
    // view of N characters. The view points into the caller's record and must not outlive it.
    std::size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return {text, n};
}

std::string wwn(const std::uint8_t (&bytes)[8]) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5], bytes[6], bytes[7]);
    return text;
}

// Collects the output line by line. take() moves the buffer out, so it has to be the last call on
// an object.
class Text {
public:
    // A label padded to the value column, then the value; no blank at the
    // end of a line without one.
    void line(int indent, std::string_view label, std::string_view value) {
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
        out_.append(label);
        // The trimming after this also removes blanks at the end of the value itself, and the
        // label's own padding when the value is empty.
        out_.append(" ").append(value);
        while (out_.back() == ' ') out_.pop_back();
        out_.push_back('\n');
    }
    // The arguments reach snprintf as C varargs, so their types must match the format; a
    // std::string has to be passed as c_str().
    template <class... Args>
    void linef(int indent, std::string_view label, const char* format, Args... args) {
        // snprintf cuts a longer value at 127 characters.
        char value[128];
        std::snprintf(value, sizeof value, format, args...);
        line(indent, label, value);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Protocol entry types by name.
std::string_view protocol_name(std::uint32_t type) {
    switch (type) {
    case MORIX_PROTOCOL_FC: return "FC";
    case MORIX_PROTOCOL_FCOE: return "FCoE";
    case MORIX_PROTOCOL_NIC: return "NIC";
    case MORIX_PROTOCOL_ISCSI: return "iSCSI";
    default: return "unknown";
    }
}

std::uint32_t lun_count(const MORIX_SDMDevice& device) {
    std::uint32_t luns = 0;
    // Adds up the counts the targets' LUN lists state, without walking the LUNs: targets with 2
    // and 3 LUNs give 5.
    for (const MORIX_SDMTarget* t = device.TargetList.Head; t != nullptr; t = t->Next) luns += t->LunList.Count;
    return luns;
}

// Serves FC and FCoE entries alike; the heading takes its first word from the protocol type.
void fc_function(Text& text, const _morix_protocol_t& protocol) {
    const MORIX_SDMDevice& device = protocol.FCInfo.Device;
    const DEVICEPORTPROPERTY& port = device.DevicePortProperty;
    text.line(2, std::string(protocol_name(protocol.ProtocolType)) + " port", wwn(protocol.FCInfo.WWPN));
    text.line(3, "WWNN:        ", wwn(protocol.FCInfo.WWNN));
    text.line(3, "Interface:   ", interface_text(device.DeviceNodeProperty.InterfaceType));
    text.linef(3, "PCI function:", "%u", protocol.FunctionNumber);
    // PortState is looked up as an SD value, with no sd_port_state step: 3 reads "link down", and
    // a value without a row reads "unknown". The temporary string supplies the terminator that %s
    // needs and lives until the call ends.
    text.linef(3, "State:       ", "%s", std::string(port_state_name(port.PortState)).c_str());
    // Zero stands for an unknown speed. Other values are printed in hexadecimal digits, so a
    // stored 0x16 reads "16 Gb/s".
    if (port.PortSpeed == 0)
        text.line(3, "Speed:       ", "unknown");
    else
        text.linef(3, "Speed:       ", "%x Gb/s", port.PortSpeed);
    // Shown as the raw bit set, not in the words that speeds_text would give.
    text.linef(3, "Supported:   ", "0x%02x", port.SupportedSpeed);
    text.linef(3, "Targets:     ", "%u, LUNs %u", device.TargetList.Count, lun_count(device));
}

std::string mac(const CNA_MAC_ADDR& address) {
    char text[24];
    const std::uint8_t* b = address.Addr;
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string link_text(const CNA_LINK_PROPERTIES& link) {
    // Whatever is not the up state reads "down", and speed and duplex are then left out.
    if (link.LinkState != CNA_LINK_STATE_UP) return "down";
    const char* duplex = link.Duplex == CNA_DUPLEX_FULL ? "full" : link.Duplex == CNA_DUPLEX_HALF ? "half" : "unknown";
    char text[64];
    // The cast makes the argument match %llu whatever the field's own width.
    std::snprintf(text, sizeof text, "up, %llu Mb/s, %s duplex", static_cast<unsigned long long>(link.LinkSpeed),
                  duplex);
    return text;
}

void nic_function(Text& text, const _morix_protocol_t& protocol) {
    const _morix_nic_info_t& nic = protocol.NICInfo;
    text.line(2, "NIC function", field(nic.PortProps.IfName));
    text.line(3, "MAC:         ", mac(nic.PortProps.PhysicalAddr));
    text.linef(3, "PCI function:", "%u", protocol.FunctionNumber);
    text.line(3, "Link:        ", link_text(nic.LinkProps));
}

void protocol_function(Text& text, const _morix_protocol_t& protocol) {
    switch (protocol.ProtocolType) {
    case MORIX_PROTOCOL_FC:
    case MORIX_PROTOCOL_FCOE: fc_function(text, protocol); break;
    case MORIX_PROTOCOL_NIC: nic_function(text, protocol); break;
    // This address is a text field, so it goes through field() and not through mac(), which
    // formats six bytes.
    case MORIX_PROTOCOL_ISCSI: text.line(2, "iSCSI port", field(protocol.iSCSIInfo.MACAddress)); break;
    default: text.line(2, std::string(protocol_name(protocol.ProtocolType)) + " function", ""); break;
    }
}

constexpr const char* kPartitionTypes[] = {"none", "NIC", "FCoE", "iSCSI"};

// The partitions of an adapter whose NPAR record holds its PCI functions.
void partitions(Text& text, const _morix_npar_mgmt_t& npar) {
    // Both the valid bit and the buffer are required; without either, the adapter gets no NPAR
    // lines, the eSwitch line included.
    if ((npar.NparValidBits & MORIX_NPAR_PCI_FUNCTION_CONFIG) == 0 || npar.PciFunctionConfig.buffer == nullptr) return;
    text.linef(1, "NPAR:          ", "management %s, capable %u, parts 0x%04x",
               std::string(field(npar.MgmtFuncIfName)).c_str(), npar.NparCapable, npar.NparValidBits);
    const auto* bytes = static_cast<const std::uint8_t*>(npar.PciFunctionConfig.buffer);
    const std::size_t room = (npar.PciFunctionConfig.size_buff - sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER)) /
                             sizeof(CNA_NPAR_FUNC_CFG);
    for (std::size_t i = 0; i < std::min<std::size_t>(npar.PciFunctionConfig.max_pci_func, room); ++i) {
        CNA_NPAR_FUNC_CFG f{};
        // The buffer is untyped bytes, so each record is copied into a local one instead of being
        // read through a cast pointer that might be misaligned.
        std::memcpy(&f, bytes + sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER) + i * sizeof f, sizeof f);
        // The index is checked against the table first: type 2 reads "FCoE", type 4 reads "other".
        const char* type = f.func_type < std::size(kPartitionTypes) ? kPartitionTypes[f.func_type] : "other";
        text.linef(2, "Partition", "%u: %s, port %u, bandwidth %u-%u, MAC %s", f.func_id, type, f.port_num,
                   f.min_bw, f.max_bw, mac(f.def_mac_addr).c_str());
    }
    // The size test keeps the header copy below inside the buffer.
    if ((npar.NparValidBits & MORIX_NPAR_ESWITCH_CONFIG) != 0 && npar.ESwitchConfig.buffer != nullptr &&
        npar.ESwitchConfig.size_buff >= sizeof(CNA_NPAR_ESW_HEADER)) {
        CNA_NPAR_ESW_HEADER header{};
        std::memcpy(&header, npar.ESwitchConfig.buffer, sizeof header);
        text.linef(2, "eSwitch", "%u functions, port map 0x%08x", npar.ESwitchConfig.max_pci_func, header.port_map);
    }
}

void adapter(Text& text, const _morix_adapter_t& a) {
    text.line(0, "Adapter", field(a.SerialNumber));
    text.line(1, "Model:         ", field(a.AdapterModel));
    text.line(1, "Manufacturer:  ", field(a.Manufacturer));
    text.linef(1, "Type:          ", "%u", a.AdapterType);
    text.linef(1, "PCI ids:       ", "%04x subsystem %04x:%04x, bus %02x", a.VendorID, a.SubVendorID, a.SubSystemID,
               a.PciBusNumber);
    text.linef(1, "Chip revision: ", "%u", a.ChipRevision);
    text.line(1, "Firmware:      ", field(a.FirmwareVersion));
    text.line(1, "Boot code:     ", field(a.FlashBIOSVersion));
    text.line(1, "FCode:         ", field(a.FCodeVersion));
    text.line(1, "EFI:           ", field(a.EFIVersion));
    text.line(1, "Flash firmware:", field(a.FlashFirmwareVersion));
    text.line(1, "Multi-boot:    ", field(a.FlashMultiBootVersion));
    partitions(text, a.npar_mgmt);
    // An adapter without a port list ends after its identity and NPAR lines.
    if (a.PhyPortList == nullptr) return;
    // The same list type serves several levels, so the cast has to name the entry type that
    // belongs to this one.
    for (auto* port = static_cast<const _morix_phy_port_t*>(a.PhyPortList->Head); port != nullptr; port = port->Next) {
        text.linef(1, "Physical port", "%u (bus %02x, device %02x)", port->PortNumber, port->BusNumber,
                   port->DeviceNumber);
        // The port keeps its own line even when it has no protocol list.
        if (port->ProtocolList == nullptr) continue;
        for (auto* p = static_cast<const _morix_protocol_t*>(port->ProtocolList->Head); p != nullptr; p = p->Next)
            protocol_function(text, *p);
    }
}

}  // namespace

std::string tree_text(const _morix_list_t* adapters) {
    Text text;
    // A null tree gives a line of its own, unlike an empty list, which prints a count of 0.
    if (adapters == nullptr) return "No adapter tree\n";
    text.linef(0, "Adapters:", "%u", adapters->Count);
    for (auto* a = static_cast<const _morix_adapter_t*>(adapters->Head); a != nullptr; a = a->Next) adapter(text, *a);
    return text.take();
}

}  // namespace bktools
