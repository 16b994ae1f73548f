/* The C++ side of "morix/novramprog.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_NOVRAMPROG_INTERNAL_H
#define MORIX_NOVRAMPROG_INTERNAL_H

#include "morix/novramprog.h"

namespace morix::nvram {

// The one lock over NOVRAMProgOptionTable and serialNumber: the command line
// stores into them while the packers read them.
std::mutex &novram_prog_mutex();

// The three serial-number bytes: bits 16-20 of the value with the
// multi-port (0x20) and date-code (0x80, codes 525-9699) marks, then bits
// 0-7, then bits 8-15.
void pack_novram_serial(uint8_t *at, uint32_t serialValue, uint32_t multiPort, uint32_t dateCode);

// The multi-port and date-code options as the command line stored them,
// read together under the lock.
struct NovramMarks {
    uint32_t multiPort = 0;
    uint32_t dateCode = 0;
};
NovramMarks novram_prog_marks();

}  // namespace morix::nvram

#endif
