// Little- and big-endian loads and stores of 16- and 32-bit values in byte
// buffers (flash images, records read from adapters, fabric frames). The
// caller checks the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brenik::le {

inline std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The same at an offset of a buffer.
inline std::uint16_t load16(std::span<const std::uint8_t> b, std::size_t at) { return load16(b.data() + at); }
inline std::uint32_t load32(std::span<const std::uint8_t> b, std::size_t at) { return load32(b.data() + at); }
inline void store16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t value) { store16(b.data() + at, value); }
inline void store32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value) { store32(b.data() + at, value); }

}  // namespace brenik::le

namespace brenik::be {

inline std::uint32_t load32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void store32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace brenik::be
