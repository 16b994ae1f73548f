/*
 * Flattens the unified API's adapter tree into g_FCPortList, one entry for each FC or FCoE
 * protocol entry. buildFCPortList walks the tree twice with the same filter, first to size the
 * block and then to fill it through createFCPort. VPD and option ROM texts arrive through global
 * buffers shared by all ports, so each port's reads are cleared, made and copied out before the
 * next port is handled. Fields that depend on the link come from derive_link_fields, which a build
 * and updatePortProperty share so that both give the same values. Entries keep a pointer to the
 * tree's device record, so a later update needs the tree that built the list.
 */
#include "fc_port_list.h"

#include "adapter_tree.h"
#include "fc_chip_types.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

FCPortList g_FCPortList;

namespace {

using Log = Brenik_NIC_Utils;

// VPDData holds 2048 bytes. A text of 2046 characters may still take one more ";", which makes
// 2047 and leaves one byte for a terminator.
constexpr std::size_t kVpdTextLimit = 2046;
constexpr std::uint64_t kScmSupportBits = 0x04800000;
constexpr const char* kNotAvailable = "Not Available";

// Port type codes of the port property, stored in the CIM numbering;
// codes past the table store 0.
constexpr std::uint16_t kPortTypes[] = {0, 10, 11, 12, 13, 15, 16, 1, 14, 17};

// The codes have gaps and are not in step with the speeds (22 gives the same speed as 16), so they
// are searched for rather than used as an index.
struct SpeedCode {
    std::uint32_t code;
    std::uint64_t bits_per_second;
};

// The port property's speed codes in bits per second (16 Gb on a
// converged chip: see port_speed); other codes store 0.
constexpr SpeedCode kPortSpeeds[] = {
    {1, 1062500000},   {2, 2125000000},   {4, 4250000000},   {8, 8500000000},   {10, 10625000000},
    {16, 17000000000}, {22, 17000000000}, {32, 21250000000}, {50, 34000000000}, {100, 68000000000},
};
constexpr std::uint32_t kSpeedCode16Gb = 16;
constexpr std::uint64_t kConverged16GbSpeed = 10625000000;

// Rules are tried from the top, so the narrower one must stand first: a 32 Gb chip on a board that
// isPelko16GHBA accepts gives 17000000000, but would give 34000000000 if the plain 32 Gb rule came
// before it. The last rule accepts every device and serves as the default.
struct MaxSpeedRule {
    bool (*applies)(const MORIX_SDMDevice&, int chip_type);
    std::uint64_t bits_per_second;
};

// The chip family's top speed: the first rule that applies.
const MaxSpeedRule kMaxSpeedRules[] = {
    {[](const MORIX_SDMDevice&, int t) { return t == kChipType64Gb; }, 68000000000},
    {[](const MORIX_SDMDevice& d, int t) { return t == kChipType32Gb && (isPelko16GHBA(&d) || isSarnoth16GHBA(&d)); },
     17000000000},
    {[](const MORIX_SDMDevice&, int t) { return t == kChipType32Gb; }, 34000000000},
    {[](const MORIX_SDMDevice&, int t) { return t == kChipType16Gb; }, 17000000000},
    {[](const MORIX_SDMDevice&, int t) { return IsConvergedChipType(t); }, 10625000000},
    {[](const MORIX_SDMDevice& d, int) { return GetYDQ8GbType(&d) != 0; }, 8500000000},
    {[](const MORIX_SDMDevice& d, int) { return GetYDQ4GbType(&d) > 0; }, 4250000000},
    {[](const MORIX_SDMDevice&, int) { return true; }, 2125000000},
};

// The code is an index into the table: 1 gives 10, 7 gives 1, 9 gives 17, and 10 is past the end
// and gives 0.
std::uint16_t port_type(std::uint8_t code) { return code < std::size(kPortTypes) ? kPortTypes[code] : 0; }

// Suspended (2) and every unlisted state store the same value, 1; only the log line tells them
// apart.
std::uint16_t port_state(std::uint8_t state) {
    switch (state) {
    case 1: Log::DebugPrint("Port state ok..."); return 2;
    case 3: Log::DebugPrint("Port state - Loopdown..."); return 6;
    case 2: Log::DebugPrint("Port state - Suspended..."); return 1;
    default: Log::DebugPrint("Port state - other ..."); return 1;
    }
}

std::uint64_t port_speed(std::uint32_t code, int chip_type) {
    // This test has to come before the table search, which would answer 17000000000 for code 16 on
    // a converged chip instead of 10625000000.
    if (code == kSpeedCode16Gb && IsConvergedChipType(chip_type)) return kConverged16GbSpeed;
    for (const SpeedCode& speed : kPortSpeeds)
        if (speed.code == code) return speed.bits_per_second;
    return 0;
}

std::uint64_t max_speed(const MORIX_SDMDevice& device) {
    const int chip_type = GetYDQType(&device);
    for (const MaxSpeedRule& rule : kMaxSpeedRules)
        if (rule.applies(device, chip_type)) return rule.bits_per_second;
    return 0;
}

// Taking the array by reference keeps its length in the type, so a field that is not exactly 8
// bytes fails to compile.
std::span<const std::uint8_t, 8> wwn_of(const std::uint8_t (&bytes)[8]) {
    return std::span<const std::uint8_t, 8>(bytes);
}

// "Not Available" for a WWN whose two halves are both zero.
void fabric_wwn(PortText& to, const std::uint8_t (&wwn)[8]) {
    const bool zero = std::all_of(std::begin(wwn), std::end(wwn), [](std::uint8_t b) { return b == 0; });
    copy_text(to, zero ? std::string(kNotAvailable) : wwn_text(wwn_of(wwn)));
}

// The fields the device record's port property decides, as a build and a
// port property update derive them.
void derive_link_fields(FCPortListEntry& entry, const MORIX_SDMDevice& device) {
    // Everything below is read from the record in memory; nothing here refreshes it, so the values
    // are as recent as the caller's last refresh.
    const DEVICEPORTPROPERTY& port = device.DevicePortProperty;
    copy_text(entry.NodeName, wwn_text(wwn_of(device.DeviceNodeProperty.WWN)));
    copy_text(entry.PortName, wwn_text(wwn_of(port.WWN)));
    entry.PortState = port_state(port.PortState);
    entry.PortType = port_type(port.PortType);
    entry.Speed = port_speed(port.PortSpeed, GetYDQType(&device));
    std::copy(std::begin(port.PortID), std::end(port.PortID), entry.PortID.begin());
    // Keeps the low 16 bits: an Instance of 0x00010002 becomes 2. The QoS methods pass this number
    // to the library to name the port.
    entry.DeviceNumber = static_cast<std::uint16_t>(device.Instance & 0xFFFF);
    entry.LinkStatus = device.DeviceStatusWord;
    entry.LinkState2 = port.LinkState2;
    entry.LinkState3 = port.LinkState3;
    entry.SupportedSpeed = port.SupportedSpeed;
    fabric_wwn(entry.PrincipalFabricWWN, port.PrincipalFabricWWN);
    fabric_wwn(entry.AdjacentFabricWWN, port.AdjacentFabricWWN);
    // The two masked bits stay in their places, so the field is zero or nonzero, not 0 or 1.
    entry.ScmSupport = device.DeviceDriverProperty.Attributes & kScmSupportBits;
    entry.ScmCurrentEvents = port.ScmCurrentEvents;
    entry.ScmLinkEventType = port.ScmLinkEventType;
    entry.ScmLinkEventThreshold = port.ScmLinkEventThreshold;
    entry.ScmDeliveryReason = port.ScmDeliveryReason;
    entry.ScmCongestionEventType = port.ScmCongestionEventType;
    entry.ScmCongestionEventPeriod = port.ScmCongestionEventPeriod;
    entry.ScmCongestionSeverity = port.ScmCongestionSeverity;
    entry.ScmFabricConnectionFlags = port.ScmFabricConnectionFlags;
    entry.ScmCurrentState = port.ScmCurrentState;
    entry.ScmSecsSinceLastEvent = port.ScmSecsSinceLastEvent;
    entry.ScmLinkIntegrityEvents = port.ScmLinkIntegrityEvents;
    entry.ScmDeliveryNotificationEvents = port.ScmDeliveryNotificationEvents;
}

// Appends ";" while the text has room for it, then `field` when it fits
// whole: a field that does not fit leaves the ";" alone.
void append_vpd_field(std::string& text, const VpdText& field) {
    const std::string value = field_text(field);
    if (value.empty()) return;
    // The separator is added before the value is measured. With 2040 characters and a 10-character
    // value, the ";" makes 2041, and 2051 exceeds 2046, so the value is dropped. A later
    // 4-character field still fits: 2042 plus 4 is exactly 2046.
    if (text.size() <= kVpdTextLimit) text.push_back(';');
    if (text.size() + value.size() <= kVpdTextLimit) text.append(value);
}

}  // namespace

void BuildVPDData(FCPortListEntry& entry, int chip_type) {
    // The four identity fields are joined even when empty, so their positions stay fixed: a
    // product id P and serial S alone give "P;;S;". Later fields are skipped with their separator
    // when empty, so a reader cannot tell them by position.
    std::string text = field_text(g_productId) + ";" + field_text(g_partNumber) + ";" + field_text(g_serialNumber) +
                       ";" + field_text(g_engineeringDateCode);
    for (const VpdText* field : {&g_fcCodeVersion, &g_fruNumberVersion, &g_miscInfo, &g_manufacturingId, &g_efiVersion,
                                 &g_fwVersion, &g_biosVersion, &g_fcodeVersion})
        append_vpd_field(text, *field);
    // Three outcomes are kept apart for the multiboot version: its text, "Unknown" when a
    // converged chip reports none, and "N/A" for other chips.
    if (IsConvergedChipType(chip_type)) {
        append_vpd_field(text, g_flashImageVersion);
        const std::string multiboot = field_text(g_multibootVersion);
        copy_text(entry.FlashMultiBootVersion, multiboot.empty() ? std::string("Unknown") : multiboot);
    } else {
        copy_text(entry.FlashMultiBootVersion, "N/A");
    }
    copy_text(entry.VPDData, text);
}

namespace {

// The port's key: serial number, node name and port name joined by '_'.
std::string instance_id(const FCPortListEntry& entry) {
    // Reads the entry's own texts, so the serial number and both names must be filled in before
    // this is called.
    std::string id = field_text(entry.SerialNumber);
    id += '_';
    id += field_text(entry.NodeName);
    id += '_';
    id += field_text(entry.PortName);
    return id;
}

void copy_option_rom_versions(FCPortListEntry& entry, const MORIX_SDMDevice& device) {
    // The option ROM texts are global. They are cleared first, since the read's result is not
    // checked and a text it leaves unset would otherwise still be the previous port's.
    ClearOptionROMTexts();
    constexpr int kFirstOptionRomChipType = 6;
    // Chip types below 6 are never asked for their option ROM; all four versions say "N/A"
    // instead.
    if (GetYDQType(&device) < kFirstOptionRomChipType) {
        for (PortText* text : {&entry.OptionROMBIOSVersion, &entry.OptionROMFCodeVersion, &entry.OptionROMEFIVersion,
                               &entry.OptionROMFirmwareVersion})
            copy_text(*text, "N/A");
        return;
    }
    GetHBAOptionROMVersions(&device);
    copy_text(entry.OptionROMBIOSVersion, field_text(g_optionROMBIOS));
    copy_text(entry.OptionROMFCodeVersion, field_text(g_optionROMFCode));
    copy_text(entry.OptionROMEFIVersion, field_text(g_optionROMEFI));
    copy_text(entry.OptionROMFirmwareVersion, field_text(g_optionROMFirmware));
}

// Calls `visit` for every FC and FCoE protocol entry in tree order.
template <class Visit>
void for_each_fc_protocol(const _morix_list_t& tree, Visit&& visit) {
    // Counting and filling both go through this walk, so they see the same entries in the same
    // order and the indexes handed out stay below the count.
    for_each_entry<_morix_adapter_t>(&tree, [&](const _morix_adapter_t& adapter) {
        for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [&](const _morix_phy_port_t& port) {
            for_each_entry<_morix_protocol_t>(port.ProtocolList, [&](const _morix_protocol_t& protocol) {
                if (is_fc_protocol(protocol)) visit(adapter, port, protocol);
            });
        });
    });
}

}  // namespace

void buildFCPortList() {
    Log::DebugPrint("Entering buildFCPortList");
    // Without a tree the function returns before the old list is touched.
    const _morix_list_t* tree = MORIX_GetAdapterList();
    if (tree == nullptr) {
        Log::DebugPrint("buildFCPortList: no adapter list");
        return;
    }
    std::uint32_t count = 0;
    for_each_fc_protocol(*tree, [&](const auto&, const auto&, const auto&) { ++count; });
    // The list is emptied before the allocation, so a failure below leaves a count of 0 with no
    // block, which callers can still iterate as an empty range.
    g_FCPortList.count = 0;
    g_FCPortList.entries.reset();
    if (count != 0) {
        try {
            // make_unique value-initialises the array, so every entry starts with Valid 0, a null
            // pDevice and zero-filled texts. Fields that createFCPort skips keep those zeros.
            g_FCPortList.entries = std::make_unique<FCPortListEntry[]>(count);
        } catch (const std::bad_alloc&) {
            Log::LogError("buildFCPortList: Error no memory for %u FC ports!", count);
            return;
        }
        g_FCPortList.count = count;
    }
    std::uint32_t index = 0;
    for_each_fc_protocol(
        *tree, [&](const _morix_adapter_t& adapter, const _morix_phy_port_t& port, const _morix_protocol_t& protocol) {
            // The tree is the library's; the device record is handed to its
            // FC operations, which take it as writable.
            auto& device = const_cast<MORIX_SDMDevice&>(protocol.FCInfo.Device);
            createFCPort(adapter, port, protocol, device, index++);
        });
    Log::DebugPrint("Exiting  buildFCPortList, %u FC ports", g_FCPortList.count);
}

void createFCPort(const _morix_adapter_t& adapter, const _morix_phy_port_t& physicalPort,
                  const _morix_protocol_t& protocol, MORIX_SDMDevice& device, std::uint32_t index) {
    // The index is not checked here: the block must already be allocated and the index must lie
    // within it.
    FCPortListEntry& entry = g_FCPortList.entries[index];
    const int chip_type = GetYDQType(&device);

    // Clears the shared VPD texts so that this port cannot pick up what was read for the one
    // before it.
    ClearVPDTexts();
    entry.VPDData.fill('\0');
    // A return of 0 means the texts were read. Otherwise BuildVPDData is skipped, and both VPDData
    // and, in a newly built entry, FlashMultiBootVersion stay empty.
    if (GetHBAVPDData(&device) == 0)
        BuildVPDData(entry, chip_type);
    else
        Log::DebugPrint("Brenik_FC_Port: createFCPort: Unable to retrieve VPD data!");
    copy_option_rom_versions(entry, device);

    copy_text(entry.SerialNumber, field_text(adapter.SerialNumber));
    derive_link_fields(entry, device);
    // Must follow the serial number and derive_link_fields, which supply the three parts of the
    // key. updatePortProperty does not compute it again.
    copy_text(entry.InstanceID, instance_id(entry));
    entry.PhyPortNumber = physicalPort.PortNumber;
    entry.MaxSpeed = max_speed(device);
    copy_text(entry.AdapterModel, field_text(device.DeviceNodeProperty.Model));
    entry.IsFCoE = IsConvergedChipType(chip_type) ? 1 : 0;
    // The MAC address is fetched for converged chips alone; in a newly built entry of another chip
    // it stays all zero.
    if (entry.IsFCoE != 0) GetDeviceMacAddress(&device, entry.ENodeMACAddress);
    GetPCIPortInfo(protocol, &device, index);
    // Borrowed, not copied: the pointer is good only while the adapter tree it points into exists.
    entry.pDevice = &device;
    entry.Valid = 1;
}

void updatePortProperty(std::uint32_t index) {
    // With 4 entries, indexes 0 to 3 pass; 4 and above are ignored without an error, as is an
    // entry with no device record.
    if (index >= g_FCPortList.count) return;
    FCPortListEntry& entry = g_FCPortList.entries[index];
    if (entry.pDevice == nullptr) return;
    // Only the link-dependent fields are renewed. VPD, option ROM versions, MaxSpeed, the PCI
    // fields and the key stay as the build left them.
    derive_link_fields(entry, *entry.pDevice);
    entry.Valid = 1;
}

// Frees the entries but not the device records, which belong to the tree. Pointers to entries held
// elsewhere dangle after this.
void removeFCPortList() {
    g_FCPortList.count = 0;
    g_FCPortList.entries.reset();
}

// Returns 0 for a null device too, so the result does not show whether the entry was filled.
int GetPCIPortInfo(const _morix_protocol_t& protocol, const MORIX_SDMDevice* device, std::uint32_t index) {
    if (device == nullptr) {
        Log::DebugPrint("GetPCIPortInfo: pDevice is NULL");
        return 0;
    }
    FCPortListEntry& entry = g_FCPortList.entries[index];
    entry.DeviceID = device->DeviceChipProperty.DeviceID;
    entry.ChipType = device->DeviceChipProperty.ChipType;
    // The bus address comes from the protocol entry, while the device id and chip type above come
    // from the device record.
    entry.PCIBusNumber = protocol.BusNumber;
    entry.PCIDeviceNumber = protocol.DeviceNumber;
    entry.PCIFunctionNumber = protocol.FunctionNumber;
    Log::DebugPrint("GetPCIPortInfo: DeviceID=0x%04X ChipType=0x%04X Bus=%u Device=%u Function=%u", entry.DeviceID,
                    entry.ChipType, entry.PCIBusNumber, entry.PCIDeviceNumber, entry.PCIFunctionNumber);
    return 0;
}
