// The FC model builder: the FC half of the adapter tree from the tool's
// device database, and the lookup of a caller's device copy.
#include "fchelper.h"

#include "common2_internal.h"

#include "chiptype_internal.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefabric.h"
#include "morix/coreutil.h"
#include "morix/fcbkfu.h"
#include "morix/logmessage2.h"
#include "morix/supportedversion.h"
#include "morix/utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace morix::api::fc {
namespace {

// The supported-speed bits of the port property: 4, 8 and 16 Gb; 8, 16
// and 32 Gb; 32 Gb; 16 Gb.
constexpr std::uint8_t kSpeeds4To16 = 0x38;
constexpr std::uint8_t kSpeeds8To32 = 0x70;
constexpr std::uint8_t kSpeed32 = 0x40;
constexpr std::uint8_t kSpeed16 = 0x20;
// The tool core's chip types whose supported speed the driver may not know.
constexpr int kFirstSpeedDefaultChip = 25;
constexpr int kSecondSpeedDefaultChip = 27;
// The API's chip types of FCoE functions.
constexpr std::uint32_t kFcoeChipTypes[] = {15, 17, 21, 26};
// The API's only 8 Gb chip; its chip types from the 4 Gb ones on.
constexpr std::uint16_t k8GbDeviceId = 0x2532;
constexpr std::uint32_t kFirst4GbOrNewerChip = 8;
constexpr std::uint32_t kOtherFunction = 6;

// The parameters are references to arrays of 8, so sizeof a is the full 8 bytes; with plain
// pointers it would be the pointer's size. Bytes are compared raw, in stored order.
bool same_wwn(const std::uint8_t (&a)[8], const std::uint8_t (&b)[8]) { return std::memcmp(a, b, sizeof a) == 0; }

// A port is recognised only when both its node name and its port name match. Ports of one adapter
// may share a node name, so the node name alone would not tell them apart. Every record lookup in
// this file that goes by name uses this pair.
bool same_names(const SDMDevice& device, const std::uint8_t (&wwnn)[8], const std::uint8_t (&wwpn)[8]) {
    return same_wwn(device.DeviceNodeProperty.WWN, wwnn) && same_wwn(device.DevicePortProperty.WWN, wwpn);
}

// A function's place on the PCI bus, each part narrowed to 8 bits to match the entries it is
// compared with and copied into.
struct PciPlace {
    std::uint8_t bus;
    std::uint8_t device;
    std::uint8_t function;
};

PciPlace pci_place(const SDMDevice& device) {
    // The slot number packs two values: the device in the bits above the low three, the function
    // in the low three. A slot of 0x21 (33) gives device 33 >> 3 = 4 and function 33 & 7 = 1.
    const auto slot = static_cast<std::uint8_t>(device.DeviceChipProperty.PciSlotNumber);
    return {static_cast<std::uint8_t>(device.DeviceChipProperty.PciBusNumber), static_cast<std::uint8_t>(slot >> 3),
            static_cast<std::uint8_t>(slot & 0x7)};
}

void log_device(const SDMDevice& d, const char* serial) {
    // The precisions in the formats below bound each read, so a property text without a terminator
    // is not followed past 32 or 80 characters. The serial has no such bound and must arrive
    // terminated, which add_port ensures. The arrays wwn_text returns are temporaries that live
    // until the logging call ends, so passing their data() is valid.
    const DEVICENODEPROPERTY& node = d.DeviceNodeProperty;
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() serial number = %s", serial);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() node serial number = %.32s", node.SerialNumber);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() WWNN = %s", wwn_text(node.WWN).data());
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() DriverVersion = %.32s", node.DriverVersion);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() FirmwareVersion = %.32s", node.FirmwareVersion);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() OptionRomVersion = %.32s", node.OptionRomVersion);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() Manufacturer = %.80s", node.Manufacturer);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() DeviceFlashSequenceNumber = %u", d.DeviceFlashSequenceNumber);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() WWPN = %s", wwn_text(d.DevicePortProperty.WWN).data());
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() DeviceName = %.32s", d.DevicePortProperty.DeviceName);
    LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() PortSpeed = %u", d.DevicePortProperty.PortSpeed);
}

// The fabric names of the database's own record of the port: the tool
// list's records are copies made before the names were refreshed.
void take_fabric_names(SDMDevice& listed) {
    DEVICEPORTPROPERTY& port = listed.DevicePortProperty;
    for (const SDMDevice* core = GetDeviceList()->Head; core != nullptr; core = core->Next) {
        // There is no break after a match, so if several database records carried the same two
        // names, the last of them would decide the fabric names. Without a match the listed record
        // keeps the names it had.
        if (!same_names(*core, listed.DeviceNodeProperty.WWN, port.WWN)) continue;
        LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() Before PrincipalFabricWWN = %s, AdjacentFabricWWN = %s",
                 wwn_text(port.PrincipalFabricWWN).data(), wwn_text(port.AdjacentFabricWWN).data());
        std::memcpy(port.PrincipalFabricWWN, core->DevicePortProperty.PrincipalFabricWWN,
                    sizeof port.PrincipalFabricWWN);
        std::memcpy(port.AdjacentFabricWWN, core->DevicePortProperty.AdjacentFabricWWN, sizeof port.AdjacentFabricWWN);
        LogDebug(__FILE__, __LINE__, "BuildAdapterInfoForFC() After PrincipalFabricWWN = %s, AdjacentFabricWWN = %s",
                 wwn_text(port.PrincipalFabricWWN).data(), wwn_text(port.AdjacentFabricWWN).data());
    }
}

// The supported speeds of chip types whose driver may not report them: the
// adapter family's defaults unless the driver version says it knows.
void settle_supported_speed(SDMDevice& d) {
    // This is the tool core's chip type, not the API's number from GetYDQType, so it must be
    // compared with the two core constants only. Any other chip type keeps the speed its driver
    // reported.
    const int chip = CoreGetYDQType(&d);
    if (chip != kFirstSpeedDefaultChip && chip != kSecondSpeedDefaultChip) return;
    // One byte longer than the record's field and zeroed first, so the text stays terminated even
    // when the version fills the whole field.
    std::array<char, sizeof d.DeviceNodeProperty.DriverVersion + 1> driver{};
    std::memcpy(driver.data(), d.DeviceNodeProperty.DriverVersion, sizeof d.DeviceNodeProperty.DriverVersion);
    if (isEsxDriverWithSupportedSpeed(driver.data()) != 0) return;
    // The tests run from general to specific and a later match replaces an earlier one: a
    // mezzanine 32 Gb card ends with 0x40 whatever the line before chose. In these masks 0x08
    // stands for 4 Gb, 0x10 for 8, 0x20 for 16 and 0x40 for 32, so 0x38 is 0x08 + 0x10 + 0x20 and
    // 0x70 is 0x10 + 0x20 + 0x40. Keep the order when adding a family.
    std::uint8_t speed = kSpeeds4To16;
    if (isPelko32GHBA(&d) != 0 || isSarnoth32GHBA(&d) != 0) speed = kSpeeds8To32;
    if (isMezz32GHBA(&d) != 0) speed = kSpeed32;
    if (isMezz16GHBA(&d) != 0) speed = kSpeed16;
    LogDebug(__FILE__, __LINE__,
             "BuildAdapterInfoForFC() isDriverWithSupportedSpeed fails as current driver doesn't support speed "
             "information, so use the default values");
    // The default is written into the listed record itself, so the copy PopulateProtocolEntryInfo
    // makes later carries it too.
    d.DevicePortProperty.SupportedSpeed = speed;
}

// The device's adapter entry, made and filled when the tree has none yet;
// null when it cannot be made.
_morix_adapter_t* adapter_of(_morix_list_t& adapters, SDMDevice& d, const char* serial) {
    // Devices with the same serial number share one adapter entry. The entry is filled only when
    // it is made, so its adapter-wide values come from the first port met; later ports only add
    // below it.
    if (_morix_adapter_t* found = FindAdapterEntryUsingSerialNo(&adapters, serial)) return found;
    _morix_adapter_t* made = CreateAdapterEntry(&d);
    if (made == nullptr) return nullptr;
    append(adapters, made);
    PopulateAdapterEntryInfo(made, &d);
    return made;
}

_morix_phy_port_t* port_of(_morix_adapter_t& adapter, const SDMDevice& d) {
    // An existing entry is reused, which lets several functions hang under one physical port.
    if (_morix_phy_port_t* found = FindPhyPortEntry(adapter.PhyPortList, &d)) return found;
    _morix_phy_port_t* made = CreatePhyPortEntry(&d);
    if (made == nullptr) return nullptr;
    // The list is passed together with the function that creates it, so the first port can bring
    // its list into being. When this fails nothing has linked the new entry, so it is freed here.
    if (!append_creating(adapter.PhyPortList, made, core_CreatePhyPortList)) {
        CoreFree(made);
        return nullptr;
    }
    return made;
}

_morix_protocol_t* protocol_of(_morix_phy_port_t& port, const SDMDevice& d) {
    // Keyed by the two names, so building into the same tree again finds the earlier entry instead
    // of adding a duplicate. As in port_of, an entry that could not be linked is freed before null
    // is returned.
    if (_morix_protocol_t* found = FindProtocolEntry(port.ProtocolList, &d)) return found;
    _morix_protocol_t* made = CreateProtocolEntry(&d);
    if (made == nullptr) return nullptr;
    if (!append_creating(port.ProtocolList, made, core_CreateProtocolList)) {
        CoreFree(made);
        return nullptr;
    }
    return made;
}

void add_port(_morix_list_t& adapters, SDMDevice& d) {
    // Sized like the adapter's own serial field, since this text is compared with that field; the
    // last byte is then forced to zero so that logging and comparing it stay in bounds.
    std::array<char, sizeof(_morix_adapter_t::SerialNumber)> serial{};
    GetAdapterSerialNo(&d, serial.data());
    serial.back() = '\0';
    log_device(d, serial.data());
    // Both corrections change the listed record in place and must come before the protocol entry
    // is filled, because that step copies the record into the tree. Done afterwards, the tree
    // would keep the old fabric names and speed.
    take_fabric_names(d);
    settle_supported_speed(d);
    _morix_adapter_t* adapter = adapter_of(adapters, d, serial.data());
    // Each level needs the one above it, so a failure ends the work for this port only. Whatever
    // was already added stays in the tree, and the caller goes on with the next device.
    if (adapter == nullptr) return;
    _morix_phy_port_t* port = port_of(*adapter, d);
    if (port == nullptr) return;
    // Filled whether the entry was found or newly made, so an existing one is refreshed from the
    // current record.
    if (_morix_protocol_t* protocol = protocol_of(*port, d)) PopulateProtocolEntryInfo(protocol, &d);
}

}  // namespace

SDMDevice* GetSDMDevice(const MORIX_SDMDevice* device) {
    if (device == nullptr) return nullptr;
    // Only the two names of the caller's copy are used; its other fields may be stale without
    // affecting the lookup.
    return GetSDMDevice(device->DeviceNodeProperty.WWN, device->DevicePortProperty.WWN);
}

// The result points at the tool list's own record, not at a copy, so writes through it change what
// later calls see. The first match wins, and null means no listed port has both names.
SDMDevice* GetSDMDevice(const std::uint8_t (&wwnn)[8], const std::uint8_t (&wwpn)[8]) {
    for (SDMDevice* listed = GetMyDeviceList()->Head; listed != nullptr; listed = listed->Next) {
        if (same_names(*listed, wwnn, wwpn)) return listed;
    }
    return nullptr;
}

int BuildAdapterInfoForFC(_morix_list_t* adapters) {
    // Runs before the checks below, so it takes place even when there is no tree to fill or no
    // device in the list.
    fcBKFUInit();
    const SDMDeviceList* devices = GetMyDeviceList();
    if (adapters == nullptr || devices->Head == nullptr) return 0;
    // Must come before the loop: add_port copies the fabric names from the database records that
    // this call refreshes.
    CoreUpdateFabricWWN();
    for (SDMDevice* d = devices->Head; d != nullptr; d = d->Next) add_port(*adapters, *d);
    // Every path returns 0, so a port that could not be added shows only by its absence from the
    // tree.
    return 0;
}

_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters, const char* serial) {
    if (adapters == nullptr || serial == nullptr) return nullptr;
    LogDebug(__FILE__, __LINE__, "FindAdapterEntryUsingSerialNo() entered with serial number = %s", serial);
    _morix_adapter_t* match = nullptr;
    // The walk has no early exit; the test for null makes the first match stick. Letter case is
    // ignored, and the comparison stops at the field's size, so an entry serial that fills its
    // field is not read past its end.
    for_each_entry<_morix_adapter_t>(adapters, [&](_morix_adapter_t& adapter) {
        if (match == nullptr && strncasecmp(adapter.SerialNumber, serial, sizeof adapter.SerialNumber) == 0)
            match = &adapter;
    });
    if (match != nullptr)
        LogDebug(__FILE__, __LINE__, "FindAdapterEntryUsingSerialNo() found a matching adapter = %s", serial);
    else
        LogDebug(__FILE__, __LINE__,
                 "FindAdapterEntryUsingSerialNo() did not find an adapter with matching serial number = %s", serial);
    return match;
}

// Sets only the serial number, the key by which FindAdapterEntryUsingSerialNo finds the entry for
// the adapter's next port. The entry is not yet in a list; adapter_of links it and has the rest
// filled in.
_morix_adapter_t* CreateAdapterEntry(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    _morix_adapter_t* adapter = core_CreateAdapterEntry();
    if (adapter == nullptr) return nullptr;
    std::array<char, sizeof adapter->SerialNumber> serial{};
    GetAdapterSerialNo(device, serial.data());
    copy_text(adapter->SerialNumber, serial.data(), serial.size());
    LogDebug(__FILE__, __LINE__, "CreateAdapterEntry() created an adapter with serial number = %s",
             adapter->SerialNumber);
    return adapter;
}

void PopulateAdapterEntryInfo(_morix_adapter_t* adapter, SDMDevice* device) {
    if (adapter == nullptr || device == nullptr) return;
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    adapter->AdapterType = GetAdapterFunctionType(chip.DeviceID);
    copy_text(adapter->Manufacturer, node.Manufacturer, sizeof node.Manufacturer);
    adapter->ChipRevision = chip.ChipType;
    adapter->VendorID = chip.VendorID;
    adapter->SubVendorID = chip.SubVendorID;
    adapter->SubSystemID = chip.SubSystemID;
    adapter->PciBusNumber = chip.PciBusNumber;
    copy_text(adapter->FirmwareVersion, node.FirmwareVersion, sizeof node.FirmwareVersion);
    // Trimmed after copying, so only the adapter's text changes and the device record keeps its
    // original.
    Trim(adapter->FirmwareVersion);
    copy_text(adapter->AdapterModel, node.Model, sizeof node.Model);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() Adapter Type = %u", adapter->AdapterType);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() Manufacturer = %s", adapter->Manufacturer);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() ChipRevision = %u", adapter->ChipRevision);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() VendorID = %u", adapter->VendorID);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() SubVendorID = %u", adapter->SubVendorID);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() SubSystemID = %u", adapter->SubSystemID);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() PciBusNumber = %u", adapter->PciBusNumber);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() FirmwareVersion = %s", adapter->FirmwareVersion);
    LogDebug(__FILE__, __LINE__, "FC PopulateAdapterEntryInfo() AdapterModel = %s", adapter->AdapterModel);
    GetHBAOptionROMVersions(adapter, device);
}

std::uint8_t GetPhyPortNumber(const SDMDevice* device) {
    // Both callers in this file rule out a null device first, so there the 0 for null never ends
    // up as a port number.
    return device == nullptr ? 0 : device->DeviceChipProperty.PortNumber;
}

_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    const PciPlace place = pci_place(*device);
    const std::uint8_t number = GetPhyPortNumber(device);
    _morix_phy_port_t* match = nullptr;
    for_each_entry<_morix_phy_port_t>(ports, [&](_morix_phy_port_t& port) {
        // The function number is left out on purpose of the key: slots 0x20 and 0x22 on one bus
        // are both device 4, functions 0 and 2, and share one physical port when their port
        // numbers agree. Each then gets its own protocol entry.
        if (match == nullptr && port.BusNumber == place.bus && port.DeviceNumber == place.device &&
            port.PortNumber == number)
            match = &port;
    });
    return match;
}

_morix_phy_port_t* CreatePhyPortEntry(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    _morix_phy_port_t* port = core_CreatePhyPortEntry();
    if (port == nullptr) return nullptr;
    const PciPlace place = pci_place(*device);
    // These three fields are exactly what FindPhyPortEntry compares. Leaving one unset would make
    // the next function of the same port create a second entry.
    port->PortNumber = GetPhyPortNumber(device);
    port->BusNumber = place.bus;
    port->DeviceNumber = place.device;
    LogDebug(__FILE__, __LINE__, "CreatePhyPortEntry() Physical Port number = %u", port->PortNumber);
    LogDebug(__FILE__, __LINE__, "CreatePhyPortEntry() Bus number = %u", port->BusNumber);
    LogDebug(__FILE__, __LINE__, "CreatePhyPortEntry() Device number = %u", port->DeviceNumber);
    return port;
}

_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    _morix_protocol_t* match = nullptr;
    for_each_entry<_morix_protocol_t>(protocols, [&](_morix_protocol_t& protocol) {
        if (match == nullptr && same_wwn(protocol.FCInfo.WWNN, device->DeviceNodeProperty.WWN) &&
            same_wwn(protocol.FCInfo.WWPN, device->DevicePortProperty.WWN))
            match = &protocol;
    });
    if (match != nullptr) {
        LogDebug(__FILE__, __LINE__, "FindProtocolEntry() found a matching protocol entry WWNN = %s",
                 wwn_text(match->FCInfo.WWNN).data());
        LogDebug(__FILE__, __LINE__, "FindProtocolEntry() found a matching protocol entry WWPN = %s",
                 wwn_text(match->FCInfo.WWPN).data());
    }
    return match;
}

_morix_protocol_t* CreateProtocolEntry(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    _morix_protocol_t* protocol = core_CreateProtocol();
    if (protocol == nullptr) return nullptr;
    // The two names are the key FindProtocolEntry searches by, so they are set at creation, before
    // the entry is linked and filled.
    std::memcpy(protocol->FCInfo.WWNN, device->DeviceNodeProperty.WWN, sizeof protocol->FCInfo.WWNN);
    std::memcpy(protocol->FCInfo.WWPN, device->DevicePortProperty.WWN, sizeof protocol->FCInfo.WWPN);
    LogDebug(__FILE__, __LINE__, "CreateProtocolEntry() WWNN = %s", wwn_text(protocol->FCInfo.WWNN).data());
    LogDebug(__FILE__, __LINE__, "CreateProtocolEntry() WWPN = %s", wwn_text(protocol->FCInfo.WWPN).data());
    return protocol;
}

void PopulateProtocolEntryInfo(_morix_protocol_t* protocol, const SDMDevice* device) {
    if (protocol == nullptr || device == nullptr) return;
    // Takes the record as it is now, including the fabric names and default speed add_port has
    // just settled.
    CopyToMORIXSDMDevice(device, &protocol->FCInfo.Device);
    const PciPlace place = pci_place(*device);
    protocol->BusNumber = place.bus;
    protocol->DeviceNumber = place.device;
    protocol->FunctionNumber = place.function;
    // The API's chip type, which is the numbering kFcoeChipTypes uses; the core's type must not be
    // mixed in here. Type 21, for instance, is in the list and gives FCoE, while 25 is not and
    // gives FC.
    const std::uint32_t chip = GetYDQType(device);
    protocol->ProtocolType =
        std::find(std::begin(kFcoeChipTypes), std::end(kFcoeChipTypes), chip) != std::end(kFcoeChipTypes)
            ? MORIX_PROTOCOL_FCOE
            : MORIX_PROTOCOL_FC;
    LogDebug(__FILE__, __LINE__, "PopulateProtocolEntryInfo() pDeviceIter->DeviceHandle = %u",
             protocol->FCInfo.Device.DeviceHandle);
    LogDebug(__FILE__, __LINE__, "PopulateProtocolEntryInfo() BusNumber = %u", protocol->BusNumber);
    LogDebug(__FILE__, __LINE__, "PopulateProtocolEntryInfo() DeviceNumber = %u", protocol->DeviceNumber);
    LogDebug(__FILE__, __LINE__, "PopulateProtocolEntryInfo() FunctionNumber = %u", protocol->FunctionNumber);
    LogDebug(__FILE__, __LINE__, "PopulateProtocolEntryInfo() ProtocolType = %u", protocol->ProtocolType);
}

int CheckFCStructureSizes() { return 0; }

std::array<char, 24> wwn_text(const std::uint8_t (&wwn)[8]) {
    // Eight bytes of two hex digits make 16 characters, seven dashes make 23, and the terminator
    // fills the 24. Returning the array by value gives each call its own text, so two can be used
    // in one log line and nothing needs freeing.
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

std::uint32_t GetAdapterFunctionType(std::uint32_t deviceId) {
    // The range test comes before the narrowing cast, which would otherwise drop the high bits:
    // 0x12532 would be looked up as 0x2532. Such wide values get the other-function type instead.
    const std::uint32_t type =
        deviceId > 0xFFFF ? kOtherFunction : morix::adapter_function_type(static_cast<std::uint16_t>(deviceId));
    LogDebug(__FILE__, __LINE__, "GetAdapterFunctionType() returned an adapter type = %u", type);
    return type;
}

std::uint32_t GetYDQType(const SDMDevice* device) {
    // The 0 for a null device lies below kFirst4GbOrNewerChip, so GetYDQ4GbOrNewerType answers 0
    // for null without a check of its own.
    return device == nullptr ? 0 : morix::api_chip_type(device->DeviceChipProperty.DeviceID);
}

std::uint32_t GetYDQ4GbType(const SDMDevice* device) { return CoreGetYDQ4GbType(device); }

std::uint32_t GetYDQ8GbType(const SDMDevice* device) {
    return device != nullptr && device->DeviceChipProperty.DeviceID == k8GbDeviceId ? 1 : 0;
}

std::uint32_t GetYDQ4GbOrNewerType(const SDMDevice* device) {
    // Relies on the API's chip types being numbered so that every type from 8 up is a 4 Gb or
    // newer chip; a new type must keep to that order.
    return GetYDQType(device) >= kFirst4GbOrNewerChip ? 1 : 0;
}

}  // namespace morix::api::fc
