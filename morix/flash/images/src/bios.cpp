// x86 BIOS boot images: the 8-bit checksum, the patchers that fit a common
// image to an adapter, and the check that an image fits one.
#include "morix/bios.h"

#include "bootimage.h"
#include "coreutil_internal.h"
#include "morix/edifconfig.h"
#include "morix/pciheader.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace morix::boot_image {

namespace {

// Fields of an image, from its first byte.
constexpr std::size_t kInitSizeAt = 2;
constexpr std::size_t kInitSizeUnit = 512;
constexpr std::size_t kChipDigitsAt = 9;
constexpr std::size_t kChipDigitsLength = 4;
constexpr std::size_t kTypeCodeAt = 20;
constexpr std::size_t kSubsystemVendorAt = 32;
constexpr std::size_t kDeviceIdAt = 42;
constexpr std::size_t kCommonMarkAt = 64;
constexpr std::string_view kCommonMark = "MODL";
constexpr std::size_t kModelAt = 68;

// The image at `offset` when its first `needed` bytes lie within the
// buffer; offsets are added in 64 bits so that none wraps into range.
template <class Byte>
Byte* image_within(std::span<Byte> buffer, std::uint32_t offset, std::size_t needed) {
    if (buffer.data() == nullptr) return nullptr;
    if (std::uint64_t{offset} + needed > buffer.size()) return nullptr;
    return buffer.data() + offset;
}

// Bytes of an image that the operations read: the patch fields and the
// model text field the profile writes (for the tool, BIOS_IMAGE_HEAD_SIZE).
std::size_t head_size(const Profile& p) {
    const std::size_t model_end = kModelAt + p.model.max_chars + p.model.blanks + (p.model.terminator ? 1 : 0);
    return std::max(model_end, std::size_t{BIOS_IMAGE_HEAD_SIZE});
}

std::size_t init_size(const std::uint8_t* image) { return std::size_t{image[kInitSizeAt]} * kInitSizeUnit; }

// The image's whole initialization size within the buffer, or nothing.
std::span<const std::uint8_t> checksummed_area(std::span<const std::uint8_t> buffer, std::uint32_t offset) {
    const std::uint8_t* head = image_within(buffer, offset, BIOS_IMAGE_HEAD_SIZE);
    if (head == nullptr) return {};
    const std::size_t length = init_size(head);
    if (length == 0 || image_within(buffer, offset, length) == nullptr) return {};
    return {head, length};
}

// The checksum that makes the 8-bit sum of the image's bytes 0 to
// length - 3 and itself 0; the byte at length - 2 takes no part.
std::uint8_t checksum_of(std::span<const std::uint8_t> image) {
    std::uint8_t sum = 0;
    for (std::uint8_t byte : image.first(image.size() - 2)) sum = static_cast<std::uint8_t>(sum + byte);
    return static_cast<std::uint8_t>(0u - sum);
}

bool checksum_right(std::span<const std::uint8_t> image) { return image.back() == checksum_of(image); }

bool is_common(const std::uint8_t* image) {
    return std::memcmp(image + kCommonMarkAt, kCommonMark.data(), kCommonMark.size()) == 0;
}

// A missing text reads as the empty one (with a valid pointer behind it).
const char* text_or_empty(const char* text) { return text == nullptr ? "" : text; }

// The model text field: cleared to its end (byte 86), then at most the
// form's characters, stopping at a zero, its blanks and its terminator.
void write_model(const ModelForm& form, std::uint8_t* image, const char* model) {
    std::fill(image + kModelAt, image + BIOS_IMAGE_HEAD_SIZE, std::uint8_t{0});
    const std::size_t length = strnlen(model, form.max_chars);
    std::uint8_t* out = std::copy_n(model, length, image + kModelAt);
    out = std::fill_n(out, form.blanks, std::uint8_t{' '});
    if (form.terminator) *out = 0;
}

// The chip digits: what follows the prefix when the name carries it (the
// name's last length - 3 characters), else the whole name.
using Digits = CoreBlock<char>;
Digits chip_digits(const char* chip) {
    const std::string_view name = chip;
    const std::size_t keep =
        name.find(kChipPrefix) != std::string_view::npos ? name.size() - kChipPrefix.size() : name.size();
    return Digits(RightTrim(chip, keep));
}

// The first four digits, as far as the name goes.
void write_chip_digits(std::uint8_t* image, std::string_view digits) {
    std::copy_n(digits.begin(), std::min(digits.size(), kChipDigitsLength), image + kChipDigitsAt);
}

const TypeCodeRow* find_chip(std::span<const TypeCodeRow> table, std::string_view chip) {
    for (const TypeCodeRow& row : table)
        if (ChipName(row.device, row.suffix).view() == chip) return &row;
    return nullptr;
}

std::optional<std::uint16_t> find_extra_device(std::span<const std::uint16_t> devices, std::string_view chip) {
    for (std::uint16_t device : devices)
        if (ChipName(device).view() == chip) return device;
    return std::nullopt;
}

bool text_matches(Match match, std::string_view hw_type, std::string_view text) {
    return match == Match::Equals ? hw_type == text : hw_type.find(text) != std::string_view::npos;
}

bool rule_takes(const FitRule& rule, std::string_view hw_type) {
    const auto matches = [&](std::string_view text) { return text_matches(rule.match, hw_type, text); };
    return std::any_of(rule.texts.begin(), rule.texts.end(), matches) &&
           std::none_of(rule.not_texts.begin(), rule.not_texts.end(), matches);
}

bool rule_accepts(const FitRule& rule, std::uint8_t code) {
    const bool listed = std::find(rule.codes.begin(), rule.codes.end(), code) != rule.codes.end();
    return rule.only ? listed : !listed;
}

const FitRule* rule_for(std::span<const FitRule> rules, std::string_view hw_type) {
    for (const FitRule& rule : rules)
        if (rule_takes(rule, hw_type)) return &rule;
    return nullptr;
}

}  // namespace

std::uint32_t compute_checksum(const Profile& /*p*/, bool update, std::span<std::uint8_t> buffer,
                               std::uint32_t offset) {
    const std::span<const std::uint8_t> area = checksummed_area(buffer, offset);
    if (area.empty()) return 0;
    const std::uint8_t checksum = checksum_of(area);
    // `area` views the same bytes, so a stored checksum is read back here.
    if (update) buffer[offset + area.size() - 1] = checksum;
    return area.back() == checksum ? 1 : 0;
}

bool is_common_bios(std::span<const std::uint8_t> buffer, std::uint32_t offset) {
    const std::uint8_t* image = image_within(buffer, offset, BIOS_IMAGE_HEAD_SIZE);
    return image != nullptr && is_common(image);
}

std::uint32_t update_bios(const Profile& p, const BiosPatchTable& table, std::uint16_t ssvid,
                          std::span<std::uint8_t> buffer, const char* model, const char* chip_text,
                          std::uint32_t offset) {
    std::uint8_t* image = image_within(buffer, offset, head_size(p));
    if (image == nullptr) {
        log_to(p.log, LogLevel::debug, "%s: image at offset %u is outside the buffer of %zu bytes", table.name, offset,
               buffer.size());
        return p.status.cut_short;
    }
    const char* chip_name = text_or_empty(chip_text);
    // Taken before anything is written, so that a failure leaves the image
    // as it was.
    const Digits digits = chip_digits(chip_name);
    if (!digits) {
        log_to(p.log, LogLevel::error, "%s: no memory for the chip digits of %s", table.name, chip_name);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    const std::string_view chip = chip_name;
    std::uint32_t status = 0;

    write_model(p.model, image, text_or_empty(model));
    write_chip_digits(image, digits.get());

    const TypeCodeRow* row = find_chip(table.type_codes, chip);
    if (row != nullptr) {
        if (row->code) image[kTypeCodeAt] = *row->code;
    } else {
        log_to(p.log, p.unknown_chip_level, "%s: Unknown hardware type (%s)!", table.name, chip_name);
        status = p.status.unknown_chip;
    }

    brenik::le::store16(image + kSubsystemVendorAt, ssvid);

    const std::optional<std::uint16_t> device =
        row != nullptr ? std::optional<std::uint16_t>(row->device) : find_extra_device(table.extra_device_ids, chip);
    if (device)
        brenik::le::store16(image + kDeviceIdAt, *device);
    else
        status = p.status.unknown_chip;
    return status;
}

bool bios_patch_meets_walk(const Profile& p, std::span<const std::uint8_t> image) {
    struct Range {
        std::size_t from;
        std::size_t to;  // past the last
    };
    const std::size_t data_at = brenik::le::load16(image, offsetof(SPciRomHeader, DataOffset));
    const auto field = [data_at](std::size_t at, std::size_t width) {
        return Range{data_at + at, data_at + at + width};
    };
    const Range walked[] = {
        {0, sizeof(SPciRomHeader::Signature)},
        {offsetof(SPciRomHeader, DataOffset), PCI_ROM_HEADER_SIZE},
        field(offsetof(SPciDataStructure, Signature), sizeof(SPciDataStructure::Signature)),
        field(offsetof(SPciDataStructure, DeviceID), sizeof(SPciDataStructure::DeviceID)),
        field(offsetof(SPciDataStructure, ImageLength), sizeof(SPciDataStructure::ImageLength)),
        field(offsetof(SPciDataStructure, CodeType), 2),  // and the indicator after it
    };
    const std::span<const std::uint8_t> area = checksummed_area(image, 0);
    const std::size_t checksum_at = area.empty() ? 0 : area.size() - 1;
    const Range written[] = {
        {kChipDigitsAt, kChipDigitsAt + kChipDigitsLength},
        {kTypeCodeAt, kTypeCodeAt + 1},
        {kSubsystemVendorAt, kSubsystemVendorAt + 2},
        {kDeviceIdAt, kDeviceIdAt + 2},
        {kModelAt, head_size(p)},
        {checksum_at, area.empty() ? 0 : checksum_at + 1},
    };
    for (const Range& w : written)
        for (const Range& r : walked)
            if (w.from < r.to && r.from < w.to) return true;
    return false;
}

std::uint32_t validate_bios(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type_text,
                            std::uint32_t offset) {
    const std::uint8_t* image = image_within(buffer, offset, BIOS_IMAGE_HEAD_SIZE);
    if (image == nullptr) {
        log_to(p.log, LogLevel::debug, "Validate: image at offset %u is outside the buffer of %zu bytes", offset,
               buffer.size());
        return p.status.not_for_adapter;
    }
    const std::string_view hw_type = text_or_empty(hw_type_text);
    if (!is_common(image)) {
        // A standard image names its one chip: its four digits against the
        // first four characters of the hardware type (a shorter text matches
        // only where the digits end with it).
        return std::strncmp(reinterpret_cast<const char*>(image + kChipDigitsAt), hw_type.data(), kChipDigitsLength) ==
                       0
                   ? 0
                   : p.status.not_for_adapter;
    }
    const std::uint8_t code = image[kTypeCodeAt];
    const FitRule* rule = rule_for(p.fit_rules, hw_type);
    if (rule == nullptr) {
        log_to(p.log, LogLevel::debug, "Validate: unknown hardware type %.*s", static_cast<int>(hw_type.size()),
               hw_type.data());
        return p.status.not_for_adapter;
    }
    log_to(p.log, LogLevel::debug, "Validate: common BIOS image detected, hardware type %.*s, type code 0x%02X",
           static_cast<int>(hw_type.size()), hw_type.data(), code);
    if (!rule_accepts(*rule, code)) {
        log_to(p.log, LogLevel::debug, "Validate: ERROR_INVALID_SSID %.*s ADAPTER_TYPE_CODE_OFFSET 0X%X",
               static_cast<int>(hw_type.size()), hw_type.data(), code);
        return p.status.not_for_adapter;
    }
    const std::span<const std::uint8_t> area = checksummed_area(buffer, offset);
    if (area.empty() && image[kInitSizeAt] != 0) {
        // The image claims more than the buffer holds: it cannot be the
        // image to write.
        log_to(p.log, LogLevel::debug, "Validate: image of %zu bytes at offset %u leaves the buffer of %zu bytes",
               init_size(image), offset, buffer.size());
        return p.status.not_for_adapter;
    }
    return !area.empty() && checksum_right(area) ? 0 : p.status.bad_checksum;
}

}  // namespace morix::boot_image

namespace bi = morix::boot_image;

extern "C" {

uint32_t ComputeChecksum(uint32_t update, uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    return bi::compute_checksum(bi::tool_profile, update != 0, {buffer, size}, offset);
}

uint32_t isCommonBIOSImage(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    return bi::is_common_bios({buffer, size}, offset) ? 1 : 0;
}

uint32_t UpdateImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                     const char* chip, uint32_t offset) {
    const bi::Profile& p = bi::tool_profile;
    if (buffer == nullptr) return p.status.cut_short;
    return bi::update_bios(p, p.fc_patch, ssvid, {buffer, size}, model, chip, offset);
}

uint32_t UpdateiSCSIImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                          const char* chip, uint32_t offset) {
    const bi::Profile& p = bi::tool_profile;
    if (buffer == nullptr) return p.status.cut_short;
    return bi::update_bios(p, p.iscsi_patch, ssvid, {buffer, size}, model, chip, offset);
}

uint32_t Validate(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t offset) {
    if (buffer == nullptr) return bi::tool_profile.status.not_for_adapter;
    return bi::validate_bios(bi::tool_profile, {buffer, size}, hw_type, offset);
}

bool isBIOSImage(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr || size != BIOS_BOOT_CODE_SIZE) return false;
    return bi::compute_checksum(bi::tool_profile, false, {const_cast<uint8_t*>(buffer), size}, offset) == 1;
}

}  // extern "C"
