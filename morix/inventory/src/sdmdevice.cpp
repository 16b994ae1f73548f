// The device database's two lists of adapter ports, built through the SD API.
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <algorithm>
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

// An adapter is offered when the maker's chip carries it. (The per-model
// support list of the adapter properties file refines this once it is read.)
bool is_supported(const SDMDevice& device) { return device.DeviceChipProperty.VendorID == kMakerVendorId; }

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

}  // extern "C"
