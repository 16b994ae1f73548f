// Whole regions read into memory of their own size, for the version and
// memo-block readers: the size from the region access layer, the bytes
// through the engine's bounded region read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bksdm/sd_flash.h"

typedef struct _SDMDevice SDMDevice;

namespace morix::flash {

enum class RegionStep {
    Sized,     // the size query failed (status is its status)
    Empty,     // the region has size 0
    NoMemory,  // no buffer of the region's size
    Read,      // the read failed (status is its status), or succeeded
};

struct RegionBytes {
    RegionStep step = RegionStep::Sized;
    std::uint32_t status = 0;
    std::vector<std::uint8_t> bytes;  // the region, zero-filled before the read

    bool ok() const { return step == RegionStep::Read && status == 0; }
};

RegionBytes read_whole_region(const SDMDevice& device, std::uint32_t region);

// The image set the adapter runs from (1 or 2) by its active regions; none
// when the query fails or answers no set. A query that nothing answered
// succeeds with zero bytes, which must not pass for "not set 1": the caller
// would read or write the copy of the set that runs. `record`, when given,
// receives the whole answer.
std::optional<std::uint8_t> running_image_set(SDMDevice& device, SD_ACTIVE_REGIONS* record = nullptr);

}  // namespace morix::flash
