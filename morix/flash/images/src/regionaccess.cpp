// Whole-region flash reads and writes: the region's size from the adapter's
// region layout, then the region read with a bounded retry while the
// adapter's chip or management processor resets (both reads under the OS
// layer's critical section, waits included); the three region writers with
// the same retry and no lock; and the port through which a multi-port
// adapter's flash is written.
#include "morix/regionaccess.h"

#include "regionlayout.h"

#include "device_copy.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "ossimpl_internal.h"
#include "regionretry.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

// A flash layout table holds at most 0xFFFF bytes of 16-byte entries; a
// larger count is no layout an adapter can have.
constexpr uint32_t kMostRegions = 0xFFFF / 16;

constexpr std::size_t kLayoutHead = offsetof(SDM_OPT_ROM_LAYOUT, Region);
constexpr std::size_t kLayoutEntry = sizeof(SDM_OPT_ROM_REGION);

// Reads the whole region into `buffer`, which holds `size` bytes; waits
// and tries again while the adapter resets.
SDStatusCode read_region(const SDMDevice& device, uint8_t* buffer, uint32_t size, uint32_t region) {
    using morix::flash::kRegionReadRetry;
    return morix::flash::retry_while_resetting(
        kRegionReadRetry,
        [&](int) {
            const SDStatusCode status = SDGetOptionRomEx(device.DeviceHandle, 0, buffer, size, region);
            if (status != SD_ERR_NONE)
                CoreLogMessage(MESSAGE_TYPE_DEBUG,
                               "GetOptionROMRegion: Reading region 0x%x of device %u failed (0x%x) (%s)", region,
                               device.DeviceNumber, status, SDGetErrorString(status));
            return status;
        },
        [&](SDStatusCode, int attempt) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "GetOptionROMRegion: Adapter reset in progress, retry %d of %d in %u s...", attempt,
                           kRegionReadRetry.attempts, kRegionReadRetry.pause_seconds);
        });
}

uint32_t leave(const char* operation, uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit status %u", operation, status);
    return status;
}

uint32_t region_size_locked(const SDMDevice* device, uint32_t region, uint32_t* size) {
    constexpr const char* kName = "GetOptionROMRegionSize";
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no adapter given!", kName);
        return leave(kName, MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    if (size == nullptr) return leave(kName, MORIX_TOOL_OUT_OF_MEMORY);
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, "GetOptionROMRegion");
    if (layout.status != 0) return leave(kName, layout.status);
    if (layout.regions.empty()) return leave(kName, 0);
    const std::optional<uint32_t> found = morix::flash::layout_region_size(layout.regions, region);
    if (!found) return leave(kName, REGION_NOT_IN_LAYOUT);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x has %u bytes", kName, region, *found);
    *size = *found;
    // A region of no bytes can never be read: no scratch, no read.
    if (*found == 0) return leave(kName, REGION_READ_FAILED);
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
    if (device == nullptr) return leave(kName, MORIX_TOOL_ADAPTER_NOT_FOUND);
    if (size == nullptr) return leave(kName, MORIX_TOOL_OUT_OF_MEMORY);
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, "GetOptionROMRegion");
    if (layout.status != 0) return leave(kName, layout.status);
    if (layout.regions.empty()) return leave(kName, REGION_NOT_IN_LAYOUT);
    const std::optional<uint32_t> found = morix::flash::layout_region_size(layout.regions, region);
    if (!found) return leave(kName, REGION_READ_FAILED);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x has %u bytes", kName, region, *found);
    *size = *found;
    if (buffer == nullptr) return leave(kName, MORIX_TOOL_OUT_OF_MEMORY);
    // An entry of no bytes maps to nothing the library can read: not asked.
    if (*found == 0) return leave(kName, REGION_READ_FAILED);
    if (*found > capacity) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x does not fit the buffer of %u bytes", kName, region,
                       capacity);
        return leave(kName, REGION_READ_FAILED);
    }
    if (read_region(*device, buffer, *found, region) != SD_ERR_NONE) return leave(kName, REGION_READ_FAILED);
    return leave(kName, 0);
}

// The FC library's two region writers.
enum class Writer { block_aligned, older };

// One region write with the write retry: 0x20000100 and every other answer
// but a reset end it and are handed back as they are. Each attempt sends
// `disable_reset` as it stands then.
SDStatusCode write_region(const char* name, Writer writer, const SDMDevice* device, uint8_t* buffer, uint32_t region,
                          uint32_t size, const uint16_t& disable_reset) {
    using morix::flash::kRegionWriteRetry;
    if (device == nullptr || buffer == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: no %s given!", name, device == nullptr ? "adapter" : "data");
        return SD_ERR_INVALID_PARAMETER;
    }
    const SDStatusCode status = morix::flash::retry_while_resetting(
        kRegionWriteRetry,
        [&](int attempt) {
            const uint16_t word = disable_reset;
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: writing region 0x%x (%u bytes, reset %s), attempt %d", name, region,
                           size, word != 0 ? "disabled" : "enabled", attempt);
            return writer == Writer::block_aligned
                       ? SDUpdateOptionRomEx2(device->DeviceHandle, word, buffer, size, region)
                       : SDUpdateOptionRomEx(device->DeviceHandle, word, buffer, size, region);
        },
        [&](SDStatusCode answer, int attempt) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "%s: Management processor or chip reset in progress (0x%x) %s, retry %d of %d in %u s...",
                           name, answer, SDGetErrorString(answer), attempt, kRegionWriteRetry.attempts,
                           kRegionWriteRetry.pause_seconds);
        });
    if (status != SD_ERR_NONE)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: writing region 0x%x answered 0x%x (%s)", name, region, status,
                       SDGetErrorString(status));
    return status;
}

// Chip types below this one (the 1 Gb and 2 Gb chips) have one flash per port.
constexpr CoreYdqType kFirstSharedFlashChip = 8;
constexpr uint32_t kNotTheSameDevice = 0xFFFFFFFFu;
// The adapter on which a sibling must also sit on the same PCI device.
constexpr uint16_t kCheckedSubVendorId = 0x1137;
constexpr uint16_t kCheckedSubSystemId = 0x004A;
constexpr std::size_t kSerialBytes = 64;  // GetAdapterSerialNo fills at most 32

using Serial = std::array<char, kSerialBytes>;

Serial serial_of(const SDMDevice& device) {
    Serial serial{};
    GetAdapterSerialNo(&device, serial.data());
    serial.back() = '\0';
    return serial;
}

bool same_port_name(const SDMDevice& a, const SDMDevice& b) {
    return std::memcmp(a.DevicePortProperty.WWN, b.DevicePortProperty.WWN, sizeof a.DevicePortProperty.WWN) == 0;
}

// The other physical port of the same adapter through which its flash is
// written, or null.
SDMDevice* flash_sibling(const SDMDevice& given) {
    const Serial serial = serial_of(given);
    const bool pci_checked = given.DeviceChipProperty.SubVendorID == kCheckedSubVendorId &&
                             given.DeviceChipProperty.SubSystemID == kCheckedSubSystemId;
    // Unsigned, as the field is: a sequence number of 0 names no port.
    const uint32_t wanted_port = given.DeviceFlashSequenceNumber - 1;
    for (SDMDevice* candidate = GetMyDeviceList()->Head; candidate != nullptr; candidate = candidate->Next) {
        if (isVirtualPortHBA(candidate) != 0) continue;
        if (striscmp(serial_of(*candidate).data(), serial.data()) != 0) continue;
        if (same_port_name(*candidate, given) || candidate->DeviceNumber == given.DeviceNumber) continue;
        if (candidate->DeviceChipProperty.PortNumber != wanted_port) continue;
        if (pci_checked && IsReallyTheSameDevice(candidate, &given) != 0) continue;
        return candidate;
    }
    return nullptr;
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
        return {.status = MORIX_TOOL_OUT_OF_MEMORY};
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
    if (!layout.regions.empty())  // an empty vector may hold no storage at all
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
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::OssCriticalSection section;
        if (size != nullptr) *size = 0;
        return region_size_locked(device, region, size);
    });
}

uint32_t GetOptionROMRegionData(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t* size) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionROMRegionData: region 0x%x", region);
    // The capacity is the caller's, read before the size is cleared.
    const uint32_t capacity = size != nullptr ? *size : 0;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::OssCriticalSection section;
        if (size != nullptr) *size = 0;
        return region_data_locked(device, buffer, region, capacity, size);
    });
}

}  // extern "C"

extern "C" {

SDStatusCode AppUpdateOptionRomEx2(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                                   uint16_t disableReset) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        return write_region("AppUpdateOptionRomEx2", Writer::block_aligned, device, buffer, region, size, disableReset);
    });
}

SDStatusCode AppUpdateOptionRomEx3(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                                   uint16_t* disableReset) {
    uint16_t own_word = 0;
    uint16_t& word = disableReset != nullptr ? *disableReset : own_word;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        // The caller's word may change between attempts (another writer of the
        // adapter learns "not activated"): each attempt sends it as it stands.
        const SDStatusCode status =
            write_region("AppUpdateOptionRomEx3", Writer::block_aligned, device, buffer, region, size, word);
        if (status == SD_ERR_NOT_ACTIVATED) word = 1;
        return status;
    });
}

SDStatusCode AppUpdateOptionRomEx(const SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                                  uint16_t disableReset) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        const SDStatusCode status =
            write_region("AppUpdateOptionRomEx", Writer::older, device, buffer, region, size, disableReset);
        // The older writer's callers know no "written but not activated".
        return status == SD_ERR_NOT_ACTIVATED ? SD_ERR_NONE : status;
    });
}

SDMDevice* FindSDMDeviceToUpdateFlash(SDMDevice* device) {
    if (device == nullptr) return nullptr;
    if (CoreGetYDQType(device) < kFirstSharedFlashChip) return device;
    if ((device->DeviceChipProperty.PortNumber & 1u) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSDMDeviceToUpdateFlash: current physical port is OK");
        return device;
    }
    SDMDevice* chosen = flash_sibling(*device);
    if (chosen == nullptr) return device;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSDMDeviceToUpdateFlash: port %u (%.32s, WWPN %s) writes the flash",
                   chosen->DeviceChipProperty.PortNumber,
                   reinterpret_cast<const char*>(chosen->DeviceNodeProperty.Model),
                   morix::colon_wwn(chosen->DevicePortProperty.WWN).data());
    return chosen;
}

uint32_t IsReallyTheSameDevice(const SDMDevice* candidate, const SDMDevice* reference) {
    if (candidate == nullptr || reference == nullptr) return kNotTheSameDevice;
    const morix::inventory::PciAddress c = morix::inventory::pci_address(*candidate);
    const morix::inventory::PciAddress r = morix::inventory::pci_address(*reference);
    return c.bus == r.bus && c.device == r.device && c.function <= r.function ? 0 : kNotTheSameDevice;
}

void GetPCIBusDevFuncNumbers(const SDMDevice* device, uint8_t* bus, uint8_t* slot, uint8_t* function) {
    const morix::inventory::PciAddress pci =
        device != nullptr ? morix::inventory::pci_address(*device) : morix::inventory::PciAddress{};
    if (bus != nullptr) *bus = pci.bus;
    if (slot != nullptr) *slot = pci.device;
    if (function != nullptr) *function = pci.function;
}

}  // extern "C"
