// The adapter's model text as the flash update messages show it.
#pragma once

#include "morix/sdmdevice.h"

#include <cstddef>
#include <string>

namespace morix::flash {

// Characters of the cleaned model text (a 32-byte buffer with its terminator).
inline constexpr std::size_t kModelTextCharacters = 31;

// The node property's model cleaned of white space and control characters,
// at most 31 characters; an OEM adapter (isULMOHBA) whose text lacks "-S"
// gets it appended, its text cut to 29 characters first when it would not
// fit otherwise.
std::string update_model_text(const SDMDevice &device);

}  // namespace morix::flash
