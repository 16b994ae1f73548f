// Open Firmware FCode images: the checks of the PCI and SBus forms against
// an adapter and the device-ID patch.
#include "morix/fcode.h"

#include "bootimage.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>

namespace morix::boot_image {

namespace {

// Chips whose digits start with 22 need an exact match unless listed as exceptions; exact_chips is
// not consulted for them. Other chips need one only when listed there.
bool needs_exact_image(const FCodeRules& rules, const HwDigits& hw) {
    if (hw.c[0] == '2' && hw.c[1] == '2') return !hw.is_one_of(rules.exact_family_exceptions);
    return hw.is_one_of(rules.exact_chips);
}

std::uint32_t check_pci_form(const Profile& p, std::span<const std::uint8_t> held, const HwDigits& hw,
                             std::uint32_t offset) {
    // The signature and the ID position come before the comparison, so a malformed image answers
    // not_option_rom, not mismatch.
    if (!has_rom_signature(held, offset)) return p.status.not_option_rom;
    const auto at = device_id_position(held, offset);
    if (!at) return p.status.not_option_rom;
    const HwDigits image(brenik::le::load16(held, *at));
    // Chips under the exact rule are settled here, so no also_accepted row can widen their match.
    if (needs_exact_image(p.fcode, hw)) return image == hw ? 0 : p.status.mismatch;
    for (const AlsoAccepted& row : p.fcode.also_accepted)
        if (HwDigits(row.adapter) == hw && HwDigits(row.image) == image) return 0;
    // Only the second digit counts here: an adapter with digits 2432 takes an image with 2422,
    // since both have 4, but not one with 2532.
    return image.c[1] == hw.c[1] ? 0 : p.status.mismatch;
}

std::uint32_t check_sbus_form(const Profile& p, std::span<const std::uint8_t> held, const HwDigits& hw) {
    // The reads below use fixed positions without a bounds test of their own, so this size test
    // must stay first.
    if (held.size() < SBUS_FCODE_MIN_SIZE) return p.status.not_option_rom;
    const auto digit = [&held](std::size_t i) {
        return static_cast<char>(std::toupper(held[SBUS_FCODE_CHIP_DIGITS + i]));
    };
    // Adapters starting with 23 need both digits to agree; for others the first digit in the image
    // is ignored.
    const bool fits =
        hw.c[0] == '2' && hw.c[1] == '3' ? digit(0) == hw.c[0] && digit(1) == hw.c[1] : digit(1) == hw.c[1];
    // An image that fails both this test and the first-byte test reports mismatch.
    if (!fits) return p.status.mismatch;
    return held[0] == SBUS_FCODE_FIRST_BYTE ? 0 : p.status.not_option_rom;
}

}  // namespace

// The offset matters only to the PCI form; the SBus form is read from the start of the buffer.
std::uint32_t validate_fcode(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type, bool sbus,
                             std::uint32_t offset) {
    if (buffer.data() == nullptr) return p.status.not_option_rom;
    const HwDigits hw(hw_type);
    return sbus ? check_sbus_form(p, buffer, hw) : check_pci_form(p, buffer, hw, offset);
}

std::uint32_t update_fcode(const Profile& p, std::span<std::uint8_t> buffer, const char* chip, std::uint32_t offset) {
    const PatchTarget target = patch_target(p, p.fcode_patch, buffer, chip, offset);
    if (target.status != 0) return target.status;
    const std::uint16_t carried = brenik::le::load16(buffer, target.at);
    // Being accepted by validation is not enough to keep an ID: the row must also set patch_keeps.
    // Otherwise the adapter's own ID is written over it.
    const bool keep = std::ranges::any_of(p.fcode.also_accepted, [&](const AlsoAccepted& row) {
        return row.patch_keeps && row.adapter == target.chip && row.image == carried;
    });
    if (keep) {
        log_to(p.log, LogLevel::debug, "%s: image keeps device ID %04X", p.fcode_patch.name, carried);
        return 0;
    }
    write_device_id(p, buffer, target.at, target.chip, p.fcode_patch.name);
    return 0;
}

}  // namespace morix::boot_image

namespace bi = morix::boot_image;

extern "C" {

// The answer depends on the chip name alone; the buffer is ignored.
uint32_t isCommonFCodeImage(const uint8_t* /*buffer*/, const char* hw_type) {
    return bi::is_common_chip(bi::tool_profile.common_fcode_chips, hw_type) ? 1 : 0;
}

uint32_t validateFCode(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t sbus, uint32_t offset) {
    // Tested before the span is built, because a null pointer with a nonzero size is not a valid
    // range.
    if (buffer == nullptr) return bi::tool_profile.status.not_option_rom;
    return bi::validate_fcode(bi::tool_profile, {buffer, size}, hw_type, sbus != 0, offset);
}

uint32_t updateImageFCode(uint32_t /*subsystem_device_id*/, uint32_t /*subsystem_vendor_id*/, uint8_t* buffer,
                          uint32_t size, const char* chip_name, uint32_t offset) {
    // A null buffer answers cut_short here, while validateFCode answers not_option_rom.
    if (buffer == nullptr) return bi::tool_profile.status.cut_short;
    return bi::update_fcode(bi::tool_profile, {buffer, size}, chip_name, offset);
}

}  // extern "C"
