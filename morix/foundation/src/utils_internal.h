/* The C++ side of "morix/utils.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_UTILS_INTERNAL_H
#define MORIX_UTILS_INTERNAL_H

#include <array>
#include <cstdio>

#include "morix/utils.h"

namespace morix {

// "aa:bb:cc:dd:ee:ff:00:11": an 8-byte world-wide name as the displays and
// logs show it.
using ColonWwn = std::array<char, 24>;
inline ColonWwn colon_wwn(const uint8_t* wwn) {
    ColonWwn text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

}  // namespace morix

#endif
