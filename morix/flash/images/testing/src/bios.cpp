/*
 * Builds BIOS and PXE boot ROM images in memory from a settings struct. bios_image does the work:
 * it sizes the buffer, writes the header fields, has put_data_structure lay down the data
 * structure and makes the checksum last. The named builders below it fill a BiosSpec with their
 * own values and hand it over. Byte 2 holds the size in 512-byte units, and set_bios_checksum
 * takes its range from there, not from the buffer.
 */
#include "flashfix/bios.h"

#include "flashfix/bootimage.h"

#include <algorithm>

namespace flashfix {

std::uint8_t bios_checksum(const Bytes& b, std::size_t at, std::size_t length) {
    std::uint8_t sum = 0;
    // The sum wraps at 256 and leaves out the last two bytes of the range; a sum of 0x30 returns
    // 0xD0.
    for (std::size_t i = 0; i + 2 < length; ++i) sum = static_cast<std::uint8_t>(sum + b.at(at + i));
    return static_cast<std::uint8_t>(0u - sum);
}

void set_bios_checksum(Bytes& b, std::size_t at, Sum how) {
    const std::size_t length = std::size_t{b.at(at + 2)} * 512;
    // A size byte of 0, or one reaching past the buffer, leaves the image as it is instead of
    // throwing, so a cut image can still be built.
    if (how == Sum::Unset || length == 0 || at + length > b.size()) return;
    const std::uint8_t right = bios_checksum(b, at, length);
    b[at + length - 1] = how == Sum::Right ? right : static_cast<std::uint8_t>(right + 1);
}

Bytes bios_image(const BiosSpec& s) {
    // A set length changes the buffer alone; byte 2 still stores units, so the two can disagree.
    const std::size_t length = s.length != 0 ? s.length : std::size_t{s.units} * 512;
    Bytes b(std::max(length, kBiosHeadSize), s.fill);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = s.units;
    for (std::size_t i = 0; i < 4; ++i)
        b[kBiosChipDigitsAt + i] = i < s.chip_digits.size() ? static_cast<std::uint8_t>(s.chip_digits[i]) : 0;
    b[kBiosTypeCodeAt] = s.type_code;
    put16(b, kDataOffsetAt, s.pcir_at);
    if (s.svid_mark) put_text(b, kBiosSvidMarkAt, "SVID");
    put16(b, kBiosSvidAt, s.svid);
    put16(b, kBiosDeviceIdAt, s.device_id);
    if (s.common) put_text(b, kBiosCommonMarkAt, "MODL");
    for (std::size_t i = 0; i < 19; ++i)
        b[kBiosModelAt + i] = i < s.model.size() ? static_cast<std::uint8_t>(s.model[i]) : 0;
    // When 24 bytes do not fit at pcir_at the structure is left out, though the pointer to it is
    // already stored.
    if (s.pcir && s.pcir_at + 24u <= b.size()) {
        BootImageSpec d;
        d.vendor_id = s.vendor_id;
        d.device_id = s.pcir_device_id;
        d.image_units = s.image_units != 0 ? s.image_units : s.units;
        d.code_revision = s.revision;
        d.code_type = s.code_type;
        d.last = s.last;
        put_data_structure(b, s.pcir_at, d);
    }
    // Has to stay last, since the checksum covers the fields written above.
    set_bios_checksum(b, 0, s.checksum);
    return b;
}

std::string hex_digits(std::uint16_t device) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[(device >> 12) & 0xF], kHex[(device >> 8) & 0xF], kHex[(device >> 4) & 0xF], kHex[device & 0xF]};
}

Bytes standard_bios(std::uint16_t device, Sum checksum) {
    BiosSpec s;
    s.chip_digits = hex_digits(device);
    s.device_id = device;
    s.pcir_device_id = device;
    s.checksum = checksum;
    return bios_image(s);
}

Bytes common_bios(std::uint8_t type_code, Sum checksum, std::uint8_t units) {
    BiosSpec s;
    s.common = true;
    s.type_code = type_code;
    s.units = units;
    s.model = "BRENIK COMMON";
    s.checksum = checksum;
    return bios_image(s);
}

Bytes pxe_image(std::uint16_t device, std::uint8_t units, bool last, std::uint16_t revision) {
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
    s.checksum = Sum::Unset;
    return bios_image(s);
}

}  // namespace flashfix
