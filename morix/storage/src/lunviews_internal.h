// What the LUN views share with the rest of the engine's LUN output.
#pragma once

#include "morix/sdmdevice.h"

#include <string>

namespace morix::storage {

// The LUN's world-wide name as two-digit lower-case hexadecimal bytes
// joined by ':': its first LunWWULNSize bytes, never more than the 32 the
// record holds; empty for a size of 0.
std::string wwuln_text(const SDMLun& lun);

}  // namespace morix::storage
