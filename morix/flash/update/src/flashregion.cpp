#include "flashregion.h"

#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"

#include <new>

namespace morix::flash {

RegionBytes read_whole_region(const SDMDevice& device, std::uint32_t region) {
    RegionBytes out;
    std::uint32_t size = 0;
    out.status = GetOptionROMRegionSize(&device, region, &size);
    if (out.status != 0) return out;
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

}  // namespace morix::flash
