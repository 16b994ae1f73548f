/*
 * Picks the preload region matching the adapter's active image set and reads a region in two
 * steps, size first and then data, passing on the first failing status.
 */
#include "tableregions.h"

#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "morix/morix_types.h"
#include "morix/regionaccess.h"

#include <algorithm>
#include <new>

namespace morix::tables {

std::uint8_t active_image_set(SDMDevice& device) {
    SD_ACTIVE_REGIONS active{};
    // The call's result is not examined; the zeroed record is what yields 0 when nothing gets
    // filled in.
    CoreGetActiveRegions(&device, &active);
    return active.ActiveGlobalRegions;
}

std::uint32_t active_preload_region(SDMDevice& device, int chip) {
    if (chip <= kLastSingleSetChip) return FA_REGION_FW_PRELOAD;
    return active_image_set(device) == kFirstImageSet ? FA_REGION_FW_PRELOAD : FA_REGION_FW_PRELOAD_SECONDARY;
}

std::uint32_t read_whole_region(SDMDevice& device, std::uint32_t region, std::vector<std::uint8_t>& image) {
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&device, region, &size); status != 0) return status;
    try {
        image.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::uint32_t capacity = size;
    if (const std::uint32_t status = GetOptionROMRegionData(&device, image.data(), region, &capacity); status != 0)
        return status;
    // The minimum keeps a larger reported length from padding the image with zeros.
    image.resize(std::min(capacity, size));
    return 0;
}

}  // namespace morix::tables
