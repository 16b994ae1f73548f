// Line discipline of the XML reports: each line is formatted into a line
// buffer of its own (a longer line is cut) and handed to the console sink
// as finished text, so a '%' inside a value is never read as a format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morix::report {

constexpr std::size_t kLineSize = 256;  // 255 characters and the terminator

void emit_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An 8-byte world-wide name as eight lower-case hex bytes joined by colons.
using WwnText = std::array<char, 24>;
inline WwnText wwn_text(const uint8_t* wwn) {
    WwnText text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2],
                  wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

}  // namespace morix::report
