/* The C++ side of "morix/memoblock.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_MEMOBLOCK_INTERNAL_H
#define MORIX_MEMOBLOCK_INTERNAL_H

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morix/memoblock.h"
#include "flashversions_internal.h"

namespace morix {

/* Pure steps over bytes in memory, shared with the fuzzer. */

// What the writer stamps besides the image's versions.
struct FlashMemoStamp {
    uint8_t tool_number = 0;            // CoreGetToolId(): 10, 11, 13 and 14 have identifiers
    std::string_view tool_version;      // "%02hhu:%02hhu:%02hhu:%02hhu"; parts it lacks stay
    std::optional<std::tm> local_time;  // none: the time stamp stays
};

// UpdateFlashMemoBlockData's fill over a region buffer: 0; 115 when the
// region cannot hold the 48-byte block; 0xFFFFFFFF without memory for the
// working copy (the region then untouched).
uint32_t fill_flash_memo_block(std::span<uint8_t> region, const SCnaFlashImageVersions *versions,
                               const FlashMemoStamp &stamp);

// The identifier written for a tool number, or empty for a number without one.
std::string_view flash_tool_identifier(uint8_t tool_number);

// The display name of a four-character identifier (letter case ignored),
// "Unknown" for one the table does not hold.
std::string_view flash_tool_name(std::string_view identifier);

// The display lines of a block for `mode` (0, 1, 2; any other: none):
// console lines without line feed, or with `xml` the element lines.
std::vector<std::string> flash_memo_block_lines(std::span<const uint8_t, FLASH_MEMO_BLOCK_SIZE> block, uint32_t mode,
                                                bool xml);

}  // namespace morix

#endif
