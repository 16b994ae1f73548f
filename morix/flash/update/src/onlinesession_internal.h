/* The C++ side of "morix/onlinesession.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ONLINESESSION_INTERNAL_H
#define MORIX_ONLINESESSION_INTERNAL_H

#include <optional>
#include <span>

#include "morix/onlinesession.h"

namespace morix {

/* The attributes of the RISC firmware header at the start of `firmware`
 * (extended word high, attribute word low); none when the bytes are shorter
 * than the header or its supported-device word is not `supported_device`. */
std::optional<uint64_t> firmware_attributes(std::span<const uint8_t> firmware, uint32_t supported_device);

}  // namespace morix

#endif
