// Whole-region flash reads: the region's size from the adapter's region
// layout, then the region read with a bounded retry while the adapter's
// chip or management processor resets. Both reads run under the OS layer's
// critical section, waits included.
#include "morix/regionaccess.h"

#include "regionlayout.h"

#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr uint32_t kAdapterNotFound = MORIX_TOOL_ADAPTER_NOT_FOUND;
constexpr uint32_t kNoMemory = MORIX_TOOL_OUT_OF_MEMORY;

constexpr int kReadAttempts = 30;
constexpr uint32_t kReadPauseSeconds = 1;
constexpr SDStatusCode kChipReset = SD_ERR_UNKNOWN;  // also the answer of a failed flash read
// A flash layout table holds at most 0xFFFF bytes of 16-byte entries; a
// larger count is no layout an adapter can have.
constexpr uint32_t kMostRegions = 0xFFFF / 16;

constexpr std::size_t kLayoutHead = offsetof(SDM_OPT_ROM_LAYOUT, Region);
constexpr std::size_t kLayoutEntry = sizeof(SDM_OPT_ROM_REGION);

bool resetting(SDStatusCode status) { return status == SD_ERR_DEVICE_BUSY || status == kChipReset; }

// Reads the whole region into `buffer`, which holds `size` bytes; waits
// and tries again while the adapter resets, at most kReadAttempts times.
SDStatusCode read_region(const SDMDevice& device, uint8_t* buffer, uint32_t size, uint32_t region) {
    SDStatusCode status = SD_ERR_NONE;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        status = SDGetOptionRomEx(device.DeviceHandle, 0, buffer, size, region);
        if (status == SD_ERR_NONE) return status;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionROMRegion: Reading region 0x%x of device %u failed (0x%x) (%s)",
                       region, device.DeviceNumber, status, SDGetErrorString(status));
        if (!resetting(status)) return status;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionROMRegion: Adapter reset in progress, retry %d of %d in %u s...",
                       attempt, kReadAttempts, kReadPauseSeconds);
        OSSSleep(kReadPauseSeconds);
    }
    return status;
}

uint32_t leave(const char* operation, uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit status %u", operation, status);
    return status;
}

uint32_t region_size_locked(const SDMDevice* device, uint32_t region, uint32_t* size) {
    constexpr const char* kName = "GetOptionROMRegionSize";
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no adapter given!", kName);
        return leave(kName, kAdapterNotFound);
    }
    if (size == nullptr) return leave(kName, kNoMemory);
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, "GetOptionROMRegion");
    if (layout.status != 0) return leave(kName, layout.status);
    if (layout.regions.empty()) return leave(kName, 0);
    const std::optional<uint32_t> found = morix::flash::layout_region_size(layout.regions, region);
    if (!found) return leave(kName, REGION_NOT_IN_LAYOUT);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x has %u bytes", kName, region, *found);
    *size = *found;
    // The size holds only for a region that can be read whole.
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(*found);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for the test read!", kName);
        return leave(kName, REGION_READ_FAILED);
    }
    if (read_region(*device, scratch.data(), *found, region) != SD_ERR_NONE) return leave(kName, REGION_READ_FAILED);
    return leave(kName, 0);
}

uint32_t region_data_locked(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t capacity,
                            uint32_t* size) {
    constexpr const char* kName = "GetOptionROMRegionData";
    if (device == nullptr) return leave(kName, kAdapterNotFound);
    if (size == nullptr) return leave(kName, kNoMemory);
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, "GetOptionROMRegion");
    if (layout.status != 0) return leave(kName, layout.status);
    if (layout.regions.empty()) return leave(kName, REGION_NOT_IN_LAYOUT);
    const std::optional<uint32_t> found = morix::flash::layout_region_size(layout.regions, region);
    if (!found) return leave(kName, REGION_READ_FAILED);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x has %u bytes", kName, region, *found);
    *size = *found;
    if (buffer == nullptr) return leave(kName, kNoMemory);
    if (*found > capacity) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x does not fit the buffer of %u bytes", kName, region,
                       capacity);
        return leave(kName, REGION_READ_FAILED);
    }
    if (read_region(*device, buffer, *found, region) != SD_ERR_NONE) return leave(kName, REGION_READ_FAILED);
    return leave(kName, 0);
}

}  // namespace

namespace morix::flash {

RegionLayout read_region_layout(const SDMDevice& device, const char* caller) {
    SDM_OPT_ROM_LAYOUT probe{};
    SDGetOptionRomLayout(device.DeviceHandle, 0, &probe);  // the count comes back with "too small"
    const uint32_t count = probe.NoOfRegions;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %u regions in the layout", caller, count);
    if (count > kMostRegions) return {.status = REGION_LAYOUT_UNREADABLE};
    std::vector<uint8_t> storage;
    try {
        storage.resize(kLayoutHead + std::size_t{count} * kLayoutEntry + kLayoutEntry);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for the region layout!", caller);
        return {.status = kNoMemory};
    }
    SDM_OPT_ROM_LAYOUT head{};
    head.NoOfRegions = count;
    std::memcpy(storage.data(), &head, kLayoutHead);
    const SDStatusCode status =
        SDGetOptionRomLayout(device.DeviceHandle, 0, reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(storage.data()));
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to read the region layout (0x%x - %s)!", caller, status,
                       SDGetErrorString(status));
        return {.status = REGION_LAYOUT_UNREADABLE, .library_status = status};
    }
    std::memcpy(&head, storage.data(), kLayoutHead);
    RegionLayout layout;
    layout.regions.resize(std::min(head.NoOfRegions, count));
    std::memcpy(layout.regions.data(), storage.data() + kLayoutHead, layout.regions.size() * kLayoutEntry);
    return layout;
}

std::optional<uint32_t> layout_region_size(std::span<const SDM_OPT_ROM_REGION> regions, uint32_t region) {
    for (const SDM_OPT_ROM_REGION& entry : regions)
        if (entry.Region == region) return entry.Size;
    return std::nullopt;
}

}  // namespace morix::flash

extern "C" {

uint32_t GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionROMRegionSize: region 0x%x", region);
    const morix::OssCriticalSection section;
    if (size != nullptr) *size = 0;
    return region_size_locked(device, region, size);
}

uint32_t GetOptionROMRegionData(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t* size) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionROMRegionData: region 0x%x", region);
    // The capacity is the caller's, read before the size is cleared.
    const uint32_t capacity = size != nullptr ? *size : 0;
    const morix::OssCriticalSection section;
    if (size != nullptr) *size = 0;
    return region_data_locked(device, buffer, region, capacity, size);
}

}  // extern "C"
