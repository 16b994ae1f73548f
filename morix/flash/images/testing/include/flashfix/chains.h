// Boot-code chains: BIOS (standard and common), PXE, EFI and FCode images
// laid one after the other, each image's fields settable, and the breakers
// a chain reader must survive (no last flag, length 0, missing signatures,
// non-driver device IDs, unknown code type), with a flash layout locator
// after the chain on request.
#pragma once

#include "flashfix/bios.h"
#include "flashfix/bootimage.h"
#include "flashfix/bytes.h"
#include "flashfix/flt.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace flashfix {

enum class ImageKind { StandardBios, CommonBios, Pxe, Efi, FCode };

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

struct ChainImageSpec {
    ImageKind kind = ImageKind::StandardBios;
    std::uint16_t device_id = 0x2532;  // the data structure's (and a standard BIOS's chip)
    std::uint8_t units = 1;            // image length in 512-byte units
    bool last = false;
    std::uint16_t revision = 0x0102;
    std::uint8_t bios_type_code = 0x2F;  // common BIOS only
    Sum checksum = Sum::Right;           // BIOS only
    Break breaker = Break::None;
};

// The spec of an image of `kind` for `device`, the rest as the defaults.
ChainImageSpec chain_spec(ImageKind kind, std::uint16_t device, bool last = false, std::uint16_t revision = 0x0102);

void apply_break(Bytes& image, Break breaker);

// One image of a chain, `units` x 512 bytes.
Bytes chain_image(const ChainImageSpec& s);

// The images one after the other.
Bytes chain(std::initializer_list<ChainImageSpec> images);

// A chain followed by a flash layout locator (and `tail` more bytes of 0xFF).
Bytes chain_with_locator(std::initializer_list<ChainImageSpec> images, std::size_t tail = 0,
                         const LocatorSpec& where = {});

// One image of each kind for `device`, code revisions counting up from
// `first`, the last one ending the chain; a flash layout locator after it
// on request.
Bytes boot_chain(std::initializer_list<ImageKind> kinds, std::uint16_t device, std::uint16_t first,
                 bool with_locator = false);

}  // namespace flashfix
