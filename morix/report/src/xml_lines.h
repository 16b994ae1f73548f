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


}  // namespace morix::report
