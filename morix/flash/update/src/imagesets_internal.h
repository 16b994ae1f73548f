/* The C++ side of "morix/imagesets.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_IMAGESETS_INTERNAL_H
#define MORIX_IMAGESETS_INTERNAL_H

#include <span>

#include "morix/imagesets.h"

namespace morix {

/* One flash content that the 64 Gb family keeps in both image sets. */
struct ImageSetRegion {
    const char *content;
    uint32_t primary;   /* the copy of image set 1 */
    uint32_t secondary; /* the copy of image set 2 */
    /* Whether GetActiveRegionNumber maps the primary code to the secondary:
     * the image-status pairs and the memo block are chosen by their
     * records instead. */
    bool mapped_by_set;
};

/* Every region with two copies, in one table for the set mapping, the
 * image combining and the update sequences. */
std::span<const ImageSetRegion> image_set_regions();

}  // namespace morix

#endif
