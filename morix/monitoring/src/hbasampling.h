// The rates of a port's statistics reading against its previous reading:
// the pure step of a statistics reading, apart from the driver and the clock.
#pragma once

#include "bksdm/sd_stats.h"

#include <cstdint>

namespace morix::monitoring {

// What the device record keeps of a port's previous reading.
struct PreviousReading {
    std::uint32_t io_count = 0;
    std::uint32_t megabyte_count = 0;
    std::uint32_t poll_time = 0;  // seconds since the epoch, low 32 bits
};

struct Rates {
    std::uint64_t iops = 0;
    std::uint64_t bps = 0;
    // The previous reading moved on to this one (time had passed).
    bool advanced = false;
};

// I/O operations and bytes per second between the previous reading and
// `reading`, taken at `now`. The counters' differences are modulo 2^32 (the
// driver's counters wrap); the byte count of an interval is 64-bit, so no
// amount of megabytes per interval wraps it. When no time has passed since
// the previous reading (or the clock went back) the rates are 0 and the
// previous reading stays.
Rates rates_since(PreviousReading& previous, const STATISTICS& reading, std::int64_t now);

}  // namespace morix::monitoring
