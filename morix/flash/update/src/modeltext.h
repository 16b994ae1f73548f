// The adapter texts the flash update messages show: its model, the virtual
// port an operation refuses, and a region write the FC library refused.
#pragma once

#include "morix/sdmdevice.h"

#include "bksdm/sd_types.h"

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

// "Flash update failed on this HBA %u with error (0x%x) (%s)!": the FC
// library's answer and its text.
std::string write_failed_text(const SDMDevice &device, SDStatusCode answer);

}  // namespace morix::flash
