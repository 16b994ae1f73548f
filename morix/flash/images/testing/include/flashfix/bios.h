// x86 BIOS and PXE option-ROM images: every field settable, the 8-bit
// checksum right, wrong or left alone on request.
#pragma once

#include "flashfix/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace flashfix {

// Offsets of the fields a BIOS image carries in its first 87 bytes.
inline constexpr std::size_t kBiosChipDigitsAt = 9;
inline constexpr std::size_t kBiosTypeCodeAt = 20;
inline constexpr std::size_t kBiosSvidMarkAt = 28;
inline constexpr std::size_t kBiosSvidAt = 32;
inline constexpr std::size_t kBiosDeviceIdAt = 42;
inline constexpr std::size_t kBiosCommonMarkAt = 64;
inline constexpr std::size_t kBiosModelAt = 68;
inline constexpr std::size_t kBiosHeadSize = 87;
// The data structure of a built image sits clear of the patch fields.
inline constexpr std::size_t kBiosPcirAt = 0x60;

struct BiosSpec {
    std::uint8_t units = 1;            // byte 2: initialization size in 512-byte units
    std::size_t length = 0;            // bytes built; 0: units x 512
    std::string chip_digits = "2532";  // bytes 9-12 (at most four taken)
    std::uint8_t type_code = 0x2F;     // byte 20
    bool svid_mark = true;             // "SVID" at 28
    std::uint16_t svid = 0x1E6B;       // bytes 32-33
    std::uint16_t device_id = 0x2532;  // bytes 42-43
    bool common = false;               // "MODL" at 64
    std::string model;                 // from 68, at most 19 bytes
    // The data structure.
    bool pcir = true;
    std::uint16_t pcir_at = kBiosPcirAt;
    std::uint16_t vendor_id = 0x1E6B;
    std::uint16_t pcir_device_id = 0x2532;
    std::uint16_t image_units = 0;  // 0: as `units`
    std::uint16_t revision = 0x0312;
    std::uint8_t code_type = 0;
    bool last = true;
    std::uint8_t fill = 0x5A;
    Sum checksum = Sum::Right;
};

// The 8-bit checksum of an image of `length` bytes at `at`: the byte that
// makes the sum of bytes 0 to length - 3 and itself 0.
std::uint8_t bios_checksum(const Bytes& b, std::size_t at, std::size_t length);

// Stores the checksum of the image at `at` as asked (its length from byte 2)
// in the image's last byte.
void set_bios_checksum(Bytes& b, std::size_t at, Sum how);

Bytes bios_image(const BiosSpec& s);

// A standard image names its one chip.
Bytes standard_bios(std::uint16_t device, Sum checksum = Sum::Right);

// A common image carries "MODL" and the type code it was last patched with.
Bytes common_bios(std::uint8_t type_code, Sum checksum = Sum::Right, std::uint8_t units = 1);

// A PXE image: code type 2, no BIOS patch fields of its own.
Bytes pxe_image(std::uint16_t device = 0x8021, std::uint8_t units = 1, bool last = true,
                std::uint16_t revision = 0x0201);

// The four upper-case hexadecimal digits of a device ID ("2532").
std::string hex_digits(std::uint16_t device);

}  // namespace flashfix
