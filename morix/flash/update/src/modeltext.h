// The adapter texts the flash update messages show: its model, and the
// virtual port an operation refuses.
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

// The refusal of a flash operation on a virtual port, naming its WWPN.
std::string virtual_port_text(const SDMDevice &device);

}  // namespace morix::flash
