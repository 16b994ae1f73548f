// The one writer of the template-built configuration areas (feature
// configuration 0xA6, user information 0x80, active 0x93 and default 0x91
// configuration): admission, the region read, the build on a copy, one
// write, and the report. Each area file names its writers as rows of it.
#pragma once

#include "morix/chiptype.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <span>
#include <string>

namespace morix::featurecfg {

// A builder of "morix/featurecfg.h" over the area image: its build result.
using AreaBuilder = std::uint32_t (*)(SDMDevice* device, const char* file, std::span<std::uint8_t> area);

struct AreaWriter {
    const char* fn;                      // its name, which begins its log lines
    std::span<const CoreYdqType> chips;  // the chip types it serves
    std::uint32_t region;
    // The bytes built and written: a region shorter than this is refused
    // as unreadable, a longer one keeps its bytes past it. 0: the whole
    // region.
    std::uint32_t fixed_length;
    AreaBuilder build;
    const char* area;      // names the area in a failed write's message
    const char* progress;  // console line before the write (instance, model); none: null
    std::uint32_t write_failed;
    bool locked;  // holds the library-wide lock from the region read to the write
};

// The writer's run on one port, reported; its status.
std::uint32_t write_area(const AreaWriter& writer, SDMDevice* device, const char* file);

// The message of a non-zero build result (the builders only log).
std::string build_failure_text(std::uint32_t status, const SDMDevice& device, const std::string& model,
                               const char* file);

}  // namespace morix::featurecfg
