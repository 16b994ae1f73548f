// The adapter's flash region layout as the FC library reports it, shared by
// the region readers of the flash images and flash update areas: one probe
// for the region count, then the table with room for exactly that many.
#pragma once

#include "bksdm/sd_api.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

typedef struct _SDMDevice SDMDevice;

namespace morix::flash {

struct RegionLayout {
    // 0, MORIX_TOOL_OUT_OF_MEMORY or REGION_LAYOUT_UNREADABLE.
    std::uint32_t status = 0;
    // The library's answer to the table request (logged by the callers).
    SDStatusCode library_status = SD_ERR_NONE;
    std::vector<SDM_OPT_ROM_REGION> regions;
};

// `caller` names the operation in the log lines.
RegionLayout read_region_layout(const SDMDevice& device, const char* caller);

// The size of the first entry with the code, in table order.
std::optional<std::uint32_t> layout_region_size(std::span<const SDM_OPT_ROM_REGION> regions, std::uint32_t region);

}  // namespace morix::flash
