// Texts of fixed-size record fields, which the driver (or a caller) may fill
// to the last byte without a terminator, and the message and debug-line
// helpers the commands share.
#pragma once

#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace morix::inventory {

// The field's text, never past the field.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// Copies `text` into dst: at most size - 1 characters and a terminator;
// nothing for a null dst or size 0.
inline void copy_terminated(std::string_view text, char* dst, std::size_t size) {
    if (dst == nullptr || size == 0) return;
    const std::size_t length = std::min(text.size(), size - 1);
    // An empty view may carry no data pointer at all.
    if (length != 0) std::memcpy(dst, text.data(), length);
    dst[length] = '\0';
}

// A message of the displays, cut at 255 characters.
inline std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string format_message(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The adapter's model field as the driver filled it: not trimmed, no OEM
// suffix added.
inline std::string raw_model(const SDMDevice& device) {
    return std::string(field_text(device.DeviceNodeProperty.Model));
}

// A debug line for both the tool's log and the core log.
inline void trace_both(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void trace_both(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", line);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", line);
}

}  // namespace morix::inventory
