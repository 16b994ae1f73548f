/*
 * Builds EFI, FCode and SBus boot images and reads the data structure's offset and the device ID
 * back from a finished image. boot_image writes the ROM header, whose pointer at kDataOffsetAt
 * leads to the structure laid down by put_data_structure; the BIOS builder shares that function.
 * The writes here drop bytes past the end, so a small size gives a truncated image.
 */
#include "flashfix/bootimage.h"

namespace flashfix {

BootImageSpec efi_image_spec(std::uint16_t device_id) {
    BootImageSpec s;
    s.device_id = device_id;
    s.code_type = kCodeTypeEfi;
    return s;
}

BootImageSpec fcode_image_spec(std::uint16_t device_id) {
    BootImageSpec s;
    s.device_id = device_id;
    s.code_type = kCodeTypeFCode;
    return s;
}

void put_data_structure(Bytes& b, std::size_t at, const BootImageSpec& s) {
    for (std::size_t i = 0; i < s.pcir.size(); ++i) put8_inside(b, at + i, s.pcir[i]);
    put16_inside(b, at + kDataVendorAt, s.vendor_id);
    put16_inside(b, at + kDataDeviceIdAt, s.device_id);
    put16_inside(b, at + kDataVpdAt, s.vpd_offset);
    put16_inside(b, at + kDataLengthAt, s.data_length);
    put8_inside(b, at + kDataRevisionAt, s.data_revision);
    for (std::size_t i = 0; i < s.class_code.size(); ++i) put8_inside(b, at + kDataClassCodeAt + i, s.class_code[i]);
    put16_inside(b, at + kDataImageUnitsAt, s.image_units);
    put16_inside(b, at + kDataCodeRevisionAt, s.code_revision);
    put8_inside(b, at + kDataCodeTypeAt, s.code_type);
    // Bit 7 marks the last image of a chain.
    put8_inside(b, at + kDataIndicatorAt, s.last ? 0x80 : 0x00);
}

Bytes boot_image(const BootImageSpec& s) {
    Bytes b(s.size, s.fill);
    put8_inside(b, 0, s.signature[0]);
    put8_inside(b, 1, s.signature[1]);
    put8_inside(b, 2, s.init_units);
    put16_inside(b, kDataOffsetAt, s.data_offset);
    put_data_structure(b, s.data_offset, s);
    return b;
}

// The result counts from the image's own start, so a caller with an image at a nonzero offset must
// add that offset again.
std::size_t pcir_offset(const Bytes& image, std::size_t offset) { return get16(image, offset + kDataOffsetAt); }

std::uint16_t image_device_id(const Bytes& b, std::size_t offset) {
    // Checked first because get16 throws past the end. The 0 returned here looks the same as a
    // stored ID of 0.
    if (offset + kDataOffsetAt + 2 > b.size()) return 0;
    const std::size_t at = offset + pcir_offset(b, offset) + kDataDeviceIdAt;
    return at + 2 <= b.size() ? get16(b, at) : 0;
}

Bytes sbus_fcode(const SbusFCodeSpec& s) {
    Bytes b(s.size, s.fill);
    put8_inside(b, 0, s.first_byte);
    put8_inside(b, kSbusDigitsAt, static_cast<std::uint8_t>(s.digits[0]));
    put8_inside(b, kSbusDigitsAt + 1, static_cast<std::uint8_t>(s.digits[1]));
    return b;
}

}  // namespace flashfix
