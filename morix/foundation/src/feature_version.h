// The FC management library's version text ("v1.03 build66") as the online
// flash-update check reads it.
#pragma once

#include <string>
#include <string_view>

namespace morix::feature {

struct LibraryVersion {
    std::string major_text;  // after the leading letter: "1"
    std::string minor_text;  // after the first '.': "03"
    int major = 0;
    int minor = 0;
};

// Splits the first blank-separated word at its first '.', drops the first
// character of the major part and reads both parts as decimal numbers (an
// absent or non-numeric part is 0).
LibraryVersion parse_library_version(std::string_view text);

// VMkernel hosts need 1.03 or later, other hosts 6.04 or later.
bool online_update_supported(const LibraryVersion& version, bool vmkernel);

}  // namespace morix::feature
