// Open Firmware FCode images: the chip types of the common FCode build, the
// checks of the PCI and SBus forms against an adapter and the device-ID
// patch.
#include "morix/fcode.h"

#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

using morix::boot_image::HwDigits;

// Chip types the common FCode build serves.
constexpr std::array<std::uint16_t, 24> kCommonFCodeChips = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021, 0x8031, 0x8041,
    0x8044, 0x2071, 0x2171, 0x2271, 0x2371, 0x2261, 0x2081, 0x2181, 0x2281, 0x2089, 0x2189, 0x2289,
};

// Chip names the FCode patcher knows (the 0x2322 chip also by its S variant).
constexpr std::array<std::uint16_t, 30> kFCodePatchChips = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021,
    0x8031, 0x8032, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371, 0x2031,
    0x2261, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389, 0x8022,
};

// Adapters that also take an FCode image built for their device ID plus
// 0x0400; for the first three the patcher leaves such an image as it is.
struct AlsoAccepted {
    std::uint16_t adapter;
    std::uint16_t image;
    bool patch_keeps;
};
constexpr std::array<AlsoAccepted, 11> kAlsoAccepted = {{
    {0x2031, 0x2431, true},
    {0x2261, 0x2661, true},
    {0x2071, 0x2471, true},
    {0x2081, 0x2481, false},
    {0x2181, 0x2581, false},
    {0x2281, 0x2681, false},
    {0x2381, 0x2781, false},
    {0x2089, 0x2489, false},
    {0x2189, 0x2589, false},
    {0x2289, 0x2689, false},
    {0x2389, 0x2789, false},
}};

// Adapters whose image must carry exactly their own device ID. Every H
// beginning with 22 belongs here too, except these, which take the table
// above.
constexpr std::array<std::uint16_t, 3> kExactChips = {0x2300, 0x2312, 0x2310};
constexpr std::array<std::uint16_t, 3> kExactFamilyExceptions = {0x2261, 0x2281, 0x2289};

bool is_one_of(const HwDigits& hw, std::span<const std::uint16_t> ids) {
    return std::ranges::any_of(ids, [&hw](std::uint16_t id) { return HwDigits(id) == hw; });
}

bool needs_exact_image(const HwDigits& hw) {
    if (hw.c[0] == '2' && hw.c[1] == '2') return !is_one_of(hw, kExactFamilyExceptions);
    return is_one_of(hw, kExactChips);
}

uint32_t check_pci_form(std::span<const std::uint8_t> held, const HwDigits& hw, std::uint32_t offset) {
    if (!morix::boot_image::has_rom_signature(held, offset)) return BOOT_IMAGE_NO_SIGNATURE;
    const auto at = morix::boot_image::device_id_position(held, offset);
    if (!at) return BOOT_IMAGE_NO_SIGNATURE;
    const HwDigits image(brenik::le::load16(held, *at));
    if (needs_exact_image(hw)) return image == hw ? 0 : BOOT_IMAGE_WRONG_ADAPTER;
    for (const AlsoAccepted& row : kAlsoAccepted)
        if (HwDigits(row.adapter) == hw && HwDigits(row.image) == image) return 0;
    return image.c[1] == hw.c[1] ? 0 : BOOT_IMAGE_WRONG_ADAPTER;
}

uint32_t check_sbus_form(std::span<const std::uint8_t> held, const HwDigits& hw) {
    if (held.size() < SBUS_FCODE_MIN_SIZE) return BOOT_IMAGE_NO_SIGNATURE;
    const auto digit = [&held](std::size_t i) {
        return static_cast<char>(std::toupper(held[SBUS_FCODE_CHIP_DIGITS + i]));
    };
    const bool fits = hw.c[0] == '2' && hw.c[1] == '3' ? digit(0) == hw.c[0] && digit(1) == hw.c[1]
                                                       : digit(1) == hw.c[1];
    if (!fits) return BOOT_IMAGE_WRONG_ADAPTER;
    return held[0] == SBUS_FCODE_FIRST_BYTE ? 0 : BOOT_IMAGE_NO_SIGNATURE;
}

}  // namespace

extern "C" {

uint32_t isCommonFCodeImage(const uint8_t* /*buffer*/, const char* hw_type) {
    return is_one_of(HwDigits(hw_type), kCommonFCodeChips) ? 1 : 0;
}

uint32_t validateFCode(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t sbus, uint32_t offset) {
    if (buffer == nullptr) return BOOT_IMAGE_NO_SIGNATURE;
    const std::span<const std::uint8_t> held(buffer, size);
    const HwDigits hw(hw_type);
    return sbus != 0 ? check_sbus_form(held, hw) : check_pci_form(held, hw, offset);
}

uint32_t updateImageFCode(uint32_t /*subsystem_device_id*/, uint32_t /*subsystem_vendor_id*/, uint8_t* buffer,
                          uint32_t size, const char* chip_name, uint32_t offset) {
    if (buffer == nullptr) return BOOT_IMAGE_CUT_SHORT;
    const std::span<std::uint8_t> held(buffer, size);
    const auto at = morix::boot_image::device_id_position(held, offset);
    if (!at) return BOOT_IMAGE_CUT_SHORT;
    const std::string_view name = chip_name == nullptr ? std::string_view{} : std::string_view{chip_name};
    const auto chip = morix::boot_image::patch_chip(name, kFCodePatchChips, "updateImageFCode");
    if (!chip) return BOOT_IMAGE_UNKNOWN_CHIP;
    const std::uint16_t carried = brenik::le::load16(held, *at);
    const bool keep = std::ranges::any_of(kAlsoAccepted, [&](const AlsoAccepted& row) {
        return row.patch_keeps && row.adapter == *chip && row.image == carried;
    });
    if (keep) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateImageFCode: image keeps device ID %04X", carried);
        return 0;
    }
    morix::boot_image::write_device_id(held, *at, *chip, "updateImageFCode");
    return 0;
}

}  // extern "C"
