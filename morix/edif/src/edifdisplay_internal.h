// The C++ side of "morix/edifdisplay.h" that the configuration commands
// share: the lower-limit override code and its test.
#pragma once

#include "morix/edifconfig.h"

#include <cstdint>

namespace morix::edif {

// The value of `override_lower_limits` that lifts the lower limits of a
// rekey section's times.
inline constexpr std::int32_t kOverrideLowerLimitsCode = 31415926;

// True when the entry holds the override code: an integer entry's value, or
// a string entry's text read as a decimal number.
bool holds_override_code(const EDifConfigEntry& entry);

}  // namespace morix::edif
