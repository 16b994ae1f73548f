// The adapter-entry build of the inventory rebuild: which core records become
// tool-list records, in which order, and the adapter-entry list made from
// them. Three passes over chains of record copies: the usable physical
// ports sorted by port name (with first entries for them and their virtual
// ports), each port followed by its virtual ports, and the final entries
// once the rebuild has sorted the chain by serial number.
#include "morix/rebuild.h"

#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreadapterssid.h"
#include "coreutil_internal.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/npivcli.h"
#include "morix/optionstate.h"
#include "morix/qos.h"
#include "morix/qosconsistency.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_copy.h"
#include "field_text.h"
#include "record_list.h"
#include "morix_boundary.h"

namespace {

using morix::inventory::copy_of;
using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::is_vmware_driver;
using morix::inventory::pci_address;
using morix::inventory::PciAddress;

constexpr std::size_t kSerialSize = 32;
constexpr uint16_t kNoVsan = 0xFFFF;
constexpr uint16_t kQoSBeyondCapablePorts = 2;
constexpr uint16_t kNotLoadedDeviceId = 0x2431;
constexpr CoreYdqType kLastFirstGenerationChip = 7;
constexpr CoreYdqType kLastChipWithoutVirtualPorts = 9;
// Virtual ports of these chips carry QoS settings of their own.
constexpr CoreYdqType kLastChipWithoutVportQoS = 11;
constexpr CoreYdqType kChipWithoutVportQoS = 13;
constexpr CoreYdqType kTargetModeChip = 27;
constexpr CoreYdqType kWennaChips[] = {21, 24};
constexpr CoreYdqType kK4XChip = 17;
constexpr CoreYdqType kChipsLeftOutByPreference[] = {0, 1};
constexpr uint32_t kQoSValueCapByBandwidth = 100;
constexpr uint32_t kQoSValueCapByPriority = 5;
constexpr uint8_t kStorageArrayController = 12;
constexpr uint8_t kDirectAccessDevice = 0;
constexpr std::string_view kRdxProductPrefix = "RDX2";

// The entry's model: at most 31 characters and the terminator; an Ulmo model
// gets "-S" within them.
constexpr std::size_t kModelCharacters = sizeof(AdapterListEntry::Model) - 1;
constexpr std::size_t kFirstEntryModelCharacters = 29;
constexpr std::string_view kUlmoModelSuffix = "-S";
static_assert(kFirstEntryModelCharacters + kUlmoModelSuffix.size() <= kModelCharacters);

struct PortSpeedCode {
    uint32_t code;
    uint32_t gbps;
};
// Speed codes spell the speed in hex digits.
constexpr PortSpeedCode kPortSpeedCodes[] = {
    {0x1, 1}, {0x2, 2}, {0x4, 4}, {0x8, 8}, {0x10, 10}, {0x16, 16}, {0x20, 20}, {0x32, 32}, {0x64, 64}, {0x128, 128},
};

constexpr const char* kLeaveOutChipsKey = "node.hba.bkafc1x.support.disable";
constexpr const char* kTargetModeKey = "node.hba.subsystem.targetmode.enable";
constexpr const char* kSubsystemLogKey = "node.app.subsystemid.info.enable";

template <class T, std::size_t N>
bool contains(const T (&values)[N], T value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

bool all_zero(const uint8_t (&bytes)[8]) {
    return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; });
}

std::string wwn_text(const uint8_t* wwn) {
    char text[24] = {};
    GetStringWWN(wwn, text, sizeof text);
    return text;
}

// The text cut to `limit` characters; an Ulmo adapter's model that lacks
// "-S" is cut further to make room for it.
void set_model(AdapterListEntry& entry, const SDMDevice& device, std::size_t limit) {
    std::string model(field_text(device.DeviceNodeProperty.Model).substr(0, limit));
    if (isULMOHBA(&device) != 0 && model.find(kUlmoModelSuffix) == std::string::npos) {
        model.resize(std::min(model.size(), kFirstEntryModelCharacters));
        model += kUlmoModelSuffix;
    }
    copy_terminated(model, entry.Model, sizeof entry.Model);
}

void set_pci_address(AdapterListEntry& entry, const PciAddress& pci) {
    entry.PciBusNumber = pci.bus;
    entry.PciDeviceNumber = pci.device;
    entry.PciFunctionNumber = pci.function;
}

void set_qos_of_virtual_port(AdapterListEntry& entry, const SDMDevice& device) {
    const uint32_t qos_capable = GetDeviceMaxVportsSupportQOS(&device);
    entry.PortSpeed = ConvertPortSpeedToDecimal(device.DevicePortProperty.PortSpeed);
    entry.vPortId = device.DeviceNodeProperty.NumberOfPorts;  // holds the virtual-port id
    entry.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
    entry.BoundvSANId = kNoVsan;
    entry.QoSType = static_cast<uint16_t>(device.DeviceVPortQoSType);
    if (entry.vPortId >= qos_capable) {
        entry.QoSVal = 0;
        entry.QoSSettingEnable = kQoSBeyondCapablePorts;
    } else {
        entry.QoSVal = static_cast<uint16_t>(device.DeviceVPortQoSValue);
        entry.QoSSettingEnable = 0;
    }
    entry.QoSSettingLock = 0;
}

// Gives every virtual-port slot a zeroed buffer (DeleteAdapter frees them).
bool give_vport_slots(AdapterListEntry& entry) {
    for (uint8_t*& slot : entry.VPortWWPN) {
        slot = static_cast<uint8_t*>(std::calloc(1, ADAPTER_WWN_SIZE));
        if (slot == nullptr) return false;
    }
    return true;
}

// How a physical port's virtual-port slots are filled.
enum class VportIdFrom { kLibraryRecord, kSlot };

// The port names of the physical port's virtual ports: under the VMware
// driver the core records of the same adapter, otherwise the FC library's
// virtual-port records.
void fill_vport_slots(AdapterListEntry& entry, const SDMDevice& device, bool vmware, VportIdFrom ids) {
    for (uint32_t id = 0; id < ADAPTER_VPORT_SLOTS; ++id) {
        uint8_t* slot = entry.VPortWWPN[id];
        if (slot == nullptr) continue;
        if (vmware) {
            const SDMDevice* vport = FindVMwareVirtualPort(&device, entry.SerialNumber, id);
            if (vport == nullptr || IsWwpnValid(vport->DevicePortProperty.WWN) == 0) continue;
            std::memcpy(slot, vport->DevicePortProperty.WWN, ADAPTER_WWN_SIZE);
            if (ids == VportIdFrom::kSlot) entry.vPortId = static_cast<uint16_t>(id);
            continue;
        }
        const morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(device.DeviceNumber, id));
        if (!info || IsWwpnValid(info->wwpn) == 0) continue;
        std::memcpy(slot, info->wwpn, ADAPTER_WWN_SIZE);
        entry.vPortId = static_cast<uint16_t>(info->id);
    }
}

// What an entry needs besides its virtual-port slots; a serial number
// already read is not read again.
struct EntryShape {
    std::size_t model_characters = kModelCharacters;
    bool with_vport_slots = true;
    const char* serial = nullptr;
};

void fill_entry(SDMDevice& device, AdapterListEntry& entry, const EntryShape& shape) {
    const bool vmware = is_vmware_driver(device);
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    const CHIPPROPERTY& chip = device.DeviceChipProperty;
    const CoreYdqType chip_type = CoreGetYDQType(&device);
    const bool virtual_port = isVirtualPortHBA(&device) != 0;

    entry.Instance = device.DeviceNumber;
    entry.InterfaceType = node.InterfaceType;
    entry.EnableStatus = 0;
    entry.DeviceID = chip.DeviceID;
    entry.ChipType = chip.ChipType;
    entry.DeviceHandle = static_cast<uint32_t>(device.DeviceHandle);
    entry.BeaconState = device.DeviceBeaconState;
    entry.CfgState = 0;
    entry.ChipGeneration = chip_type <= kLastFirstGenerationChip ? 1 : 2;
    if (shape.serial != nullptr)
        copy_terminated(shape.serial, entry.SerialNumber, sizeof entry.SerialNumber);
    else
        GetSerialNo(&device, entry.SerialNumber);
    std::memcpy(entry.WWNN, node.WWN, sizeof entry.WWNN);
    std::memcpy(entry.WWPN, device.DevicePortProperty.WWN, sizeof entry.WWPN);
    std::memcpy(entry.PortID, device.DevicePortProperty.PortID, sizeof entry.PortID);
    set_pci_address(entry, pci_address(device));
    entry.PhysicalPort = chip.PortNumber;
    GetStringWWN(entry.WWNN, entry.WWNNText, sizeof entry.WWNNText);
    GetStringWWN(entry.WWPN, entry.WWPNText, sizeof entry.WWPNText);
    set_model(entry, device, shape.model_characters);
    if (virtual_port) set_qos_of_virtual_port(entry, device);
    entry.SSDID = chip.SubSystemID;
    entry.SSVID = chip.SubVendorID;
    if (isFCoECNA(&device) != 0) {
        GetDeviceMacAddress(&device, entry.ENodeMacAddress);
        bFoundFcoEDevice = 1;
    }
    if (isFCOeHBA(&device) != 0) {
        entry.InterfaceType = ADAPTER_INTERFACE_FCOE;
    } else if (!virtual_port) {
        // A virtual port keeps the QoS settings made above.
        entry.BoundvSANId = kNoVsan;
        entry.QoSSettingEnable = 0;
        entry.QoSSettingLock = 0;
    }
    GetHBADevicePortStatus(&device);
    GetAdapterStatus(&device, entry.Status, sizeof entry.Status);
    entry.InterfaceType = node.InterfaceType;
    if (shape.with_vport_slots && chip_type > kLastChipWithoutVirtualPorts && give_vport_slots(entry) && !virtual_port)
        fill_vport_slots(entry, device, vmware, VportIdFrom::kLibraryRecord);
    entry.BoundvSANId = kNoVsan;
}

// ---- the first pass: usable physical ports by port name ----

struct Preferences {
    bool leave_out_first_chips;
    bool keep_target_mode_boards;
};

bool left_out(const SDMDevice& device, const Preferences& preferences) {
    if (all_zero(device.DevicePortProperty.WWN) && all_zero(device.DeviceNodeProperty.WWN)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SortAdapterList: Skipping HBA=%s WWPN=%s",
                       wwn_text(device.DeviceNodeProperty.WWN).c_str(),
                       wwn_text(device.DevicePortProperty.WWN).c_str());
        return true;
    }
    const CoreYdqType chip_type = CoreGetYDQType(&device);
    if (preferences.leave_out_first_chips && contains(kChipsLeftOutByPreference, chip_type)) return true;
    return chip_type == kTargetModeChip && isTargetModeEP(&device) != 0 && !preferences.keep_target_mode_boards;
}

// Tape libraries of this product line answer as array controllers with
// direct-access LUNs; the change lands in the core record's shared targets.
void mark_rdx_targets(SDMDevice& device) {
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (field_text(target->TargetProductId).substr(0, kRdxProductPrefix.size()) != kRdxProductPrefix) continue;
        target->TargetType = kStorageArrayController;
        for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next)
            lun->LunInquiryHeader[0] = kDirectAccessDevice;
    }
}

// A record's place in the order of FindLocationInList, read once: the texts
// that order compares are the port name's and the port id's bytes as
// fixed-width lower-case hex digits, which compare as the bytes do.
struct PortNameKey {
    std::array<uint8_t, 8> wwpn;
    std::array<uint8_t, 3> port_id;
    bool virtual_port;

    explicit PortNameKey(const SDMDevice& device) : virtual_port(isVirtualPortHBA(&device) != 0) {
        std::memcpy(wwpn.data(), device.DevicePortProperty.WWN, wwpn.size());
        std::memcpy(port_id.data(), device.DevicePortProperty.PortID, port_id.size());
    }
    // FindLocationInList(this, other, vmware) > 0.
    bool sorts_after(const PortNameKey& other, bool vmware) const {
        if (vmware && (virtual_port || other.virtual_port)) return port_id > other.port_id;
        return wwpn > other.wwpn;
    }
};

// A chain kept in FindLocationInList order: a record goes before the first
// one that sorts after it, so equal records keep their order. Linked both
// ways when released.
class PortNameChain {
public:
    explicit PortNameChain(bool vmware) : vmware_(vmware) {}
    PortNameChain(const PortNameChain&) = delete;
    PortNameChain& operator=(const PortNameChain&) = delete;
    ~PortNameChain() {
        for (const Listed& listed : chain_) CoreFree(listed.record);
    }

    // Room for `records`, made before any is taken: an insert within it
    // cannot fail.
    void reserve(std::size_t records) { chain_.reserve(records); }

    // Takes the record; it is freed with the chain when not released.
    void insert(SDMDevice* record) {
        const PortNameKey key(*record);
        const auto later = std::ranges::find_if(
            chain_, [&](const Listed& listed) { return listed.key.sorts_after(key, vmware_); });
        chain_.insert(later, Listed{record, key});
    }

    SDMDevice* release() {
        SDMDeviceList linked{};
        for (const Listed& listed : chain_) {
            listed.record->Next = nullptr;
            listed.record->Prev = nullptr;
            morix::inventory::append(linked, listed.record);
        }
        chain_.clear();
        return linked.Head;
    }

private:
    struct Listed {
        SDMDevice* record;
        PortNameKey key;
    };
    bool vmware_;
    std::vector<Listed> chain_;
};

// The first entry of a kept physical port: supported until the final entry
// decides, its model short enough for "-S", its adapter's PCI port number.
AdapterListEntry* first_entry(SDMDevice& copy, const PciAddress& pci, uint32_t pci_port, const char* serial) {
    AdapterListEntry* entry = CreateNewAdapter();
    if (entry == nullptr) return nullptr;
    fill_entry(copy, *entry, {kFirstEntryModelCharacters, false, serial});
    entry->EnableStatus = 1;
    entry->PhysicalPort = pci_port;
    set_pci_address(*entry, pci);
    if (copy.DeviceNodeProperty.InterfaceType == ADAPTER_INTERFACE_PHYSICAL)
        SetMaxSupportedVPortsByDriver(&copy, copy.DeviceNodeProperty.DriverVersion);
    return entry;
}

// Entries for the virtual ports whose names the physical port's entry holds.
void add_vport_entries(const AdapterListEntry& physical) {
    for (const uint8_t* slot : physical.VPortWWPN) {
        if (slot == nullptr || IsWwpnValid(slot) == 0) continue;
        SDMDevice* vport = FindSDMAPIAdapterByWWPN(slot);
        if (vport == nullptr) continue;
        AdapterListEntry* entry = CreateNewAdapter();
        if (entry == nullptr) continue;
        std::memcpy(entry->Description, physical.Description, sizeof entry->Description);
        fill_entry(*vport, *entry, {});
        if (AddAdapterToAdapterList(entry) != 0) DeleteAdapter(entry);
    }
}

// The kept physical port's entry with its virtual ports' names, and the
// entries of those virtual ports.
void add_first_entries(AdapterListEntry* entry, const SDMDevice& copy, bool vmware) {
    if (CoreGetYDQType(&copy) > kLastChipWithoutVirtualPorts && give_vport_slots(*entry))
        fill_vport_slots(*entry, copy, vmware, VportIdFrom::kSlot);
    const bool listed = AddAdapterToAdapterList(entry) == 0;
    add_vport_entries(*entry);
    if (!listed) DeleteAdapter(entry);
}

// ---- the second pass: each port followed by its virtual ports ----

// A chain linked through Next only.
class ForwardChain {
public:
    ForwardChain() = default;
    ForwardChain(const ForwardChain&) = delete;
    ForwardChain& operator=(const ForwardChain&) = delete;
    ~ForwardChain() { CloneFreeSDMDeviceList(head_); }

    void append(SDMDevice* record) {
        if (tail_ != nullptr)
            tail_->Next = record;
        else
            head_ = record;
        tail_ = record;
    }
    SDMDevice* release() {
        tail_ = nullptr;
        return std::exchange(head_, nullptr);
    }

private:
    SDMDevice* head_ = nullptr;
    SDMDevice* tail_ = nullptr;
};

bool carries_vport_qos(const SDMDevice& device) {
    const CoreYdqType chip_type = CoreGetYDQType(&device);
    return chip_type > kLastChipWithoutVportQoS && chip_type != kChipWithoutVportQoS;
}

// The copy of a virtual port named in the physical port's entry, its QoS
// settings made consistent with the adapter's.
SDMDevice* vport_copy_by_slot(const AdapterListEntry& entry, uint32_t id, bool qos_types_disagree) {
    const uint8_t* slot = entry.VPortWWPN[id];
    if (slot == nullptr || IsWwpnValid(slot) == 0) return nullptr;
    const SDMDevice* vport = FindSDMAPIAdapterByWWPN(slot);
    if (vport == nullptr) return nullptr;
    SDMDevice* copy = copy_of(*vport);
    if (copy == nullptr || !carries_vport_qos(*copy)) return copy;
    copy->DeviceVPortQoSType = qos_types_disagree ? 1 : vport->DeviceVPortQoSType;
    const uint32_t cap = copy->DeviceVPortQoSType != 0 ? kQoSValueCapByBandwidth : kQoSValueCapByPriority;
    copy->DeviceVPortQoSValue = std::min(vport->DeviceVPortQoSValue, cap);
    return copy;
}

SDMDevice* vport_copy_by_vmware_driver(const SDMDevice& physical, const char* serial, uint32_t id) {
    const SDMDevice* vport = FindVMwareVirtualPort(&physical, serial, id);
    if (vport == nullptr || IsWwpnValid(vport->DevicePortProperty.WWN) == 0) return nullptr;
    return copy_of(*vport);
}

// Appends copies of the physical port's virtual ports.
void append_vports(ForwardChain& chain, const SDMDevice& physical, const char* serial, bool vmware) {
    const bool qos_types_disagree = DetectQoSTypeInconsistenciesPerHBA(&physical) != 0;
    const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(&physical);
    if (CoreGetYDQType(&physical) <= kLastChipWithoutVirtualPorts || entry == nullptr) return;
    for (uint32_t id = 0; id < ADAPTER_VPORT_SLOTS; ++id) {
        SDMDevice* copy = vmware ? vport_copy_by_vmware_driver(physical, serial, id)
                                 : vport_copy_by_slot(*entry, id, qos_types_disagree);
        if (copy == nullptr) continue;
        if (isVirtualPortHBA(copy) == 0) {
            CoreFree(copy);
            continue;
        }
        chain.append(copy);
        FindAndUpdateAdapterInAdapterListBySDMDevice(copy);
    }
}

// ---- the final entries ----

// The adapter properties file's subsystem-id list, freed on scope exit.
class SubsystemList {
public:
    SubsystemList() {
        const std::filesystem::path file =
            std::filesystem::path(TUVOGetInstallationDir()) / TUVO_ADAPTER_PROPERTIES_FILE_NAME;
        list_ = BuildSubSystemListFromFile(file.c_str());
    }
    SubsystemList(const SubsystemList&) = delete;
    SubsystemList& operator=(const SubsystemList&) = delete;
    ~SubsystemList() { DeleteSubSystemIDList(&list_); }

    bool present() const { return list_ != nullptr; }
    SubSystemIDEntry* get() const { return list_; }

private:
    SubSystemIDEntry* list_ = nullptr;
};

// Whether the tool supports the entry's adapter: the properties file's line
// for its subsystem ids, and the family switches of the command line.
void decide_support(AdapterListEntry& entry, const SDMDevice& device, const SubsystemList& subsystems) {
    const CoreYdqType chip_type = CoreGetYDQType(&device);
    const SubSystemIDEntry* line = nullptr;
    if (subsystems.present()) {
        line = FindSubSystemInSubSystemList(subsystems.get(), entry.SSDID, entry.SSVID);
        if (line == nullptr) return;
        if (std::strstr(line->Supported, "TRUE") != nullptr) entry.EnableStatus = 1;
    }
    if (bEnableWenna != 0 && contains(kWennaChips, chip_type)) entry.EnableStatus = 1;
    if (bEnableK4X != 0 && chip_type == kK4XChip) entry.EnableStatus = 1;
    if (line == nullptr) return;
    if (entry.DeviceID == kNotLoadedDeviceId) entry.EnableStatus = 0;
    copy_terminated(field_text(line->Description), entry.Description, sizeof entry.Description);
}

}  // namespace

extern "C" {

int32_t bFoundFcoEDevice = 0;
int32_t bHasOrvelDevice = 0;

uint32_t ConvertPortSpeedToDecimal(uint32_t speed) {
    for (const PortSpeedCode& known : kPortSpeedCodes)
        if (known.code == speed) return known.gbps;
    return speed;
}

int CreateAdapterEntryFromSDMDevice(SDMDevice* device, AdapterListEntry* entry) {
    if (device == nullptr || entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        fill_entry(*device, *entry, {});
        return 0;
    });
}

SDMDevice* SortAdapterList(const SDMDeviceList* list) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>(
        [&]() -> SDMDevice* {
            const Preferences preferences{TUVOPreferenceGetKeyValue(kLeaveOutChipsKey, 0) != 0,
                                          TUVOPreferenceGetKeyValue(kTargetModeKey, 0) != 0};
            const bool vmware = DetectLinuxVmWareDriver() != 0;
            PortNameChain chain(vmware);
            // Each record, and a second one for some FCoE-engine ports.
            chain.reserve(list != nullptr ? 2 * std::size_t{list->Count} : 0);
            uint32_t fcoe_engines = 0;
            for (SDMDevice* record = list != nullptr ? list->Head : nullptr; record != nullptr; record = record->Next) {
                if (left_out(*record, preferences)) continue;
                char serial[kSerialSize] = {};
                GetSerialNo(record, serial);
                const uint32_t pci_port = GetAdapterPciPhysicalPortNumber(record);
                const PciAddress pci = pci_address(*record);
                // Every other FCoE-engine port, from the first, has an FCoE function.
                const bool with_fcoe_function = isTamsinHBA(record) != 0 && fcoe_engines++ % 2 == 0;
                mark_rdx_targets(*record);

                SDMDevice* copy = copy_of(*record);
                SDMDevice* fcoe_function = with_fcoe_function && copy != nullptr ? copy_of(*record) : nullptr;
                if (copy == nullptr || (with_fcoe_function && fcoe_function == nullptr)) {
                    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SortAdapterList: Unable to allocate memory!");
                    CoreFree(copy);
                    return nullptr;
                }
                if (fcoe_function != nullptr) fcoe_function->DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_FCOE;

                AdapterListEntry* entry = first_entry(*copy, pci, pci_port, serial);
                if (copy->DeviceNodeProperty.InterfaceType != ADAPTER_INTERFACE_PHYSICAL) {
                    DeleteAdapter(entry);
                    CoreFree(copy);
                } else {
                    if (entry != nullptr) add_first_entries(entry, *copy, vmware);
                    chain.insert(copy);
                }
                if (fcoe_function != nullptr) {
                    bHasOrvelDevice = 1;
                    chain.insert(fcoe_function);
                }
            }
            return chain.release();
        },
        [] { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SortAdapterList: Unable to allocate memory!"); });
}

SDMDevice* AddVirtualPortsToAdapterList(SDMDevice* first) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>(
        [&]() -> SDMDevice* {
            const bool vmware = DetectLinuxVmWareDriver() != 0;
            ForwardChain chain;
            for (const SDMDevice* record = first; record != nullptr; record = record->Next) {
                SDMDevice* copy = copy_of(*record);
                if (copy == nullptr) {
                    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddVirtualPortsToAdapterList: Unable to allocate memory!");
                    return nullptr;
                }
                char serial[kSerialSize] = {};
                if (vmware) GetSerialNo(copy, serial);
                FindAndUpdateAdapterInAdapterListBySDMDevice(copy);
                chain.append(copy);
                if (isFCOeHBA(copy) == 0 && isVirtualPortHBA(copy) == 0) append_vports(chain, *copy, serial, vmware);
            }
            return chain.release();
        },
        [] { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddVirtualPortsToAdapterList: Unable to allocate memory!"); });
}

int BuildAdapterEntryList(SDMDevice* first) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const SubsystemList subsystems;
        if (subsystems.present() && TUVOPreferenceGetKeyValue(kSubsystemLogKey, 0) != 0)
            PrintSubSystemIDList(subsystems.get());
        for (SDMDevice* record = first; record != nullptr; record = record->Next) {
            AdapterListEntry* entry = CreateNewAdapter();
            if (entry == nullptr) continue;
            CreateAdapterEntryFromSDMDevice(record, entry);
            decide_support(*entry, *record, subsystems);
            // The listed copy takes the port-name buffers when it is accepted.
            AddNewAdapterToAdapterList(entry);
            DeleteAdapter(entry);
        }
        return 0;
    });
}

}  // extern "C"
