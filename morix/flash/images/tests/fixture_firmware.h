// Builders of firmware images for the flash tests and fuzz seeds: RISC
// firmware with its name marker and two segments, the FCoE-engine (Orvel)
// image, and the multi-boot version block. Every field settable, segment
// sums right or wrong on request. Plain functions returning byte vectors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bktest::fw {

using Bytes = std::vector<std::uint8_t>;

inline void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_text(Bytes& b, std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(text[i]);
}
inline std::uint32_t get32be(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           std::uint32_t{b.at(at + 3)};
}

// The name marker of a RISC image: "YDQ", two digits, "xx", one free
// character, "Firmware".
inline std::string risc_marker(const std::string& digits, char free_char = ' ') {
    return "YDQ" + digits + "xx" + std::string(1, free_char) + "Firmware";
}

struct RiscSpec {
    std::uint32_t l1 = 64;  // first segment, words (its word 3)
    std::uint32_t l2 = 32;  // second segment, words (its word 3)
    bool first_sum_good = true;
    bool second_sum_good = true;
    // The marker's digits and where it starts (bytes; none: no marker).
    std::string marker_digits = "25";
    std::optional<std::size_t> marker_at = 4 * 8;
    std::uint32_t fill = 0x01020304;  // every word the builder does not set
    // Bytes built: 0 for the two segments exactly; a smaller value cuts the
    // image, a larger one leaves trailing fill.
    std::size_t length = 0;
    // Word 3 as stored when set (after the sums are made): a length that
    // disagrees with the built segments.
    std::optional<std::uint32_t> word3;
};

// Makes word `first` the checksum of its segment of `count` words: the sum
// of the segment 0 (or 1 off when `good` is false).
inline void fix_segment(Bytes& b, std::size_t first, std::size_t count, bool good) {
    std::uint32_t sum = 0;
    for (std::size_t i = first + 1; i < first + count; ++i) sum += get32be(b, 4 * i);
    put32be(b, 4 * first, static_cast<std::uint32_t>(0u - sum) + (good ? 0u : 1u));
}

inline Bytes risc_image(const RiscSpec& s) {
    const std::size_t words = std::size_t{s.l1} + s.l2;
    Bytes b(4 * words, 0);
    for (std::size_t i = 0; i < words; ++i) put32be(b, 4 * i, s.fill + static_cast<std::uint32_t>(i));
    if (s.marker_at) put_text(b, *s.marker_at, risc_marker(s.marker_digits));
    put32be(b, 4 * 3, s.l1);
    if (std::size_t{s.l1} + 3 < words) put32be(b, 4 * (std::size_t{s.l1} + 3), s.l2);
    if (s.l1 > 0) fix_segment(b, 0, s.l1, s.first_sum_good);
    if (s.l2 > 0) fix_segment(b, s.l1, s.l2, s.second_sum_good);
    if (s.word3) put32be(b, 4 * 3, *s.word3);
    if (s.length != 0) b.resize(s.length, 0);
    return b;
}

struct OrvelSpec {
    std::size_t length = 256;
    std::string name = "Orvel";                       // at bytes 82-86
    std::optional<std::size_t> firmware_at = 0x10;   // "Firmware" (none: absent)
    std::uint32_t version = 0x00020B05;               // little-endian at bytes 8-11
    std::uint8_t fill = 0x20;
};

inline Bytes orvel_image(const OrvelSpec& s) {
    std::size_t room = std::max<std::size_t>(s.length, 82 + s.name.size());
    if (s.firmware_at) room = std::max(room, *s.firmware_at + 8);
    Bytes b(room, s.fill);
    put32le(b, 8, s.version);
    put_text(b, 82, s.name);
    if (s.firmware_at) put_text(b, *s.firmware_at, "Firmware");
    b.resize(s.length);
    return b;
}

struct MbvSpec {
    std::string signature = "ZMBV";
    std::uint8_t major = 4, minor = 2, sub = 9;
    std::size_t length = 64;
    std::uint8_t fill = 0x5A;
};

inline Bytes mb_version_block(const MbvSpec& s) {
    Bytes b(std::max<std::size_t>(s.length, 7), s.fill);
    put_text(b, 0, s.signature.substr(0, 4));
    b[4] = s.major;
    b[5] = s.minor;
    b[6] = s.sub;
    b.resize(s.length);
    return b;
}

// A firmware region of `length` bytes with the multi-boot version block in
// its last 64 bytes of the first 256 KiB.
inline Bytes firmware_region_with_block(const MbvSpec& block, std::size_t length = 0x40000) {
    Bytes region(length, 0xFF);
    const Bytes b = mb_version_block(block);
    for (std::size_t i = 0; i < b.size() && 0x3FFC0 + i < region.size(); ++i) region[0x3FFC0 + i] = b[i];
    return region;
}

}  // namespace bktest::fw
