// Builders of x86 BIOS and PXE option-ROM images for the flash tests and
// fuzz seeds: every field settable, the 8-bit checksum right, wrong or left
// alone on request. Plain functions returning byte vectors.
#pragma once

#include "bk_flash_images.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bkfixture {

using bktest::Bytes;

enum class Checksum { Right, Wrong, Unset };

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
    Checksum checksum = Checksum::Right;
};

// The 8-bit checksum of an image of `length` bytes at `at`: the byte that
// makes the sum of bytes 0 to length - 3 and itself 0.
inline std::uint8_t bios_checksum(const Bytes& b, std::size_t at, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < length; ++i) sum = static_cast<std::uint8_t>(sum + b.at(at + i));
    return static_cast<std::uint8_t>(0u - sum);
}

// Store the checksum of the image at `at` as asked (its length from byte 2).
inline void set_bios_checksum(Bytes& b, std::size_t at, Checksum how) {
    const std::size_t length = std::size_t{b.at(at + 2)} * 512;
    if (how == Checksum::Unset || length == 0 || at + length > b.size()) return;
    const std::uint8_t right = bios_checksum(b, at, length);
    b.at(at + length - 1) = how == Checksum::Right ? right : static_cast<std::uint8_t>(right + 1);
}

inline Bytes bios_image(const BiosSpec& s) {
    const std::size_t length = s.length != 0 ? s.length : std::size_t{s.units} * 512;
    Bytes b(std::max(length, kBiosHeadSize), s.fill);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = s.units;
    for (std::size_t i = 0; i < 4; ++i) b[kBiosChipDigitsAt + i] = i < s.chip_digits.size() ? s.chip_digits[i] : 0;
    b[kBiosTypeCodeAt] = s.type_code;
    bktest::put16(b, 24, s.pcir_at);
    if (s.svid_mark) bktest::put_text(b, kBiosSvidMarkAt, "SVID");
    bktest::put16(b, kBiosSvidAt, s.svid);
    bktest::put16(b, kBiosDeviceIdAt, s.device_id);
    if (s.common) bktest::put_text(b, kBiosCommonMarkAt, "MODL");
    for (std::size_t i = 0; i < 19; ++i) b[kBiosModelAt + i] = i < s.model.size() ? s.model[i] : 0;
    if (s.pcir && s.pcir_at + 24u <= b.size()) {
        bktest::put_text(b, s.pcir_at, "PCIR");
        bktest::put16(b, s.pcir_at + 4u, s.vendor_id);
        bktest::put16(b, s.pcir_at + 6u, s.pcir_device_id);
        bktest::put16(b, s.pcir_at + 10u, 24);
        bktest::put16(b, s.pcir_at + 16u, s.image_units != 0 ? s.image_units : s.units);
        bktest::put16(b, s.pcir_at + 18u, s.revision);
        b[s.pcir_at + 20u] = s.code_type;
        b[s.pcir_at + 21u] = s.last ? 0x80 : 0x00;
    }
    set_bios_checksum(b, 0, s.checksum);
    return b;
}

// A standard image names its one chip.
inline Bytes standard_bios(std::uint16_t device, Checksum checksum = Checksum::Right) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    BiosSpec s;
    s.chip_digits = {kHex[(device >> 12) & 0xF], kHex[(device >> 8) & 0xF], kHex[(device >> 4) & 0xF],
                     kHex[device & 0xF]};
    s.device_id = device;
    s.pcir_device_id = device;
    s.checksum = checksum;
    return bios_image(s);
}

// A common image carries "MODL" and the type code it was last patched with.
inline Bytes common_bios(std::uint8_t type_code, Checksum checksum = Checksum::Right, std::uint8_t units = 1) {
    BiosSpec s;
    s.common = true;
    s.type_code = type_code;
    s.units = units;
    s.model = "BRENIK COMMON";
    s.checksum = checksum;
    return bios_image(s);
}

// A PXE image: code type 2, no BIOS patch fields of its own.
inline Bytes pxe_image(std::uint16_t device = 0x8021, std::uint8_t units = 1, bool last = true,
                       std::uint16_t revision = 0x0201) {
    BiosSpec s;
    s.units = units;
    s.chip_digits.clear();
    s.svid_mark = false;
    s.svid = 0;
    s.device_id = 0;
    s.pcir_device_id = device;
    s.code_type = 2;
    s.revision = revision;
    s.last = last;
    s.checksum = Checksum::Unset;
    return bios_image(s);
}

}  // namespace bkfixture
