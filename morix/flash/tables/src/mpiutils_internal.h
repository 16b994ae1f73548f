/* The C++ side of "morix/mpiutils.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_MPIUTILS_INTERNAL_H
#define MORIX_MPIUTILS_INTERNAL_H

#include "morix/mpiutils.h"

namespace morix::tables {
struct Dialect;
// The three DCBX keyword tables as dialects of the field walker.
const Dialect &mpi_dcbx_dialect();
const Dialect &k4x_dcbx_dialect();
const Dialect &wenna_dcbx_dialect();
}  // namespace morix::tables

#endif
