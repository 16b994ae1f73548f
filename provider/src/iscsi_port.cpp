/*
 * Builds the instances of the iSCSI port class from the adapter tree and from live library
 * queries. For each entry, fill refreshes the portal record, copies the tree's values through a
 * Setter, then runs the queries, and a query that fails leaves its own properties unset. Records
 * with a validity mask go through tables in which a row's index is its bit number. The family
 * object at the end ties entries, key and fill together for the read handlers, and
 * iscsi_port_family lends it to other code.
 */
#include "iscsi_port.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "provider_log.h"
#include "text_functions.h"

#include "morix/morix_api.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using provider::pattern::TreeEntry;
using Log = Brenik_NIC_Utils;

const char* kKeys[] = {"InstanceID", nullptr};

// Serves both as the family's key function and as the InstanceID value, so the key a client reads
// is the text a later lookup compares.
std::string identifier(const TreeEntry& entry) { return field_text(entry.protocol->iSCSIInfo.MACAddress); }

// The family of property setters an instance is built with.
struct Setter {
    // Held by reference, so a Setter must not outlive the instance it writes to.
    CmpiInstance& instance;
    void u8(const char* name, std::uint8_t value) const { instance.setProperty(name, CmpiData(CMPIUint8{value})); }
    void u16(const char* name, std::uint16_t value) const { instance.setProperty(name, CmpiData(CMPIUint16{value})); }
    void u32(const char* name, std::uint32_t value) const { instance.setProperty(name, CmpiData(CMPIUint32{value})); }
    void s32(const char* name, std::int32_t value) const { instance.setProperty(name, CmpiData(CMPISint32{value})); }
    void u64(const char* name, std::uint64_t value) const { instance.setProperty(name, CmpiData(CMPIUint64{value})); }
    void text(const char* name, const std::string& value) const { instance.setProperty(name, value); }
};

// A fixed text field as "%s" writes it into a buffer of the field's size:
// at most its size less one characters.
template <std::size_t N>
std::string cut_field(const char (&field)[N]) {
    // The scan stops one short of the field's size, so a field with no ending zero is still read
    // within bounds: a 4-byte field holding "ABCD" gives "ABC", and one holding "AB" and a zero
    // gives "AB".
    return std::string(field, ::strnlen(field, N - 1));
}

std::string address_text(const MORIX_ISCSIIPADDR& address) {
    // Zeroed first because the conversion's result is ignored: if it writes nothing, field_text
    // gets an empty text and not stray stack bytes.
    char text[256] = {};
    (void)MORIX_ConvertIPAddressToString(text, address);
    return field_text(text);
}

// Sets the properties found in the tree entry itself, without asking the device. The portal values
// are as fresh as the refresh in fill, which must come first.
void set_tree_rows(const Setter& set, const TreeEntry& entry) {
    const _morix_iscsi_info_t& info = entry.protocol->iSCSIInfo;
    const ISCSI_CHIPPROPERTY& chip = info.ChipProperty;
    const ISCSI_DRIVERPROPERTY& driver = info.DriverProperty;
    const ISCSI_NODEPROPERTY& node = info.NodeProperty;
    const ISCSI_PORTALPROPERTY& portal = info.PortalProperty;
    set.text("InstanceID", identifier(entry));
    set.text("SerialNumber", field_text(entry.adapter->SerialNumber));
    set.u8("PhyPortNumber", entry.port->PortNumber);
    set.u8("PCIBusNumber", entry.protocol->BusNumber);
    set.u8("PCIDeviceNumber", entry.protocol->DeviceNumber);
    set.u8("PCIFunctionNumber", entry.protocol->FunctionNumber);
    set.u32("DeviceID", chip.DeviceID);
    set.u32("ProtocolSubSystemID", chip.SubSystemID);
    // The same portal field also fills FWVersion below, so the two properties agree within an
    // instance.
    set.text("FirmwareVersion", field_text(portal.FirmwareVersion));
    set.text("DriverVersion", field_text(driver.Version));
    set.u16("NumberOfBus", driver.NumberOfBus);
    set.u16("TargetsPerBus", driver.TargetsPerBus);
    set.u16("LunsPerTarget", driver.LunsPerTarget);
    set.u16("LunsPerTargetOS", driver.OsLunsPerTarget);
    set.u32("MaximumTransferLen", driver.MaxTransferLen);
    set.u32("MaximumDataSegments", driver.MaxDataSegments);
    set.u16("DmaBitAddresses", driver.DmaBitAddresses);
    set.u16("IoMapType", driver.IoMapType);
    set.text("DeviceName", field_text(node.DeviceName));
    set.u16("PortNumber", node.PortNumber);
    // The node keeps its address as raw storage, so it is copied into a proper record and not
    // accessed through a cast. The assertion stops the build if the two sizes ever differ, which
    // would make the copy read or fill too much or too little.
    MORIX_ISCSIIPADDR node_address{};
    static_assert(sizeof node_address == sizeof node.IPAddress, "node address record");
    std::memcpy(&node_address, node.IPAddress, sizeof node_address);
    set.text("IPAddr", provider::iscsiadapter_IPToStr(&node_address));
    set.text("iSCSIName", field_text(node.IscsiName));
    set.text("Alias", field_text(node.Alias));
    set.u16("PortalCount", node.NumberOfPortals);
    // The returned pointer leads to a static buffer; passing it as a std::string copies the text
    // before another call can overwrite it.
    set.text("MacAddr", MACAddressToString2(std::span<const std::uint8_t, 6>(portal.MacAddress)));
    set.text("Manufacturer", field_text(portal.Manufacturer));
    set.text("Model", field_text(portal.Model));
    set.text("FWVersion", field_text(portal.FirmwareVersion));
    set.text("OptRomVersion", field_text(portal.OptionRomVersion));
    set.u16("State", portal.State);
    set.u16("Type", portal.Type);
    set.u16("DiscTargetCount", portal.DiscoveredTargets);
    set.u32("DriverAttr", portal.DriverAttributes);
    set.u32("FWAttr", portal.FirmwareAttributes);
    set.text("iscsiVersion", cut_field(portal.IscsiVersion));
    set.u16("dhcpState", portal.DhcpState);
    set.u16("LinkStatus", portal.LinkStatus);
    set.u16("flowControlDuplexLinkSpeed", portal.LinkWord);
}

// The rows of a record with a validity mask: each set only when its bit is.
template <class Record>
struct MaskedRow {
    const char* name;
    // Takes the record as an argument and captures nothing from a request, which lets one static
    // table serve every instance.
    std::function<void(const Setter&, const char*, const Record&)> set;
};

template <class Record>
void set_masked(const Setter& set, const Record& record, std::uint64_t mask, const std::vector<MaskedRow<Record>>& rows) {
    // Bit 0 belongs to the first row, so a mask of 5 (binary 101) sets rows 0 and 2 and leaves row
    // 1 out of the instance. Mask bits past the last row are ignored. A table may have at most 64
    // rows, since a longer one would shift by the mask's full width.
    for (std::size_t bit = 0; bit < rows.size(); ++bit)
        if ((mask >> bit) & 1u) rows[bit].set(set, rows[bit].name, record);
}

// Each macro expands to a lambda that reads one named member; the generic record parameter lets
// the same macros serve both tables below. They are undefined again after the second table.
#define U8(field) [](const Setter& s, const char* n, const auto& r) { s.u8(n, r.field); }
#define S32(field) [](const Setter& s, const char* n, const auto& r) { s.s32(n, r.field); }
#define U64(field) [](const Setter& s, const char* n, const auto& r) { s.u64(n, r.field); }
#define ADDRESS(field) [](const Setter& s, const char* n, const auto& r) { s.text(n, address_text(r.field)); }
#define TEXT(field) [](const Setter& s, const char* n, const auto& r) { s.text(n, cut_field(r.field)); }

// Rows 39 to 56, by validity bit.
const std::vector<MaskedRow<MORIX_ISCSI_HBA_PARAMS>>& network_rows() {
    // The order is the meaning: VLANID is at index 7, so it is set when mask bit 0x80 is on. A row
    // inserted or moved shifts the bits of those after it. kNetworkSettings, used for writing,
    // lists the same fields in the same order and has to change with this table.
    static const std::vector<MaskedRow<MORIX_ISCSI_HBA_PARAMS>> rows{
        {"EnableIPv4", U8(EnableIPv4)},
        {"EnableDHCP", U8(EnableDHCP)},
        {"IPv4Addr",
         [](const Setter& s, const char* n, const MORIX_ISCSI_HBA_PARAMS& r) {
             Log::DebugPrint("Before MORIX_ConvertIPAddressToString()");
             const std::string text = address_text(r.IPv4Addr);
             Log::DebugPrint("After MORIX_ConvertIPAddressToString() returned = %s", text.c_str());
             s.text(n, text);
         }},
        {"Subnet", ADDRESS(Subnet)},
        {"Gateway", ADDRESS(Gateway)},
        {"VLANEnable", U8(VLANEnable)},
        {"VLANUserPriority", S32(VLANUserPriority)},
        {"VLANID", S32(VLANID)},
        {"EnableIPv6", U8(EnableIPv6)},
        {"LinkLocalAuto", U8(LinkLocalAuto)},
        {"LinkLocalIPv6Address", ADDRESS(LinkLocalIPv6Address)},
        {"RoutableIPv6AddressAuto", U8(RoutableIPv6AddressAuto)},
        {"RoutableIPv6Address0", ADDRESS(RoutableIPv6Address0)},
        {"RoutableIPv6Address1", ADDRESS(RoutableIPv6Address1)},
        {"DefaultIPv6RouterAddress", ADDRESS(DefaultIPv6RouterAddress)},
        {"IPv6VLANEnable", U8(IPv6VLANEnable)},
        {"IPv6VLANUserPriority", S32(IPv6VLANUserPriority)},
        {"IPV6VLANID", S32(IPV6VLANID)},
    };
    return rows;
}

// Rows 57 to 64, by validity bit.
const std::vector<MaskedRow<MORIX_ISCSI_BOOT_PARAMS>>& boot_rows() {
    // BootPriLUN is at index 3 and so answers to mask bit 0x08. kBootSettings holds the same eight
    // fields in the same order for writing; the two tables must stay in step.
    static const std::vector<MaskedRow<MORIX_ISCSI_BOOT_PARAMS>> rows{
        {"BootMode", U8(BootMode)},         {"BootEnableDisable", U8(BootEnableDisable)},
        {"BootPriTgtID", U8(BootPriTgtID)}, {"BootPriLUN", U64(BootPriLUN)},
        {"BootSecTgtID", U8(BootSecTgtID)}, {"BootSecLUN", U64(BootSecLUN)},
        {"BootVendorID", TEXT(BootVendorID)}, {"BootAltClientID", TEXT(BootAltClientID)},
    };
    return rows;
}

#undef U8
#undef S32
#undef U64
#undef ADDRESS
#undef TEXT

// One single value of rows 65 to 68: set only when its read answers 0.
template <class T>
void set_single(const char* call, MorixStatus (*read)(std::uint32_t, T*), std::uint32_t device,
                const std::function<void(T)>& set) {
    // The status is logged before it is tested, so a failed read also leaves a trace; its value is
    // then dropped and the property stays unset.
    T value{};
    const MorixStatus status = read(device, &value);
    Log::DebugPrint("%s() returned = %u", call, status);
    if (status == 0) set(value);
}

// The queries are independent of one another: a failed one is passed over and the next still runs,
// so an instance may carry boot values but no network values. None of these failures reaches the
// client as an error.
void set_queried_rows(const Setter& set, std::uint32_t device) {
    MORIX_ISCSI_HBA_PARAMS network{};
    const MorixStatus network_status = MORIX_GetiSCSIHBAParams(device, &network);
    Log::DebugPrint("MORIX_GetiSCSIHBAParams() returned = %u", network_status);
    if (network_status == 0) set_masked(set, network, network.Mask, network_rows());

    MORIX_ISCSI_BOOT_PARAMS boot{};
    const MorixStatus boot_status = MORIX_GetiSCSIBiosBootParams(device, &boot);
    Log::DebugPrint("MORIX_GetiSCSIBiosBootParams() returned = %u", boot_status);
    if (boot_status == 0) set_masked(set, boot, boot.Mask, boot_rows());

    set_single<std::uint16_t>("MORIX_GetiSCSIBootcodeDataFlags", MORIX_GetiSCSIBootcodeDataFlags, device,
                              [&](std::uint16_t v) { set.u16("BootcodeDataFlags", v); });
    set_single<std::uint16_t>("MORIX_GetiSCSITCPOptions", MORIX_GetiSCSITCPOptions, device,
                              [&](std::uint16_t v) { set.u16("TCPOptions", v); });
    set_single<std::uint8_t>("MORIX_IsBootCodeSupported", MORIX_IsBootCodeSupported, device,
                             [&](std::uint8_t v) { set.u8("IsBootcodeSupported", v); });
    set_single<std::int32_t>("MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp", MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp,
                             device, [&](std::int32_t v) { set.s32("HBAVersionCheckBootcodeDhcp", v); });

    char* vpd = nullptr;
    std::uint32_t size = 0;
    if (MORIX_iSCSIGetVpd(device, &vpd, &size) == 0 && size != 0 && vpd != nullptr) {
        // The length is bounded by the size the library reported, since the data may have no
        // ending zero; an earlier zero ends the text. With a size of 8 and a zero at index 5, five
        // characters are kept.
        const std::string text(vpd, ::strnlen(vpd, size));
        Log::DebugPrint("pBuffer = %s", text.c_str());
        Log::DebugPrint("uBufferSize = %u", size);
        set.text("VPDData", text);
        // The library allocated this block, so it goes back through the library's own release
        // call; `text` is a separate copy.
        MORIX_FreeMem(vpd);
    }

    MORIX_ISCSI_MINIDUMP_CONFIG dump{};
    const MorixStatus dump_status = MORIX_SDIGetMiniDumpConfig(device, &dump);
    Log::DebugPrint("MORIX_SDIGetMiniDumpConfig() returned = %u", dump_status);
    if (dump_status == 0) {
        set.u32("MiniDumpState", dump.State);
        set.u32("MiniDumpCaptureMask", dump.CaptureMask);
    }
}

// The portal refresh has to come before set_tree_rows, which reads the refreshed record. Its
// status is ignored: after a failure the rows are set from whatever the tree's record then holds.
// The entry is const, but the protocol record it points to is not, which is what allows the
// refresh.
void fill(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    _morix_iscsi_info_t& info = entry.protocol->iSCSIInfo;
    // The refreshed portal stays in the tree entry for every later reader.
    (void)MORIX_GetHbaDevicePortalPropertyiSCSI(info.DeviceInstance, 0, &info.PortalProperty);
    const Setter set{instance};
    set_tree_rows(set, entry);
    set_queried_rows(set, info.DeviceInstance);
}

provider::pattern::Entries iscsi_entries() { return provider::pattern::protocol_entries(MORIX_PROTOCOL_ISCSI); }

const provider::pattern::ClassFamily kFamily{"iSCSI_Port", kKeys, iscsi_entries, identifier, fill};

}  // namespace

// Appends one part per byte, two upper-case hex digits and a colon, with no colon after the last:
// 0x0A gives "0A:" in the middle and "0A" at the end. Six bytes make 17 characters, well within
// the 32-byte buffer.
const char* MACAddressToString2(std::span<const std::uint8_t, 6> address) {
    static char text[32];
    std::memset(text, 0, sizeof text);
    for (std::size_t i = 0; i < address.size(); ++i) {
        char part[10] = {};
        std::snprintf(part, sizeof part, i + 1 < address.size() ? "%2.2X:" : "%2.2X", address[i]);
        // The bound is the room left after the present text and its ending zero, as strncat adds a
        // zero beyond the count it is given.
        std::strncat(text, part, sizeof text - std::strlen(text) - 1);
    }
    return text;
}

const provider::pattern::ClassFamily& provider::iscsi::iscsi_port_family() { return kFamily; }

CLASS_READ_HANDLERS(iSCSI_Port, kFamily)
