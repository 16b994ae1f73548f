// The draws behind the automatic choice of a new virtual port's second
// port-name byte, kept out of the exported interface so that tests can
// script them.
#pragma once

#include <cstdint>
#include <functional>

namespace morix::fabric {

// One pseudo-random number; the choice takes it modulo 256.
using ByteDraw = std::function<std::uint32_t()>;

// Tests only: every later draw comes from `draw`; an empty function gives
// the draws back to the process's own generator.
void set_vport_byte_draw(ByteDraw draw);

}  // namespace morix::fabric
