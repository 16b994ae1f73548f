// EFI and FCode boot images: a PCI expansion-ROM image with every header and
// data-structure field settable, and the older SBus FCode form.
#pragma once

#include "flashfix/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace flashfix {

inline constexpr std::uint8_t kCodeTypeX86 = 0;
inline constexpr std::uint8_t kCodeTypeFCode = 1;
inline constexpr std::uint8_t kCodeTypePxe = 2;
inline constexpr std::uint8_t kCodeTypeEfi = 3;

// Where an image's ROM header keeps the data structure's offset, and the
// data structure's fields from its start.
inline constexpr std::size_t kDataOffsetAt = 24;
inline constexpr std::size_t kDataVendorAt = 4;
inline constexpr std::size_t kDataDeviceIdAt = 6;
inline constexpr std::size_t kDataVpdAt = 8;
inline constexpr std::size_t kDataLengthAt = 10;
inline constexpr std::size_t kDataRevisionAt = 12;
inline constexpr std::size_t kDataClassCodeAt = 13;
inline constexpr std::size_t kDataImageUnitsAt = 16;
inline constexpr std::size_t kDataCodeRevisionAt = 18;
inline constexpr std::size_t kDataCodeTypeAt = 20;
inline constexpr std::size_t kDataIndicatorAt = 21;

// One PCI expansion-ROM image. Fields whose place lies outside `size` (a
// data offset pointing past the end, a short buffer) are left out, so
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

BootImageSpec efi_image_spec(std::uint16_t device_id);
BootImageSpec fcode_image_spec(std::uint16_t device_id);

Bytes boot_image(const BootImageSpec& s);

// Stores the data structure's fields of `s` (signature to last-image flag)
// at `at`, as far as the buffer goes; the BIOS builder shares it.
void put_data_structure(Bytes& b, std::size_t at, const BootImageSpec& s);

// Where the image at `offset` keeps its data structure (bytes 24-25).
std::size_t pcir_offset(const Bytes& image, std::size_t offset = 0);

// The device ID an image's data structure carries (0 when it lies outside).
std::uint16_t image_device_id(const Bytes& b, std::size_t offset = 0);

// The SBus FCode form: first byte 0xF1 and the chip's first two digits at
// 0x18038 of the buffer.
inline constexpr std::size_t kSbusDigitsAt = 0x18038;

struct SbusFCodeSpec {
    std::uint8_t first_byte = 0xF1;
    std::array<char, 2> digits{'2', '3'};
    std::size_t size = kSbusDigitsAt + 2;  // the least that holds the digits
    std::uint8_t fill = 0x00;
};

Bytes sbus_fcode(const SbusFCodeSpec& s);

}  // namespace flashfix
