/* The C++ side of "morix/bkfucombine.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BKFUCOMBINE_INTERNAL_H
#define MORIX_BKFUCOMBINE_INTERNAL_H

#include <span>

#include "morix/bkfucombine.h"
#include "bkflashupdate_internal.h"
#include "iltentry_internal.h"

namespace morix::bkfu {

enum class CombineFamily { K4X, Wenna, Drusa };

/* The bounded forms. A component whose entry does not lie inside both
 * buffers is not copied: the copy answers 0 and the combiner its failure
 * code. The walk reads the table within `image`; a table that cannot be
 * stamped into the working copy gives 0xFFFF. */
uint8_t combine_region(CombineFamily family, std::span<uint8_t> working_copy, const ILT_Region_t &region,
                       std::span<const uint8_t> image, const SBkfuCombineParams &params);
uint16_t combine_image_components(CombineFamily family, std::span<uint8_t> working_copy, std::span<const uint8_t> image,
                                  uint16_t card_type, const SBkfuCombineParams &params);

}  // namespace morix::bkfu

#endif
