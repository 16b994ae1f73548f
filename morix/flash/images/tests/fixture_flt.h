// Builders of flash layout tables and their locators for the flash tests and
// fuzz seeds: every field settable, the checksum right or wrong on request.
// Plain functions returning byte vectors, so any test or seed can use them.
#pragma once

#include "bk_flash_images.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bktest::flt {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kLocatorSize = 16;
inline constexpr std::size_t kBlockSize = 4096;

struct EntrySpec {
    std::uint32_t code = 0;   // byte 0: region code, byte 2: attribute bits
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::optional<std::uint32_t> end;  // default: start + size - 1
};

struct TableSpec {
    std::uint16_t version = 1;
    std::vector<EntrySpec> entries;
    std::optional<std::uint16_t> length;  // default: 16 x entries
    std::uint16_t reserved = 0;
    bool good_sum = true;
    std::size_t block = kBlockSize;  // bytes of the block read; the table starts at 0
    std::uint8_t fill = 0xFF;        // bytes of the block after the entries
};

// The plain 16-bit little-endian word sum of `words` words from `at`, as
// far as they lie in `b`.
inline std::uint16_t word_sum16(const Bytes& b, std::size_t at, std::size_t words) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < words && at + 2 * i + 1 < b.size(); ++i)
        sum = static_cast<std::uint16_t>(sum + (b[at + 2 * i] | (b[at + 2 * i + 1] << 8)));
    return sum;
}

// A flash layout table at the start of a block; entries (and the checksum
// cover, (length + 8) / 2 words) are written only as far as the block goes.
inline Bytes table(const TableSpec& s) {
    Bytes b(s.block, s.fill);
    const auto length = s.length.value_or(static_cast<std::uint16_t>(s.entries.size() * kEntrySize));
    const auto put16_in = [&b](std::size_t at, std::uint16_t v) {
        if (at + 2 <= b.size()) put16(b, at, v);
    };
    put16_in(0, s.version);
    put16_in(2, length);
    put16_in(4, 0);
    put16_in(6, s.reserved);
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const std::size_t at = kHeaderSize + kEntrySize * i;
        if (at + kEntrySize > b.size()) break;
        const EntrySpec& e = s.entries[i];
        put32(b, at, e.code);
        put32(b, at + 4, e.size);
        put32(b, at + 8, e.start);
        put32(b, at + 12, e.end.value_or(e.start + e.size - 1));
    }
    const std::uint16_t sum = word_sum16(b, 0, (std::size_t{length} + kHeaderSize) / 2);
    put16_in(4, static_cast<std::uint16_t>(0u - sum + (s.good_sum ? 0u : 1u)));
    return b;
}

struct LocatorSpec {
    std::array<std::uint8_t, 4> signature{'Z', 'F', 'L', 'T'};
    std::uint32_t offset = 0x003F1000;  // table offset in flash; its low byte lands on byte 4
    std::array<std::uint16_t, 3> words{0x0001, 0x0000, 0x0000};  // words 4-6 (bytes 8-13)
    bool good_sum = true;  // word 7 (bytes 14-15) makes the sum of all eight words 0
};

inline Bytes locator(const LocatorSpec& s) {
    Bytes b(kLocatorSize, 0);
    std::copy(s.signature.begin(), s.signature.end(), b.begin());
    put16(b, 4, static_cast<std::uint16_t>(s.offset));
    put16(b, 6, static_cast<std::uint16_t>(s.offset >> 16));
    for (std::size_t i = 0; i < s.words.size(); ++i) put16(b, 8 + 2 * i, s.words[i]);
    const std::uint16_t sum = word_sum16(b, 0, kLocatorSize / 2);
    put16(b, 14, static_cast<std::uint16_t>(0u - sum + (s.good_sum ? 0u : 1u)));
    return b;
}

}  // namespace bktest::flt
