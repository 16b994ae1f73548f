/*
 * Reads a whole flash region into a buffer of exactly its size, and finds which of the two image
 * sets the adapter runs from. The region read asks for the size, allocates, then reads, and the
 * step in its result tells which stage a nonzero status belongs to. Neither function keeps state
 * between calls.
 */
#include "flashregion.h"

#include "flashversions_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"

#include <new>

namespace morix::flash {

RegionBytes read_whole_region(const SDMDevice& device, std::uint32_t region) {
    RegionBytes out;
    std::uint32_t size = 0;
    out.status = GetOptionROMRegionSize(&device, region, &size);
    if (out.status != 0) return out;
    // Status is still 0 here, so ok() tests the step as well.
    if (size == 0) {
        out.step = RegionStep::Empty;
        return out;
    }
    try {
        out.bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to allocate %u bytes for flash region 0x%x!", size, region);
        out.step = RegionStep::NoMemory;
        out.status = MORIX_TOOL_OUT_OF_MEMORY;
        return out;
    }
    out.step = RegionStep::Read;
    out.status = getHBAOptionROMInfosEx(&device, out.bytes.data(), size, region);
    return out;
}

std::optional<std::uint8_t> running_image_set(SDMDevice& device, SD_ACTIVE_REGIONS* record) {
    SD_ACTIVE_REGIONS active{};
    const int found = CoreGetActiveRegions(&device, &active);
    // Copied out before the verdict, so the caller gets the answer even when no set is returned.
    if (record != nullptr) *record = active;
    if (found == 0 && (active.ActiveGlobalRegions == 1 || active.ActiveGlobalRegions == 2))
        return active.ActiveGlobalRegions;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Active image set unknown (%d, set %u)", found,
                   static_cast<unsigned>(active.ActiveGlobalRegions));
    return std::nullopt;
}

}  // namespace morix::flash
