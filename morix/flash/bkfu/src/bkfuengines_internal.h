/* The C++ side of "morix/bkfuengines.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BKFUENGINES_INTERNAL_H
#define MORIX_BKFUENGINES_INTERNAL_H

#include "morix/bkfuengines.h"
#include "bkflashupdate_internal.h"

namespace morix::bkfu {

/* The adapter's running firmware version, internal to the library: the
 * device's own callback, else bytes 4 to 7 of the family's firmware region
 * (major, minor, 16-bit sub-minor). 0; 28 no firmware region for the device;
 * 1 a region of 7 bytes or less, or a null out-argument; the region
 * buffer's or the read callback's status. */
BkfuStatus bkfuGetAdapterFWVersion(void *context, int32_t index, uint32_t deviceID, uint16_t chipRevision,
                                   uint32_t *major, uint32_t *minor, uint32_t *subMinor);

}  // namespace morix::bkfu

#endif
