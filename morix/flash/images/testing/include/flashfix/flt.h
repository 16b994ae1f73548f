// Flash layout tables and their locators: every field settable, the
// checksum right or wrong on request, the table at the start of the 4 KiB
// block it is read in.
#pragma once

#include "flashfix/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace flashfix {

inline constexpr std::size_t kFltHeaderSize = 8;
inline constexpr std::size_t kFltEntrySize = 16;
inline constexpr std::size_t kFltLocatorSize = 16;
inline constexpr std::size_t kFltBlockSize = 4096;

struct FltEntrySpec {
    std::uint32_t code = 0;  // byte 0: region code, byte 2: attribute bits
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::optional<std::uint32_t> end;  // default: start + size - 1
};

struct FltSpec {
    std::uint16_t version = 1;
    std::vector<FltEntrySpec> entries;
    std::optional<std::uint16_t> length;  // default: 16 x entries
    std::uint16_t reserved = 0;
    Sum sum = Sum::Right;
    std::size_t block = kFltBlockSize;  // bytes of the block read; the table starts at 0
    std::uint8_t fill = 0xFF;           // bytes of the block after the entries
};

// A flash layout table at the start of a block; entries (and the checksum
// cover, (length + 8) / 2 words) are written only as far as the block goes.
Bytes flt_table(const FltSpec& s);

struct LocatorSpec {
    std::array<std::uint8_t, 4> signature{'Z', 'F', 'L', 'T'};
    std::uint32_t offset = 0x003F1000;                           // table offset in flash; its low byte lands on byte 4
    std::array<std::uint16_t, 3> words{0x0001, 0x0000, 0x0000};  // words 4-6 (bytes 8-13)
    Sum sum = Sum::Right;  // word 7 (bytes 14-15) makes the sum of all eight words 0
};

Bytes locator(const LocatorSpec& s);

}  // namespace flashfix
