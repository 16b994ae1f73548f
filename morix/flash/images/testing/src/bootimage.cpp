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

Bytes boot_image(const BootImageSpec& s) {
    Bytes b(s.size, s.fill);
    put8_inside(b, 0, s.signature[0]);
    put8_inside(b, 1, s.signature[1]);
    put8_inside(b, 2, s.init_units);
    put16_inside(b, 24, s.data_offset);
    const std::size_t d = s.data_offset;
    for (std::size_t i = 0; i < s.pcir.size(); ++i) put8_inside(b, d + i, s.pcir[i]);
    put16_inside(b, d + 4, s.vendor_id);
    put16_inside(b, d + 6, s.device_id);
    put16_inside(b, d + 8, s.vpd_offset);
    put16_inside(b, d + 10, s.data_length);
    put8_inside(b, d + 12, s.data_revision);
    for (std::size_t i = 0; i < s.class_code.size(); ++i) put8_inside(b, d + 13 + i, s.class_code[i]);
    put16_inside(b, d + 16, s.image_units);
    put16_inside(b, d + 18, s.code_revision);
    put8_inside(b, d + 20, s.code_type);
    put8_inside(b, d + 21, s.last ? 0x80 : 0x00);
    return b;
}

std::uint16_t image_device_id(const Bytes& b, std::size_t offset) {
    if (offset + 26 > b.size()) return 0;
    const std::size_t at = offset + get16(b, offset + 24) + 6;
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
