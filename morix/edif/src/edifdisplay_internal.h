// The C++ side of "morix/edifdisplay.h" that the configuration commands
// share: the lower-limit override code and its test, the read-failure text
// and the texts of the command line's requests.
#pragma once

#include "morix/edifconfig.h"
#include "morix/edifrequests.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morix::edif {

// The value of `override_lower_limits` that lifts the lower limits of a
// rekey section's times.
inline constexpr std::int32_t kOverrideLowerLimitsCode = 31415926;

// True when the entry holds the override code: an integer entry's value, or
// a string entry's text read as a decimal number.
bool holds_override_code(const EDifConfigEntry& entry);

// What a display or a command says when the configuration file cannot be
// read.
inline std::string read_failure_text(std::string_view path) {
    return "Error reading confile file (" + std::string(path) + ")!";
}

// A request's text as the displays and commands read it: within its field,
// which the parsers may fill to the last byte, and cut to the working size
// of 127 characters.
inline std::string_view request_field(const char (&field)[ECONFIG_TEXT_SIZE]) {
    return {field, strnlen(field, ECONFIG_TEXT_SIZE - 1)};
}

}  // namespace morix::edif
