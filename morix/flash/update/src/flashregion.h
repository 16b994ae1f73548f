// Whole regions read into memory of their own size, for the version and
// memo-block readers: the size from the region access layer, the bytes
// through the engine's bounded region read.
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace morix::flash
