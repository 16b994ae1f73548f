/* The C++ side of "morix/iltentry.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ILTENTRY_INTERNAL_H
#define MORIX_ILTENTRY_INTERNAL_H

#include "morix/iltentry.h"
#include "imageprofile.h"

namespace morix {

/* True when `length` bytes from `offset` lie within `size`. Offsets and
 * lengths come from image files, so the test is taken in 64 bits and a large
 * value cannot wrap into range. */
constexpr bool inside(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

/* A buffer's length as the image routines take it (32 bits): a longer
 * buffer is handed over as UINT32_MAX bytes, which the routines never read
 * past since they stay within the length they are given. */
constexpr uint32_t length32(size_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

/* ILT_Region_GetRegionByIndex and GetSpecificImageComponentInBuffer with
 * their log lines going to `log`: the flash-update library's twins are the
 * same operations and differ only in where they log. */
const ILT_Region_t *ilt_region_by_index(const uint8_t *table, uint32_t size, uint16_t index, const LogSink &log);
uint32_t copy_image_component(uint8_t *destination, uint32_t destination_size, const uint8_t *image,
                              uint32_t image_size, const ILT_Region_t *region, const LogSink &log);

}  // namespace morix

#endif
