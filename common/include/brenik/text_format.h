// printf-style formatting into a string as long as the text needs, for
// texts whose length the caller cannot bound in advance.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace brenik {

inline std::string vformat_text(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
inline std::string vformat_text(const char* format, va_list args) {
    va_list probe;
    va_copy(probe, args);
    const int size = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    // The string's own terminator takes the formatter's final zero.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

inline std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return text;
}

}  // namespace brenik
