/* The C++ side of "morix/nvrampack.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_NVRAMPACK_INTERNAL_H
#define MORIX_NVRAMPACK_INTERNAL_H

#include "morix/nvrampack.h"
#include "morix/sdmdevice.h"

namespace morix::nvram {

// The saved-file writer's line under construction and whether its current
// field is a character field (1) or numeric (0): one per thread, as the
// parser's type word and value are.
struct WriterLineState {
    std::string currBuildStr;
    uint8_t strFlag = 0;
};
WriterLineState& writer_line_state();

// Whether an open definition file holds at least `size` bytes, the file
// rewound: 0, 2 on a read error, 6 for a shorter file (refusals logged
// under `fn`).
uint32_t check_definition_size(std::FILE* file, uint32_t size, const char* fn, const char* path);

// The subsystem ids an NVRAM image of the port holds, as the FC library
// reads them (the image must be a full one: the library is given no size).
struct SubsystemIds {
    uint16_t vendor;
    uint16_t device;
};
SubsystemIds subsystem_ids(const SDMDevice& device, const uint8_t* image);

}  // namespace morix::nvram

#endif
