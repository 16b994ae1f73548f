/* The C++ side of "morix/devicetypes.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_DEVICETYPES_INTERNAL_H
#define MORIX_DEVICETYPES_INTERNAL_H

#include <array>
#include <string>

#include "morix/devicetypes.h"

namespace morix {

// GetDeviceTypeStr's text of the target as a string ("FCP Disk ", with its
// closing blank); the longest text fits the buffer with room to spare.
inline std::string device_type_text(const SDMTarget& target) {
    std::array<char, 32> text{};
    GetDeviceTypeStr(&target, text.data(), text.size());
    return text.data();
}

}  // namespace morix

#endif
