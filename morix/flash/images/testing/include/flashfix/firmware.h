// Firmware images: RISC firmware with its name marker, two segments and, on
// request, the 120-byte firmware header in front; the FCoE-engine (Orvel)
// image; the multi-boot version block. Every field settable, segment sums
// right or wrong on request.
#pragma once

#include "flashfix/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace flashfix {

// The name marker of a RISC image: "YDQ", two digits, "xx", one free
// character, "Firmware".
std::string risc_marker(const std::string& digits, char free_char = ' ');

// The 120-byte header at the start of a RISC firmware component; every word
// big-endian.
inline constexpr std::size_t kFirmwareHeaderSize = 120;
inline constexpr std::size_t kFirmwareHeaderTextAt = 85;  // "Firmware", bytes 85-92

struct FirmwareHeaderSpec {
    std::uint32_t preamble0 = 0x4D525953;
    std::uint32_t preamble1 = 0x00000001;
    std::uint32_t start_address = 0x00100000;
    std::uint32_t address_length = 30;  // byte 12; a RISC image built around it stores its first segment here
    std::uint32_t major = 9, minor = 1, sub = 4;
    std::uint32_t attributes = 0;
    std::uint32_t chip_support = 8;  // byte 32: the family the firmware is built for
    std::uint32_t extended_attributes = 0;
    // The name marker ending in "Firmware" at 85; empty: none written.
    std::string marker = risc_marker("25");
    std::uint32_t postamble = 0x454E4421;
    std::uint8_t fill = 0;
};

Bytes firmware_header(const FirmwareHeaderSpec& s);

struct RiscSpec {
    std::uint32_t l1 = 64;  // first segment, words (its word 3)
    std::uint32_t l2 = 32;  // second segment, words (its word 3)
    Sum first_sum = Sum::Right;
    Sum second_sum = Sum::Right;
    // The marker's digits and where it starts (bytes; none: no marker).
    std::string marker_digits = "25";
    std::optional<std::size_t> marker_at = 4 * 8;
    // The 120-byte header laid over the first segment (its word 3 stays l1,
    // its own marker replaces the one above); l1 must hold 30 words.
    std::optional<FirmwareHeaderSpec> header;
    std::uint32_t fill = 0x01020304;  // every word the builder does not set
    // Bytes built: 0 for the two segments exactly; a smaller value cuts the
    // image, a larger one leaves trailing zeros.
    std::size_t length = 0;
    // Word 3 as stored when set (after the sums are made): a length that
    // disagrees with the built segments.
    std::optional<std::uint32_t> word3;
};

// Makes word `field` (default: the segment's first) the checksum of the
// segment of `count` big-endian words from word `first`: the sum of the
// segment 0, one off, or left alone, as asked.
void set_segment_sum(Bytes& b, std::size_t first, std::size_t count, Sum how,
                     std::optional<std::size_t> field = std::nullopt);

// The word that carries the first segment's sum when the 120-byte header
// sits in front (byte 40, a header word nothing interprets).
inline constexpr std::size_t kHeaderSumWord = 10;

Bytes risc_image(const RiscSpec& s);

// A RISC firmware component as the layout table's regions carry it: the
// 120-byte header in front of a checked two-segment image.
Bytes risc_component(const FirmwareHeaderSpec& header, std::uint32_t l1 = 64, std::uint32_t l2 = 32);

struct OrvelSpec {
    std::size_t length = 256;
    std::string name = "Orvel";                     // at bytes 82-86
    std::optional<std::size_t> firmware_at = 0x10;  // "Firmware" (none: absent)
    std::uint32_t version = 0x00020B05;             // little-endian at bytes 8-11
    std::uint8_t fill = 0x20;
};

Bytes orvel_image(const OrvelSpec& s);

struct MbvSpec {
    std::string signature = "ZMBV";
    std::uint8_t major = 4, minor = 2, sub = 9;
    std::size_t length = 64;
    std::uint8_t fill = 0x5A;
};

Bytes mb_version_block(const MbvSpec& s);

// Where the multi-boot version block sits in a firmware region: the last 64
// bytes of its first 256 KiB.
inline constexpr std::size_t kMbvBlockAt = 0x3FFC0;

// A firmware region of `length` bytes with the multi-boot version block at
// kMbvBlockAt (as far as the region goes).
Bytes firmware_region_with_block(const MbvSpec& block, std::size_t length = 0x40000);

}  // namespace flashfix
