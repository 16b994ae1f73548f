/* The C++ side of "morix/bkfubootcode.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BKFUBOOTCODE_INTERNAL_H
#define MORIX_BKFUBOOTCODE_INTERNAL_H

#include "morix/bkfubootcode.h"
#include "bkflashupdate_internal.h"
#include "pciheader_internal.h"
#include "bootimage.h"

namespace morix::bkfu {

/* The library's boot-image profile: its tables, statuses and log. */
extern const morix::boot_image::Profile boot_profile;

}  // namespace morix::bkfu

#endif
