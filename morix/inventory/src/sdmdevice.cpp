// The interim inventory: until the inventory rebuild fills the device lists,
// the first use of either list runs discovery for the core list (unless a
// discovery already filled it) and builds from it the tool list (copies by
// serial number) and the adapter entries they imply; and the adapter header
// line.
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "morix/adapterlist.h"
#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "record_list.h"
#include "sdmdevice_interim.h"

namespace {

constexpr uint16_t kMakerVendorId = 0x1E6B;
constexpr uint16_t kInterfaceVirtualPort = 3;
constexpr uint16_t kInterfaceFcoe = 4;
constexpr std::size_t kSerialSize = 32;

struct InterimInventory {
    std::recursive_mutex mutex;
    bool core_built = false;  // a discovery filled the core list
    bool tool_built = false;  // the tool list and adapter entries were built
    bool building = false;
};

InterimInventory& interim_state() {
    static InterimInventory state;
    return state;
}

std::string serial_of(const SDMDevice& device) {
    char serial[kSerialSize] = {};
    GetSerialNo(&device, serial);
    return serial;
}

// Copies of the core records, by serial number (equal serials keep
// instance order), appended to the tool list.
void fill_tool_list() {
    std::vector<std::pair<std::string, SDMDevice*>> copies;
    for (SDMDevice* copy = CloneCopySDMDeviceList(GetDeviceList()); copy != nullptr; copy = copy->Next)
        copies.emplace_back(serial_of(*copy), copy);
    std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SDMDeviceList& tool = *GetMyDeviceList();
    for (auto& [serial, copy] : copies) {
        copy->Next = nullptr;
        copy->Prev = nullptr;
        morix::inventory::append(tool, copy);
    }
}

// An adapter is offered when the maker's chip carries it. (The per-model
// support list of the adapter properties file refines this once it is read.)
bool is_supported(const SDMDevice& device) { return device.DeviceChipProperty.VendorID == kMakerVendorId; }

// One entry per tool-list port: its names, what the sorted insertion reads,
// the adapter serial number and whether the tool supports it.
void fill_adapter_entries() {
    RemoveAllAdaptersFromAdapterList();
    for (const SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        AdapterListEntry* entry = CreateNewAdapter();
        if (entry == nullptr) return;
        std::memcpy(entry->WWNN, device->DeviceNodeProperty.WWN, sizeof entry->WWNN);
        std::memcpy(entry->WWPN, device->DevicePortProperty.WWN, sizeof entry->WWPN);
        entry->Instance = device->DeviceNumber;
        entry->InterfaceType = device->DeviceNodeProperty.InterfaceType;
        entry->DeviceID = device->DeviceChipProperty.DeviceID;
        entry->ChipType = device->DeviceChipProperty.ChipType;
        GetSerialNo(device, entry->SerialNumber);
        entry->EnableStatus = is_supported(*device) ? 1 : 0;
        if (AddAdapterToAdapterList(entry) != 0) DeleteAdapter(entry);
    }
}

void build(InterimInventory& state) {
    state.building = true;
    if (!state.core_built) CoreInitializeDevices();
    if (!state.tool_built) {
        fill_tool_list();
        fill_adapter_entries();
        state.tool_built = true;
    }
    state.building = false;
}

void tear_down(InterimInventory& state) {
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    RemoveAllDevicesFromDeviceList();
    RemoveAllAdaptersFromAdapterList();
    state.core_built = false;
    state.tool_built = false;
}

}  // namespace

namespace morix::inventory {

void build_lists_on_first_use() {
    InterimInventory& state = interim_state();
    std::lock_guard lock(state.mutex);
    if (!state.building && !(state.core_built && state.tool_built)) build(state);
}

CoreListDiscovery::CoreListDiscovery() : lock_(interim_state().mutex), was_building_(interim_state().building) {
    interim_state().building = true;
}

CoreListDiscovery::~CoreListDiscovery() {
    InterimInventory& state = interim_state();
    state.building = was_building_;
    state.core_built = true;
}

}  // namespace morix::inventory

extern "C" {

int CoreRebuildDeviceDatabase(void) {
    InterimInventory& state = interim_state();
    std::lock_guard lock(state.mutex);
    tear_down(state);
    build(state);
    return static_cast<int>(GetDeviceList()->Count);
}

void CoreFreeDeviceDatabase(void) {
    InterimInventory& state = interim_state();
    std::lock_guard lock(state.mutex);
    tear_down(state);
}

void PrintHBAHeader(const SDMDevice* device) {
    if (device == nullptr) return;
    const auto& node = device->DeviceNodeProperty;
    char input[sizeof node.Model + 1] = {};
    std::memcpy(input, node.Model, sizeof node.Model);
    char model[sizeof node.Model + MORIX_OEM_SUFFIX_MAX + 1] = {};
    StripEndWhiteSpace(input, model);
    if (isULMOHBA(device) != 0 && std::strstr(model, "-S") == nullptr && std::strlen(model) + 2 < sizeof node.Model)
        std::strcat(model, "-S");
    const uint8_t* p = device->DevicePortProperty.WWN;
    const uint8_t* id = device->DevicePortProperty.PortID;
    const std::string dashes(80, '-');
    zefxPrint("%s\n", dashes.c_str());
    if (node.InterfaceType == kInterfaceFcoe) {
        zefxPrint("HBA Instance %u: %s\n", device->DeviceNumber, model);
    } else {
        // The port's index on its board and a virtual port's id come from the
        // adapter queries of the inventory; the port number stands for both.
        const char* format = node.InterfaceType == kInterfaceVirtualPort
                                 ? "HBA Instance %u: %s vPort %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID "
                                   "%02x:%02x:%02x\n"
                                 : "HBA Instance %u: %s Port %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID "
                                   "%02x:%02x:%02x\n";
        zefxPrint(format, device->DeviceNumber, model, static_cast<int>(device->DeviceChipProperty.PortNumber), p[0],
                  p[1], p[2], p[3], p[4], p[5], p[6], p[7], id[0], id[1], id[2]);
    }
    // The link text of the adapter status query is shown once the inventory
    // provides it.
    zefxPrint("%s\n", dashes.c_str());
}

}  // extern "C"
