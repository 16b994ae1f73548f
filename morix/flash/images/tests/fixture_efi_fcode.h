// Builders of EFI and FCode boot images for the flash image tests: a PCI
// expansion-ROM image with every header and data-structure field settable,
// and the older SBus FCode form. Plain functions returning bytes, so fuzz
// seeds and later flash tests can take them over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bkfix {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kCodeTypeFCode = 1;
inline constexpr std::uint8_t kCodeTypeEfi = 3;

// One PCI expansion-ROM image. Fields whose place lies outside `size`
// (a data offset pointing past the end, a short buffer) are left out, so
// breakers can be built from the same spec.
struct BootImageSpec {
    std::array<std::uint8_t, 2> signature{0x55, 0xAA};
    std::uint8_t init_units = 1;  // byte 2, 512-byte units
    std::uint16_t data_offset = 0x1C;
    std::array<std::uint8_t, 4> pcir{'P', 'C', 'I', 'R'};
    std::uint16_t vendor_id = 0x1E6B;
    std::uint16_t device_id = 0x2532;
    std::uint16_t vpd_offset = 0;
    std::uint16_t data_length = 24;
    std::uint8_t data_revision = 0;
    std::array<std::uint8_t, 3> class_code{0x00, 0x04, 0x0C};
    std::uint16_t image_units = 1;
    std::uint16_t code_revision = 0x0102;
    std::uint8_t code_type = kCodeTypeEfi;
    bool last = true;
    std::uint8_t fill = 0x00;
    std::size_t size = 512;  // bytes built
};

inline BootImageSpec efi_image_spec(std::uint16_t device_id) {
    BootImageSpec s;
    s.device_id = device_id;
    s.code_type = kCodeTypeEfi;
    return s;
}

inline BootImageSpec fcode_image_spec(std::uint16_t device_id) {
    BootImageSpec s;
    s.device_id = device_id;
    s.code_type = kCodeTypeFCode;
    return s;
}

namespace detail {
inline void put8(Bytes& b, std::size_t at, std::uint8_t v) {
    if (at < b.size()) b[at] = v;
}
inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    put8(b, at, static_cast<std::uint8_t>(v));
    put8(b, at + 1, static_cast<std::uint8_t>(v >> 8));
}
}  // namespace detail

inline Bytes boot_image(const BootImageSpec& s) {
    using detail::put16;
    using detail::put8;
    Bytes b(s.size, s.fill);
    put8(b, 0, s.signature[0]);
    put8(b, 1, s.signature[1]);
    put8(b, 2, s.init_units);
    put16(b, 24, s.data_offset);
    const std::size_t d = s.data_offset;
    for (std::size_t i = 0; i < s.pcir.size(); ++i) put8(b, d + i, s.pcir[i]);
    put16(b, d + 4, s.vendor_id);
    put16(b, d + 6, s.device_id);
    put16(b, d + 8, s.vpd_offset);
    put16(b, d + 10, s.data_length);
    put8(b, d + 12, s.data_revision);
    for (std::size_t i = 0; i < s.class_code.size(); ++i) put8(b, d + 13 + i, s.class_code[i]);
    put16(b, d + 16, s.image_units);
    put16(b, d + 18, s.code_revision);
    put8(b, d + 20, s.code_type);
    put8(b, d + 21, s.last ? 0x80 : 0x00);
    return b;
}

// The device ID an image's data structure carries (0 when it lies outside).
inline std::uint16_t image_device_id(const Bytes& b, std::size_t offset = 0) {
    if (offset + 26 > b.size()) return 0;
    const std::size_t at = offset + (b[offset + 24] | (b[offset + 25] << 8)) + 6;
    return at + 2 <= b.size() ? static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// The SBus FCode form: first byte 0xF1 and the chip's first two digits at
// 0x18038 of the buffer.
struct SbusFCodeSpec {
    std::uint8_t first_byte = 0xF1;
    std::array<char, 2> digits{'2', '3'};
    std::size_t size = 0x1803A;  // the least that holds the digits
    std::uint8_t fill = 0x00;
};

inline constexpr std::size_t kSbusDigitsAt = 0x18038;

inline Bytes sbus_fcode(const SbusFCodeSpec& s) {
    Bytes b(s.size, s.fill);
    detail::put8(b, 0, s.first_byte);
    detail::put8(b, kSbusDigitsAt, static_cast<std::uint8_t>(s.digits[0]));
    detail::put8(b, kSbusDigitsAt + 1, static_cast<std::uint8_t>(s.digits[1]));
    return b;
}

// Images laid one after the other, as in a boot-code chain.
inline Bytes chain(std::initializer_list<Bytes> images) {
    Bytes out;
    for (const Bytes& i : images) out.insert(out.end(), i.begin(), i.end());
    return out;
}

}  // namespace bkfix
