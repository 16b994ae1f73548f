/*
 * Builds chains of boot images, one behind the other, as a flash boot region holds them. Each
 * ChainImageSpec goes through chain_image, which picks the builder for its kind and then applies
 * the requested defect; chain joins the results. boot_chain is the short form that derives the
 * last flag and the revision from the position, whereas chain takes both from the specs as given.
 * A flash table locator can follow directly after the last image.
 */
#include "flashfix/chains.h"

namespace flashfix {

namespace {

Bytes bios(const ChainImageSpec& s, bool common) {
    BiosSpec b;
    b.units = s.units;
    b.common = common;
    b.model = common ? "BRENIK COMMON" : "";
    b.type_code = common ? s.bios_type_code : std::uint8_t{0x2F};
    b.chip_digits = hex_digits(s.device_id);
    b.device_id = s.device_id;
    b.pcir_device_id = s.device_id;
    b.revision = s.revision;
    b.last = s.last;
    b.checksum = s.checksum;
    return bios_image(b);
}

Bytes efi_or_fcode(const ChainImageSpec& s) {
    BootImageSpec b = s.kind == ImageKind::Efi ? efi_image_spec(s.device_id) : fcode_image_spec(s.device_id);
    b.image_units = s.units;
    b.init_units = s.units;
    // The buffer is exactly as long as the units stored in both size fields, so the next image
    // starts where a walk by size expects it.
    b.size = std::size_t{s.units} * 512;
    b.code_revision = s.revision;
    b.last = s.last;
    return boot_image(b);
}

}  // namespace

ChainImageSpec chain_spec(ImageKind kind, std::uint16_t device, bool last, std::uint16_t revision) {
    ChainImageSpec s;
    s.kind = kind;
    s.device_id = device;
    s.last = last;
    s.revision = revision;
    return s;
}

void apply_break(Bytes& b, Break breaker) {
    // Read before the switch, so an image too short to hold the pointer throws even for
    // Break::None.
    const std::size_t d = pcir_offset(b);
    switch (breaker) {
    case Break::None: break;
    case Break::NoRomSignature: put8(b, 0, 0x00); break;
    case Break::NoPcir: put8(b, d, 'X'); break;
    // Clears the size in the data structure; byte 2 of the ROM header keeps its value.
    case Break::LengthZero: put16(b, d + kDataImageUnitsAt, 0); break;
    case Break::Vpd: put16(b, d + kDataDeviceIdAt, 1); break;
    case Break::FirstRisc: put16(b, d + kDataDeviceIdAt, 2); break;
    case Break::SecondRisc: put16(b, d + kDataDeviceIdAt, 3); break;
    case Break::CodeType4: put8(b, d + kDataCodeTypeAt, 4); break;
    }
}

Bytes chain_image(const ChainImageSpec& s) {
    Bytes b;
    switch (s.kind) {
    case ImageKind::StandardBios: b = bios(s, false); break;
    case ImageKind::CommonBios: b = bios(s, true); break;
    case ImageKind::Pxe: b = pxe_image(s.device_id, s.units, s.last, s.revision); break;
    case ImageKind::Efi:
    case ImageKind::FCode: b = efi_or_fcode(s); break;
    }
    // Runs on the finished image, and a BIOS checksum is not made again afterwards, so it still
    // belongs to the bytes before the change.
    apply_break(b, s.breaker);
    return b;
}

Bytes chain(std::initializer_list<ChainImageSpec> images) {
    Bytes out;
    for (const ChainImageSpec& s : images) {
        const Bytes b = chain_image(s);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes chain_with_locator(std::initializer_list<ChainImageSpec> images, std::size_t tail, const LocatorSpec& where) {
    Bytes out = chain(images);
    const Bytes loc = locator(where);
    out.insert(out.end(), loc.begin(), loc.end());
    out.insert(out.end(), tail, 0xFF);
    return out;
}

Bytes boot_chain(std::initializer_list<ImageKind> kinds, std::uint16_t device, std::uint16_t first, bool with_locator) {
    Bytes out;
    std::uint16_t revision = first;
    std::size_t left = kinds.size();
    for (const ImageKind kind : kinds) {
        // left reaches 0 on the final kind, which alone gets the last flag. Three kinds with first
        // 0x0100 get revisions 0x0100, 0x0101 and 0x0102.
        const Bytes b = chain_image(chain_spec(kind, device, --left == 0, revision++));
        out.insert(out.end(), b.begin(), b.end());
    }
    if (with_locator) {
        const Bytes loc = locator({});
        out.insert(out.end(), loc.begin(), loc.end());
    }
    return out;
}

}  // namespace flashfix
