// Builders of flash contents for the flash tests: expansion-ROM boot images,
// RISC firmware images, layout tables and image-status records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bktest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void put_text(Bytes& b, std::size_t at, std::string_view text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

// Data structure of every built image sits here (clear of "SVID" at 28).
inline constexpr std::size_t kPcirAt = 0x40;
inline constexpr std::uint8_t kX86 = 0, kFCode = 1, kEfi = 3;

struct RomSpec {
    std::uint8_t code_type = kX86;
    std::uint16_t revision = 0x0312;
    std::uint16_t units = 1;  // image length in 512-byte units
    bool last = false;
    std::uint8_t fill = 0x11;
};

// One expansion-ROM image: 0x55 0xAA, byte 2 = units, "PCIR" at kPcirAt.
inline Bytes rom_image(const RomSpec& s) {
    Bytes b(std::size_t{s.units} * 512, s.fill);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = static_cast<std::uint8_t>(s.units);
    put16(b, 24, kPcirAt);
    put_text(b, kPcirAt, "PCIR");
    put16(b, kPcirAt + 16, s.units);
    put16(b, kPcirAt + 18, s.revision);
    b[kPcirAt + 20] = s.code_type;
    b[kPcirAt + 21] = s.last ? 0x80 : 0x00;
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An x86 image with "SVID" and subsystem id `svid`, and the "MEYDQ " marker
// at `marker_at` followed (from marker + 2) by 512 bytes of `block_fill`.
inline Bytes x86_with_data(std::uint16_t svid, std::size_t marker_at, std::uint8_t block_fill, std::uint16_t units = 4,
                           bool last = false) {
    Bytes b = rom_image({kX86, 0x0312, units, last, 0x11});
    put_text(b, 28, "SVID");
    put16(b, 32, svid);
    put_text(b, marker_at, "MEYDQ ");
    for (std::size_t i = 0; i < 512 && marker_at + 2 + i < b.size(); ++i)
        if (i >= 4) b[marker_at + 2 + i] = block_fill;  // keep "YDQ " itself
    return b;
}

// A RISC firmware image: two big-endian arrays of l1 and l2 words, each
// summing to 0, version words 4-6 of the first.
inline Bytes risc_image(std::uint32_t l1, std::uint32_t l2, std::uint32_t major, std::uint32_t minor,
                        std::uint32_t sub) {
    Bytes b(4 * std::size_t{l1 + l2}, 0);
    put32be(b, 12, l1);
    put32be(b, 16, major);
    put32be(b, 20, minor);
    put32be(b, 24, sub);
    put32be(b, 4 * std::size_t{l1 + 3}, l2);
    const auto fix = [&b](std::size_t first, std::size_t count) {
        std::uint32_t sum = 0;
        for (std::size_t i = first + 1; i < first + count; ++i)
            sum += (std::uint32_t{b[4 * i]} << 24) | (std::uint32_t{b[4 * i + 1]} << 16) |
                   (std::uint32_t{b[4 * i + 2]} << 8) | b[4 * i + 3];
        put32be(b, 4 * first, static_cast<std::uint32_t>(0u - sum));
    };
    fix(0, l1);
    fix(l1, l2);
    return b;
}

struct Entry {
    std::uint32_t code, size, start;
};
// A layout table as stored in flash (header + entries), padded to 4096
// bytes; its checksum makes the word sum 0.
inline Bytes layout_table(const std::vector<Entry>& entries, std::uint16_t version = 1) {
    Bytes b(4096, 0xFF);
    const auto length = static_cast<std::uint16_t>(entries.size() * 16);
    put16(b, 0, version);
    put16(b, 2, length);
    put16(b, 4, 0);
    put16(b, 6, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(b, 8 + 16 * i, entries[i].code);
        put32(b, 12 + 16 * i, entries[i].size);
        put32(b, 16 + 16 * i, entries[i].start);
        put32(b, 20 + 16 * i, entries[i].start + entries[i].size - 1);
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < (length + 8u) / 2; ++i)
        sum = static_cast<std::uint16_t>(sum + (b[2 * i] | (b[2 * i + 1] << 8)));
    put16(b, 4, static_cast<std::uint16_t>(0u - sum));
    return b;
}

// A 16-byte image-status record.
inline Bytes image_status(std::uint8_t mask, std::uint16_t gen, std::uint32_t signature, bool good_sum = true) {
    Bytes b(16, 0);
    b[0] = mask;
    put16(b, 1, gen);
    put32(b, 12, signature);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 16; i += 4)
        sum += std::uint32_t{b[i]} | (std::uint32_t{b[i + 1]} << 8) | (std::uint32_t{b[i + 2]} << 16) |
               (std::uint32_t{b[i + 3]} << 24);
    put32(b, 8, static_cast<std::uint32_t>(0u - sum) + (good_sum ? 0 : 1));
    return b;
}

// The 8-bit sum an image's checksum byte makes 0: bytes 0..L-3 and L-1.
inline std::uint8_t image_sum(const Bytes& b, std::size_t off) {
    const std::size_t len = std::size_t{b[off + 2]} * 512;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < len; ++i) sum = static_cast<std::uint8_t>(sum + b[off + i]);
    return static_cast<std::uint8_t>(sum + b[off + len - 1]);
}

}  // namespace bktest
