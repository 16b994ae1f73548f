// EFI driver images: the check of an image against an adapter and the
// device-ID patch, and the opening both the EFI and FCode patchers share.
#include "morix/efi.h"

#include "bootimage.h"
#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace morix::boot_image {

namespace {

// An EFI image built for the 0x25xx chips runs on every adapter.
constexpr char kEverywhereDigit = '5';

}  // namespace

// The result rests on the digits taken from hw_type and the chip list alone, so no image is
// needed.
bool is_common_chip(std::span<const std::uint16_t> chips, const char* hw_type) {
    return HwDigits(hw_type).is_one_of(chips);
}

// Returns 0 when the image suits the adapter, otherwise one of the profile's own status codes, so
// callers with different code sets can share the test.
std::uint32_t validate_efi(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type,
                           std::uint32_t offset) {
    if (buffer.data() == nullptr || !has_rom_signature(buffer, offset)) return p.status.not_option_rom;
    const auto at = device_id_position(buffer, offset);
    // An image with the ROM signature but no reachable device ID gets the same status as one with
    // no signature.
    if (!at) return p.status.not_option_rom;
    // The second digit of the device ID: the low digit of its high byte.
    const char digit = HwDigits(brenik::le::load16(buffer, *at)).c[1];
    // The conditional covers both comparisons. A device ID of 0x2432 gives '4' and needs an
    // adapter whose second digit is '4'; 0x2532 gives '5' and passes for any adapter.
    return digit == HwDigits(hw_type).c[1] || digit == kEverywhereDigit ? 0 : p.status.mismatch;
}

// Finds where to patch and what to write without changing the buffer. The position and chip mean
// something only when the status is 0; the failure returns set both to 0.
PatchTarget patch_target(const Profile& p, const PatchList& list, std::span<const std::uint8_t> buffer,
                         const char* chip_name, std::uint32_t offset) {
    if (buffer.data() == nullptr) return {p.status.cut_short, 0, 0};
    const auto at = device_id_position(buffer, offset);
    if (!at) return {p.status.cut_short, 0, 0};
    // A string_view must not be built from a null pointer, so a null chip name becomes an empty
    // one.
    const std::string_view name = chip_name == nullptr ? std::string_view{} : std::string_view{chip_name};
    const auto chip = std::ranges::find_if(list.chips, [name](std::uint16_t id) { return chip_name_is(name, id); });
    if (chip == list.chips.end()) {
        if (list.logs_unknown) {
            log_to(p.log, p.unknown_chip_level, "%s: Unknown hardware type (%.*s)!", list.name,
                   static_cast<int>(name.size()), name.data());
        }
        return {p.status.unknown_patch_chip, 0, 0};
    }
    return {0, *at, *chip};
}

// The caller must pass a position with two bytes left in the buffer.
void write_device_id(const Profile& p, std::span<std::uint8_t> buffer, std::size_t at, std::uint16_t device_id,
                     const char* who) {
    log_to(p.log, LogLevel::debug, "%s: device ID bytes before: %02X %02X", who, buffer[at], buffer[at + 1]);
    // Low byte first: 0x2532 is stored as 32 25.
    brenik::le::store16(buffer, at, device_id);
    log_to(p.log, LogLevel::debug, "%s: device ID bytes after: %02X %02X", who, buffer[at], buffer[at + 1]);
}

std::uint32_t update_efi(const Profile& p, std::span<std::uint8_t> buffer, const char* chip, std::uint32_t offset) {
    const PatchTarget target = patch_target(p, p.efi_patch, buffer, chip, offset);
    // Leaving here on failure keeps the image as it was.
    if (target.status != 0) return target.status;
    write_device_id(p, buffer, target.at, target.chip, p.efi_patch.name);
    return 0;
}

}  // namespace morix::boot_image

namespace bi = morix::boot_image;

extern "C" {

uint32_t isCommonEFIImage(const uint8_t* /*buffer*/, const char* hw_type) {
    return bi::is_common_chip(bi::tool_profile.common_efi_chips, hw_type) ? 1 : 0;
}

uint32_t ValidateEFI(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t offset) {
    // Tested before a span is formed from the pointer and a possibly non-zero size.
    if (buffer == nullptr) return bi::tool_profile.status.not_option_rom;
    return bi::validate_efi(bi::tool_profile, {buffer, size}, hw_type, offset);
}

uint32_t UpdateImageEFI(uint32_t /*subsystem_device_id*/, uint32_t /*subsystem_vendor_id*/, uint8_t* buffer,
                        uint32_t size, const char* chip_name, uint32_t offset) {
    if (buffer == nullptr) return bi::tool_profile.status.cut_short;
    return bi::update_efi(bi::tool_profile, {buffer, size}, chip_name, offset);
}

}  // extern "C"
