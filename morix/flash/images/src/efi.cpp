// EFI driver images: the chip types of the common EFI build, the check of an
// image against an adapter and the device-ID patch. Also the few reads both
// EFI and FCode images share: where the device ID lies and the chip names.
#include "morix/efi.h"

#include "morix/logmessage.h"
#include "morix/pciheader.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace morix::boot_image {

namespace {

constexpr std::size_t kDataOffsetField = 24;  // u16 in the ROM header
constexpr std::size_t kDeviceIdField = 6;     // u16 in the data structure
constexpr std::uint8_t kRomSignature[2] = {0x55, 0xAA};
constexpr std::string_view kChipPrefix = "YDQ";

}  // namespace

std::optional<std::size_t> device_id_position(std::span<const std::uint8_t> buffer, std::size_t offset) {
    // Sizes are 32-bit and offsets 32-bit, so these sums cannot wrap here.
    if (offset > buffer.size() || buffer.size() - offset < PCI_ROM_HEADER_SIZE) return std::nullopt;
    const std::size_t at = offset + brenik::le::load16(buffer, offset + kDataOffsetField) + kDeviceIdField;
    if (at > buffer.size() || buffer.size() - at < 2) return std::nullopt;
    return at;
}

bool has_rom_signature(std::span<const std::uint8_t> buffer, std::size_t offset) {
    return offset <= buffer.size() && buffer.size() - offset >= sizeof kRomSignature &&
           std::memcmp(buffer.data() + offset, kRomSignature, sizeof kRomSignature) == 0;
}

bool chip_name_is(std::string_view name, std::uint16_t device_id) {
    char expected[16];
    const int n = std::snprintf(expected, sizeof expected, "%.*s%04X", static_cast<int>(kChipPrefix.size()),
                                kChipPrefix.data(), device_id);
    const std::string_view chip(expected, static_cast<std::size_t>(n));
    if (name == chip) return true;
    return device_id == kSuffixVariantChip && name.size() == chip.size() + 1 && name.starts_with(chip) &&
           name.back() == 'S';
}

HwDigits::HwDigits(const char* text) {
    if (text == nullptr) return;
    for (std::size_t i = 0; i < std::size(c) && text[i] != '\0'; ++i)
        c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

HwDigits::HwDigits(std::uint16_t device_id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", device_id);
    std::memcpy(c, text, std::size(c));
}

void write_device_id(std::span<std::uint8_t> buffer, std::size_t at, std::uint16_t device_id, const char* who) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: device ID bytes before: %02X %02X", who, buffer[at], buffer[at + 1]);
    brenik::le::store16(buffer, at, device_id);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: device ID bytes after: %02X %02X", who, buffer[at], buffer[at + 1]);
}

std::optional<std::uint16_t> patch_chip(std::string_view name, std::span<const std::uint16_t> chips, const char* who) {
    const auto chip = std::ranges::find_if(chips, [name](std::uint16_t id) { return chip_name_is(name, id); });
    if (chip != chips.end()) return *chip;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: unknown hardware type (%.*s)", who, static_cast<int>(name.size()),
                   name.data());
    return std::nullopt;
}

}  // namespace morix::boot_image

namespace {

using morix::boot_image::HwDigits;

// Chip types the common EFI build serves.
constexpr std::array<std::uint16_t, 23> kCommonEfiChips = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021, 0x8031, 0x2071,
    0x2171, 0x2271, 0x2371, 0x2871, 0x2971, 0x2261, 0x2A61, 0x2081, 0x2281, 0x2089, 0x2289,
};

// Chip names the EFI patcher knows (the 0x2322 chip also by its S variant).
constexpr std::array<std::uint16_t, 36> kEfiPatchChips = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8020, 0x8021, 0x8022,
    0x8030, 0x8031, 0x8032, 0x2031, 0x8040, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371,
    0x2871, 0x2971, 0x2261, 0x2A61, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389,
};

// An EFI image built for the 0x25xx chips runs on every adapter.
constexpr char kEverywhereDigit = '5';

char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

extern "C" {

uint32_t isCommonEFIImage(const uint8_t* /*buffer*/, const char* hw_type) {
    const HwDigits hw(hw_type);
    return std::ranges::any_of(kCommonEfiChips, [&hw](std::uint16_t id) { return HwDigits(id) == hw; }) ? 1 : 0;
}

uint32_t ValidateEFI(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t offset) {
    if (buffer == nullptr) return BOOT_IMAGE_NO_SIGNATURE;
    const std::span<const std::uint8_t> held(buffer, size);
    if (!morix::boot_image::has_rom_signature(held, offset)) return BOOT_IMAGE_NO_SIGNATURE;
    const auto at = morix::boot_image::device_id_position(held, offset);
    if (!at) return BOOT_IMAGE_NO_SIGNATURE;
    // The second digit of the device ID: the low digit of its high byte.
    const char digit = hex_digit(held[*at + 1]);
    const HwDigits hw(hw_type);
    return digit == hw.c[1] || digit == kEverywhereDigit ? 0 : BOOT_IMAGE_WRONG_ADAPTER;
}

uint32_t UpdateImageEFI(uint32_t /*subsystem_device_id*/, uint32_t /*subsystem_vendor_id*/, uint8_t* buffer,
                        uint32_t size, const char* chip_name, uint32_t offset) {
    if (buffer == nullptr) return BOOT_IMAGE_CUT_SHORT;
    const std::span<std::uint8_t> held(buffer, size);
    const auto at = morix::boot_image::device_id_position(held, offset);
    if (!at) return BOOT_IMAGE_CUT_SHORT;
    const std::string_view name = chip_name == nullptr ? std::string_view{} : std::string_view{chip_name};
    const auto chip = morix::boot_image::patch_chip(name, kEfiPatchChips, "UpdateImageEFI");
    if (!chip) return BOOT_IMAGE_UNKNOWN_CHIP;
    morix::boot_image::write_device_id(held, *at, *chip, "UpdateImageEFI");
    return 0;
}

}  // extern "C"
