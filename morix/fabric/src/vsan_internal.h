/* The C++ side of "morix/vsan.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_VSAN_INTERNAL_H
#define MORIX_VSAN_INTERNAL_H

#include "morix/vsan.h"

namespace morix {

// Releases an information result of GetVirtualSANInfo with all its records
// (and clears g_ptrGetVirtualSANInfo when it names it); null is allowed.
void free_vsan_info(VSANInfoResult* result);

}  // namespace morix

#endif
