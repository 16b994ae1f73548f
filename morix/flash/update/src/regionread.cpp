// The flash engine's whole-region read: the region's size from the adapter's
// layout, then one read straight into the caller's buffer, tried again while
// the chip resets. Unlike the region access layer it takes no critical
// section and treats a code missing from the layout as nothing to read.
#include "flashversions_internal.h"
#include "morix_boundary.h"

#include "regionlayout.h"

#include "morix/logmessage.h"
#include "regionretry.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* kName = "getHBAOptionROMInfos";

// Reads `size` bytes of the region; each failed attempt during a reset is
// followed by a pause, the last one too.
SDStatusCode read_with_retries(const SDMDevice& device, uint8_t* buffer, uint32_t size, uint32_t region) {
    const SDStatusCode status = morix::flash::retry_while_resetting(
        morix::flash::kRegionReadRetry,
        [&](int) { return SDGetOptionRomEx(device.DeviceHandle, 0, buffer, size, region); },
        [](SDStatusCode answer, int) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Waiting for YDQ reset (0x%x - %s)", kName, answer,
                           SDGetErrorString(answer));
        });
    if (status != SD_ERR_NONE)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Reading region 0x%x failed (0x%x - %s)", kName, region, status,
                       SDGetErrorString(status));
    return status;
}

// `capacity` absent: the caller vouches for the buffer's size.
uint32_t read_region(const SDMDevice* device, uint8_t* buffer, std::optional<uint32_t> capacity, uint32_t region) {
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Adapter not found.", kName);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, kName);
    if (layout.status != 0) return layout.status;
    if (layout.regions.empty()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: The flash layout lists no region.", kName);
        return FLASH_STATUS_REGION_UNREADABLE;
    }
    const std::optional<uint32_t> size = morix::flash::layout_region_size(layout.regions, region);
    if (!size) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%x is not in the flash layout.", kName, region);
        return 0;
    }
    if (buffer == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    if (capacity && *size > *capacity) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%x (%u bytes) does not fit the buffer of %u bytes.", kName,
                       region, *size, *capacity);
        return FLASH_STATUS_REGION_UNREADABLE;
    }
    return read_with_retries(*device, buffer, *size, region) == SD_ERR_NONE ? 0 : FLASH_STATUS_REGION_UNREADABLE;
}

}  // namespace

extern "C" {

uint32_t getHBAOptionROMInfos(const SDMDevice* device, uint8_t* buffer, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return read_region(device, buffer, std::nullopt, region); });
}

uint32_t getHBAOptionROMInfosEx(const SDMDevice* device, uint8_t* buffer, uint32_t capacity, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return read_region(device, buffer, capacity, region); });
}

}  // extern "C"
