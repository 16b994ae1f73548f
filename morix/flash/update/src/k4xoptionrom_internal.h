/* The C++ side of "morix/k4xoptionrom.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_K4XOPTIONROM_INTERNAL_H
#define MORIX_K4XOPTIONROM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "morix/k4xoptionrom.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

namespace morix {

/* The writers, one row each in the writer table. */
enum class ComponentWriter {
    CNAFirmware,
    K4XFCoEBootCode,
    CNAFCoEBootCode,
    K4XNICBootCode,
    CNANICBootCode,
    K4XNICPartition,
    K4XiSCSIBootCode,
    CNAiSCSIBootCode,
    CNACRBInitRegion,
    CNAVarnickRegion,
    K4XBoardConfigRegion,
    CNABootLoaderRegion,
    GenericImageRegion,
};

/* The writers over spans, for the combiners and the fuzzers: COMPONENT_WRITTEN
 * or COMPONENT_FAILED as described above. `device_id` and `info` are read
 * only by the writers that take them. */
int write_image_component(ComponentWriter writer, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                          const ILT_Region_t &entry, std::uint16_t device_id, const SAdapterImageInfo &info);

/* The Pelko combining over spans: one entry, and the whole walk (the flash
 * plan's pure step: image bytes, flash buffer and adapter identity in,
 * combined buffer and count or failure code out, no flash I/O). */
std::uint8_t combine_pelko_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                 std::span<const std::uint8_t> image, const SAdapterImageInfo &info);
/* The families' combining walk: every region entry of the image's layout
 * table but the last (the time stamp) that applies to `card_type` and, when
 * given, `chip_revision` goes through `combine_one` (0: combined);
 * then the table is copied, time-stamped, to the start of the flash buffer.
 * The number of entries combined, or the first failing entry's code; 0xFF
 * for an entry past the image or a table that cannot be stamped. `who`
 * names the combiner in the log. */
std::uint16_t combine_applying_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                          std::uint16_t card_type, std::optional<std::uint16_t> chip_revision,
                                          const char *who,
                                          const std::function<std::uint8_t(const ILT_Region_t &)> &combine_one);
/* The row of `region` in a combiner's table of region codes (rows with a
 * `region` member), or null for a code the family does not know. */
template <typename Row, std::size_t N>
const Row *region_row(const Row (&rows)[N], std::uint16_t region) {
    for (const Row &row : rows)
        if (row.region == region) return &row;
    return nullptr;
}

/* The combiners' C entry points over their span functions: a null buffer or
 * entry is logged as "<who>: no buffer or region entry!" (one entry) or
 * "<who>: no buffer!" (the walk) and gives 0xFF, the families' shared
 * failure code. */
using CombineImageFn = std::uint8_t (*)(std::span<std::uint8_t>, const ILT_Region_t &, std::span<const std::uint8_t>,
                                        const SAdapterImageInfo &);
std::uint8_t combine_image_c(CombineImageFn combine, const char *who, std::uint8_t *flash, std::uint32_t flash_size,
                             const ILT_Region_t *entry, const std::uint8_t *image, std::uint32_t image_size,
                             const SAdapterImageInfo &info);
std::uint16_t combine_components_c(
    const char *who, std::uint8_t *flash, std::uint32_t flash_size, const std::uint8_t *image, std::uint32_t image_size,
    const std::function<std::uint16_t(std::span<std::uint8_t>, std::span<const std::uint8_t>)> &walk);
std::uint16_t combine_pelko_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                       std::uint16_t card_type, std::uint16_t chip_revision,
                                       const SAdapterImageInfo &info);

}  // namespace morix

#endif
