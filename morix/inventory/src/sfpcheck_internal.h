/* The C++ side of "morix/sfpcheck.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_SFPCHECK_INTERNAL_H
#define MORIX_SFPCHECK_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "morix/sfpcheck.h"

namespace morix {

// The transceiver and link status of a port, from its port property's link
// words, its device status word and its chip type alone.
struct SfpStatus {
    // Empty when the transceiver state is not one the check knows (no
    // transceiver line then).
    std::string_view transceiver;
    uint32_t result = SFP_CHECK_NO_DEVICE;
    std::string_view link;  // "Link Down", "Online" or "Online (FEC)"
};

SfpStatus sfp_status(uint16_t linkState2, uint16_t linkState3, uint8_t portState, uint32_t deviceStatusFlags,
                     uint8_t chipType);

// The console lines of the status (the transceiver line only when there is
// a text), each ending with a line feed.
std::vector<std::string> sfp_status_lines(const SfpStatus &status);

// Reads the port property afresh into the record and logs its link words
// under `caller`; false, the record untouched, when the read fails.
bool refresh_sfp_port_property(SDMDevice &device, const char *caller);

}  // namespace morix

#endif
