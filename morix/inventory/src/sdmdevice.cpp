// The device database's two lists of adapter ports, built through the SD API.
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/vpd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
SDMDeviceList g_MyDeviceList = {0, nullptr, nullptr};
}

namespace {

constexpr uint32_t kMaxInstances = 4096;
constexpr uint16_t kMakerVendorId = 0x1E6B;

// The OEM's 8 Gb mezzanine adapter with its own generation index.
constexpr uint16_t kFirstMezzanineSubSystemId = 0x0165;

// One adapter of the tool's adapter-entry list (ports sharing a serial number).
struct AdapterEntry {
    std::string serial;
    bool supported = false;
};

struct DeviceDatabase {
    std::mutex mutex;
    bool built = false;
    SDMDeviceList core = {0, nullptr, nullptr};
    std::vector<std::unique_ptr<SDMDevice>> core_records;
    std::vector<std::unique_ptr<SDMDevice>> tool_records;
    std::vector<std::unique_ptr<SDMTarget>> targets;  // shared by both lists' copies
    std::vector<AdapterEntry> adapters;
};

DeviceDatabase& database() {
    static DeviceDatabase db;
    return db;
}

void link(SDMDeviceList& list, const std::vector<std::unique_ptr<SDMDevice>>& records) {
    list = {0, nullptr, nullptr};
    SDMDevice* previous = nullptr;
    for (const auto& record : records) {
        record->prev = previous;
        record->next = nullptr;
        if (previous != nullptr) previous->next = record.get();
        else list.head = record.get();
        previous = record.get();
        ++list.count;
    }
    list.tail = previous;
}

std::unique_ptr<SDMDevice> read_port(uint32_t instance, int handle) {
    auto device = std::make_unique<SDMDevice>();
    std::memset(device.get(), 0, sizeof(SDMDevice));
    device->DeviceHandle = handle;
    device->Instance = instance;
    SDGetHbaDeviceChipProperty(handle, &device->DeviceChipProperty);
    SDGetHbaDeviceDriverProperty(handle, &device->DeviceDriverProperty);
    SDGetHbaDeviceNodeProperty(handle, &device->DeviceNodeProperty);
    SDGetHbaDevicePortProperty(handle, 0, &device->DevicePortProperty);
    if (SDGetNVRam(handle, 0, 0, device->DeviceInitialNVRAM, SDM_NVRAM_SIZE) == SD_ERR_NONE) {
        std::memcpy(device->DeviceCurrentNVRAM, device->DeviceInitialNVRAM, SDM_NVRAM_SIZE);
    }
    device->PortNumber = device->DeviceChipProperty.PortNumber;
    std::memcpy(device->SerialNumber, device->DeviceNodeProperty.SerialNumber, sizeof device->SerialNumber);
    device->SerialNumber[sizeof device->SerialNumber - 1] = '\0';
    device->Beacon = SDM_BEACON_OFF;
    return device;
}

constexpr uint16_t kUlmoSubVendorId = 0x1E6B;
// The server maker's adapters by subsystem id: its 2 Gb and 4 Gb HBAs, then
// its 8 Gb HBAs and converged adapters.
constexpr uint16_t kUlmoFirstList[] = {0x0106, 0x0107, 0x0108, 0x010A, 0x010B, 0x011C, 0x0132,
                                       0x0140, 0x0141, 0x0143, 0x0149, 0x014E, 0x014B};
constexpr uint16_t kUlmoSecondList[] = {0x0170, 0x0171, 0x0181, 0x0182, 0x0183,
                                        0x0184, 0x0189, 0x018A, 0x018B, 0x018C};

constexpr uint16_t kInterfaceVirtualPort = 3;
constexpr uint16_t kInterfaceFcoe = 4;
constexpr CoreYdqType kLastChipWithoutVpdSerial = 7;
constexpr std::size_t kSerialSize = 32;

template <std::size_t N>
bool listed(const uint16_t (&ids)[N], uint16_t id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

void copy_text(char* output, std::size_t size, const char* text, std::size_t text_size) {
    std::snprintf(output, size, "%.*s", static_cast<int>(strnlen(text, text_size)), text);
}

// An adapter is offered when the maker's chip carries it. (The per-model
// support list of the adapter properties file refines this once it is read.)
bool is_supported(const SDMDevice& device) { return device.DeviceChipProperty.VendorID == kMakerVendorId; }

// The port's discovered targets, in the driver's order; the records belong
// to the database and are shared by the port's copy in the tool list.
void read_targets(DeviceDatabase& db, SDMDevice& device) {
    SDMTarget* last = nullptr;
    const uint32_t count = device.DevicePortProperty.DiscTargetCount;
    for (uint32_t index = 0; index < count; ++index) {
        auto target = std::make_unique<SDMTarget>();
        std::memset(target.get(), 0, sizeof(SDMTarget));
        if (SDGetDiscTargetProperty(device.DeviceHandle, 0, index, 0, &target->DiscTargetProperty) != SD_ERR_NONE)
            continue;
        if (last != nullptr) last->next = target.get();
        else device.targetHead = target.get();
        last = target.get();
        ++device.TargetCount;
        db.targets.push_back(std::move(target));
    }
}

void build_adapter_entries(DeviceDatabase& db) {
    db.adapters.clear();
    for (const auto& record : db.core_records) {
        auto same = [&](const AdapterEntry& entry) { return entry.serial == record->SerialNumber; };
        auto it = std::find_if(db.adapters.begin(), db.adapters.end(), same);
        if (it == db.adapters.end()) it = db.adapters.insert(db.adapters.end(), {record->SerialNumber, false});
        it->supported = it->supported || is_supported(*record);
    }
}

void free_locked(DeviceDatabase& db) {
    for (const auto& record : db.core_records) SDCloseDevice(record->DeviceHandle);
    db.core_records.clear();
    db.tool_records.clear();
    db.targets.clear();
    db.adapters.clear();
    db.core = {0, nullptr, nullptr};
    g_MyDeviceList = {0, nullptr, nullptr};
}

int rebuild_locked(DeviceDatabase& db) {
    free_locked(db);
    for (uint32_t instance = 0; instance < kMaxInstances; ++instance) {
        int handle = -1;
        const SDStatusCode status = SDOpenDevice(instance, &handle);
        if (status == SD_ERR_DEVICE_NOT_FOUND) break;
        if (status != SD_ERR_NONE) continue;
        db.core_records.push_back(read_port(instance, handle));
        read_targets(db, *db.core_records.back());
    }
    for (const auto& record : db.core_records) {
        auto copy = std::make_unique<SDMDevice>();
        std::memcpy(copy.get(), record.get(), sizeof(SDMDevice));
        db.tool_records.push_back(std::move(copy));
    }
    std::stable_sort(db.tool_records.begin(), db.tool_records.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a->SerialNumber, b->SerialNumber) < 0;
    });
    link(db.core, db.core_records);
    link(g_MyDeviceList, db.tool_records);
    build_adapter_entries(db);
    db.built = true;
    return static_cast<int>(db.core.count);
}

DeviceDatabase& built_database() {
    DeviceDatabase& db = database();
    std::lock_guard lock(db.mutex);
    if (!db.built) rebuild_locked(db);
    return db;
}

}  // namespace

extern "C" {

SDMDeviceList* GetDeviceList(void) { return &built_database().core; }

SDMDeviceList* GetMyDeviceList(void) {
    built_database();
    return &g_MyDeviceList;
}

int CoreRebuildDeviceDatabase(void) {
    DeviceDatabase& db = database();
    std::lock_guard lock(db.mutex);
    return rebuild_locked(db);
}

void CoreFreeDeviceDatabase(void) {
    DeviceDatabase& db = database();
    std::lock_guard lock(db.mutex);
    free_locked(db);
    db.built = false;
}

uint32_t isYRM8GMezzHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    // Only the first mezzanine model is told apart here; the OEM's other
    // models (2 to 7) are not described for this adapter family.
    return device->DeviceChipProperty.SubSystemID == kFirstMezzanineSubSystemId ? 1 : 0;
}

int DetectSupportedAdapter(void) {
    DeviceDatabase& db = database();
    std::lock_guard lock(db.mutex);
    if (!db.built) rebuild_locked(db);
    const bool any = std::any_of(db.adapters.begin(), db.adapters.end(), [](const AdapterEntry& e) { return e.supported; });
    return any ? 1 : 0;
}

uint32_t isULMOHBA(const SDMDevice* device) {
    if (device == nullptr || device->DeviceChipProperty.SubVendorID != kUlmoSubVendorId) return 0;
    const uint16_t id = device->DeviceChipProperty.SubSystemID;
    if (listed(kUlmoFirstList, id)) return 1;
    if (listed(kUlmoSecondList, id)) return 2;
    return 0;
}

uint32_t isFCOeHBA(const SDMDevice* device) {
    return device != nullptr && device->DeviceNodeProperty.InterfaceType == kInterfaceFcoe ? 1 : 0;
}

void GetAdapterSerialNo(const SDMDevice* device, char* buffer) {
    if (buffer == nullptr) return;
    std::snprintf(buffer, kSerialSize, "N/A");
    if (device == nullptr) return;
    if (device->SerialNumber[0] != '\0') {
        copy_text(buffer, kSerialSize, device->SerialNumber, sizeof device->SerialNumber);
        return;
    }
    if (CoreGetYDQType(device) > kLastChipWithoutVpdSerial) {
        char serial[kSerialSize] = {};
        if (retrieveSpecificVpdField(device, "SN", serial, sizeof serial) == 0) {
            copy_text(buffer, kSerialSize, serial, sizeof serial);
        }
        return;
    }
    const auto& node = device->DeviceNodeProperty;
    copy_text(buffer, kSerialSize, node.SerialNumber, sizeof node.SerialNumber);
}

SDMDevice* FindSDMAPIAdapterByWWPN(const uint8_t* wwpn) {
    if (wwpn == nullptr) return nullptr;
    for (SDMDevice* device = GetDeviceList()->head; device != nullptr; device = device->next) {
        const bool same = std::memcmp(device->DevicePortProperty.WWN, wwpn, 8) == 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSDMAPIAdapterByWWPN: instance %u %s", device->Instance,
                       same ? "matches" : "differs");
        if (same) return device;
    }
    return nullptr;
}

SDMTarget* FindTargetInTargetListPrim(const uint8_t* nodeName, const uint8_t* portName) {
    if (portName == nullptr) return nullptr;
    for (SDMDevice* device = GetDeviceList()->head; device != nullptr; device = device->next) {
        for (SDMTarget* target = device->targetHead; target != nullptr; target = target->next) {
            const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
            if (std::memcmp(property.PortWWN, portName, 8) != 0) continue;
            if (nodeName != nullptr && std::memcmp(property.NodeWWN, nodeName, 8) != 0) continue;
            return target;
        }
    }
    return nullptr;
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
        zefxPrint("HBA Instance %u: %s\n", device->Instance, model);
    } else {
        // The port's index on its board and a virtual port's id come from the
        // adapter queries of the inventory; the port number stands for both.
        const char* format = node.InterfaceType == kInterfaceVirtualPort
                                 ? "HBA Instance %u: %s vPort %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID "
                                   "%02x:%02x:%02x\n"
                                 : "HBA Instance %u: %s Port %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID "
                                   "%02x:%02x:%02x\n";
        zefxPrint(format, device->Instance, model, static_cast<int>(device->PortNumber), p[0], p[1], p[2], p[3], p[4],
                  p[5], p[6], p[7], id[0], id[1], id[2]);
    }
    // The link text of the adapter status query is shown once the inventory
    // provides it.
    zefxPrint("%s\n", dashes.c_str());
}

}  // extern "C"
