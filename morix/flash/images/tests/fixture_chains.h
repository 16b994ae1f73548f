// Builders of boot-code chains for the flash tests and fuzz seeds: BIOS
// (standard and common), PXE, EFI and both FCode forms laid one after the
// other, each image's fields settable, and the breakers a chain reader must
// survive (no last flag, length 0, missing signatures, non-driver device IDs,
// unknown code type), with a flash layout locator after the chain on request.
// Composed from the single-image builders; plain functions returning bytes.
#pragma once

#include "fixture_bios.h"
#include "fixture_efi_fcode.h"
#include "fixture_flt.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bkchain {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { StandardBios, CommonBios, Pxe, Efi, FCode };

// What a breaker changes on one image after it is built.
enum class Break {
    None,
    NoRomSignature,  // 0x55 0xAA gone
    NoPcir,          // "PCIR" gone
    LengthZero,      // image length field 0
    Vpd,             // data-structure device ID 1
    FirstRisc,       // device ID 2
    SecondRisc,      // device ID 3
    CodeType4,
};

struct ImageSpec {
    Kind kind = Kind::StandardBios;
    std::uint16_t device_id = 0x2532;  // the data structure's (and a standard BIOS's chip)
    std::uint8_t units = 1;            // image length in 512-byte units
    bool last = false;
    std::uint16_t revision = 0x0102;
    std::uint8_t bios_type_code = 0x2F;  // common BIOS only
    bkfixture::Checksum checksum = bkfixture::Checksum::Right;  // BIOS only
    Break breaker = Break::None;
};

// Where the image's data structure starts (bytes 24-25).
inline std::size_t pcir_offset(const Bytes& image) { return image.at(24) | (image.at(25) << 8); }

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

inline void apply_break(Bytes& b, Break breaker) {
    const std::size_t d = pcir_offset(b);
    switch (breaker) {
    case Break::None: break;
    case Break::NoRomSignature: b.at(0) = 0x00; break;
    case Break::NoPcir: b.at(d) = 'X'; break;
    case Break::LengthZero: put16(b, d + 16, 0); break;
    case Break::Vpd: put16(b, d + 6, 1); break;
    case Break::FirstRisc: put16(b, d + 6, 2); break;
    case Break::SecondRisc: put16(b, d + 6, 3); break;
    case Break::CodeType4: b.at(d + 20) = 4; break;
    }
}

inline Bytes bios(const ImageSpec& s, bool common) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    bkfixture::BiosSpec b;
    b.units = s.units;
    b.common = common;
    b.model = common ? "BRENIK COMMON" : "";
    b.type_code = common ? s.bios_type_code : std::uint8_t{0x2F};
    b.chip_digits = {kHex[(s.device_id >> 12) & 0xF], kHex[(s.device_id >> 8) & 0xF], kHex[(s.device_id >> 4) & 0xF],
                     kHex[s.device_id & 0xF]};
    b.device_id = s.device_id;
    b.pcir_device_id = s.device_id;
    b.revision = s.revision;
    b.last = s.last;
    b.checksum = s.checksum;
    return bkfixture::bios_image(b);
}

inline Bytes efi_or_fcode(const ImageSpec& s) {
    bkfix::BootImageSpec b =
        s.kind == Kind::Efi ? bkfix::efi_image_spec(s.device_id) : bkfix::fcode_image_spec(s.device_id);
    b.image_units = s.units;
    b.init_units = s.units;
    b.size = std::size_t{s.units} * 512;
    b.code_revision = s.revision;
    b.last = s.last;
    return bkfix::boot_image(b);
}

// One image of a chain, `units` x 512 bytes.
inline Bytes image(const ImageSpec& s) {
    Bytes b;
    switch (s.kind) {
    case Kind::StandardBios: b = bios(s, false); break;
    case Kind::CommonBios: b = bios(s, true); break;
    case Kind::Pxe: b = bkfixture::pxe_image(s.device_id, s.units, s.last, s.revision); break;
    case Kind::Efi:
    case Kind::FCode: b = efi_or_fcode(s); break;
    }
    apply_break(b, s.breaker);
    return b;
}

// The images one after the other.
inline Bytes chain(std::initializer_list<ImageSpec> images) {
    Bytes out;
    for (const ImageSpec& s : images) {
        const Bytes b = image(s);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A chain followed by a flash layout locator (and `tail` more bytes).
inline Bytes chain_with_locator(std::initializer_list<ImageSpec> images, std::size_t tail = 0) {
    Bytes out = chain(images);
    const Bytes loc = bktest::flt::locator({});
    out.insert(out.end(), loc.begin(), loc.end());
    out.insert(out.end(), tail, 0xFF);
    return out;
}

// The SBus FCode form (no chain of its own).
inline Bytes sbus_fcode(std::size_t size = 0x1803A) {
    bkfix::SbusFCodeSpec s;
    s.size = size;
    return bkfix::sbus_fcode(s);
}

}  // namespace bkchain
