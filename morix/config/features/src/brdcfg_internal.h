/* The C++ side of "morix/brdcfg.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BRDCFG_INTERNAL_H
#define MORIX_BRDCFG_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "morix/brdcfg.h"
#include "morix/chiptype.h"

namespace morix {

// The converged families whose board configuration keeps the ports' ENode
// MACs.
enum class ConvergedFamily { k4x, wenna, drusa };

// Whether `chip` is of the family: K4X 16-18, Wenna 21 and 24, Drusa 26.
bool chip_of_family(ConvergedFamily family, CoreYdqType chip);

// The four-part version (major, minor, sub-minor, build) of the Duv
// board-config image in `image`, or nothing when the image does not carry
// the signature and version. Reads nothing past the span; the word sum is
// only logged.
std::optional<std::array<uint8_t, 4>> duv_board_config_version(std::span<const uint8_t> image);

}  // namespace morix

#endif
