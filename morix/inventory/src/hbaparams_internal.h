/* The C++ side of "morix/hbaparams.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_HBAPARAMS_INTERNAL_H
#define MORIX_HBAPARAMS_INTERNAL_H

#include "morix/hbaparams.h"

namespace morix::inventory {

// Whether the parameter displays (console and XML) show the boot-code
// switch: not for FCode boot code, and on an ia64 host only for chip types
// below 8.
bool shows_host_adapter_bios(const SDMDevice &device);

// A message of the parameter commands: a whole XML status document (status
// 1) with XML output on, else a console line.
void show_parameter_message(const char *message);

}  // namespace morix::inventory

#endif
