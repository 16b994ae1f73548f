/* The C++ side of "morix/regionversions.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_REGIONVERSIONS_INTERNAL_H
#define MORIX_REGIONVERSIONS_INTERNAL_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "morix/regionversions.h"
#include "brdcfg_internal.h"
#include "flashversions_internal.h"

namespace morix {

/* Pure steps over bytes already read, shared with the fuzzer. */

// The new multi-boot version from the "ZMBV" block at 0xBFFC0 of the image
// file's bytes: true when the block is there (also 0.0.0 set otherwise).
bool image_file_block_mbi_version(std::span<const uint8_t> file, SCnaFlashImageVersions& versions);

// getImageVersionInFromFile over the file's bytes: clears and fills the new
// multi-boot and family firmware versions.
void image_file_versions(std::span<const uint8_t> file, SCnaFlashImageVersions& versions);

// The existing CRBInit version of a region 0x70's bytes: 0 or 22.
uint32_t crbinit_region_version(std::span<const uint8_t> region, SCnaFlashImageVersions& versions,
                                uint16_t chip_revision);

// The Varnick version of a region 0x73's bytes: 0.0.0 for a region shorter
// than 0x20000 bytes; a wrong signature or sum is only logged.
std::array<uint8_t, 3> varnick_region_version(std::span<const uint8_t> region);

// "%d.%02d.%02d" of a Varnick version, or "N/A" for 0.0.0.
std::string varnick_version_text(const std::array<uint8_t, 3>& version);

// The texts of a valid Flash Memo Block at the start of a memo region: its
// family firmware version and its multi-boot version, each "%02d.%02d.%02d".
struct MemoVersionTexts {
    std::string ffv;
    std::string mbi;
};
std::optional<MemoVersionTexts> memo_region_version_texts(std::span<const uint8_t> region);

// An adapter's multi-boot text as its first six characters in pairs,
// "%c%c.%c%c.%c%c", ending where the text ends.
std::string mbi_text_in_pairs(std::string_view text);

}  // namespace morix

#endif
