// x86 BIOS boot images: the 8-bit checksum, the patchers that fit a common
// image to an adapter, and the check that an image fits one.
#include "morix/bios.h"

#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace {

// Tool statuses of this area.
constexpr uint32_t kOk = 0;
constexpr uint32_t kUnknownChip = 9;
constexpr uint32_t kNotForAdapter = 10;
constexpr uint32_t kBadChecksum = 12;
constexpr uint32_t kOutsideBuffer = 22;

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
constexpr std::size_t kModelMax = 18;
static_assert(kModelAt + kModelMax + 1 == BIOS_IMAGE_HEAD_SIZE, "model text, its blank and the head end together");

constexpr std::string_view kChipPrefix = "YDQ";

// A chip name of the patchers' tables: the prefix, the device ID's four
// digits and, for one OEM board, a suffix letter.
struct ChipName {
    std::array<char, 16> text{};
    std::string_view view() const { return text.data(); }
};

ChipName chip_name(uint16_t device, std::string_view suffix = {}) {
    constexpr char kHex[] = "0123456789ABCDEF";
    ChipName name;
    auto out = std::copy(kChipPrefix.begin(), kChipPrefix.end(), name.text.begin());
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(device >> shift) & 0xF];
    std::copy(suffix.begin(), suffix.end(), out);
    return name;
}

// Adapter type codes of the FC and FCoE functions, by the chip name.
struct TypeCodeRow {
    uint16_t device;
    uint8_t code;
    std::string_view suffix;  // OEM variant of the chip name
};

constexpr TypeCodeRow kFcTypeCodes[] = {
    {0x2300, 0x15, {}}, {0x2312, 0x1A, {}}, {0x2322, 0x1D, {}}, {0x2322, 0x21, "S"}, {0x6312, 0x1F, {}},
    {0x6322, 0x20, {}}, {0x2422, 0x22, {}}, {0x2432, 0x25, {}}, {0x5422, 0x29, {}},  {0x5432, 0x28, {}},
    {0x2532, 0x2F, {}}, {0x8432, 0x31, {}}, {0x8001, 0x32, {}}, {0x8021, 0x33, {}},  {0x8041, 0x41, {}},
    {0x8044, 0x44, {}}, {0x2031, 0x40, {}}, {0x8031, 0x40, {}}, {0x2071, 0x40, {}},  {0x2171, 0x40, {}},
    {0x2271, 0x40, {}}, {0x2371, 0x40, {}}, {0x2871, 0x40, {}}, {0x2971, 0x40, {}},  {0x2261, 0x40, {}},
    {0x2A61, 0x40, {}}, {0x2081, 0x40, {}}, {0x2181, 0x40, {}}, {0x2281, 0x40, {}},  {0x2381, 0x40, {}},
    {0x2089, 0x40, {}}, {0x2189, 0x40, {}}, {0x2289, 0x40, {}}, {0x2389, 0x40, {}},
};

// The iSCSI functions' own type codes, and the device IDs their patcher
// writes (0x8001 has a device ID but no type code).
constexpr TypeCodeRow kIscsiTypeCodes[] = {
    {0x8021, 0x33, {}},
    {0x8022, 0x35, {}},
    {0x8032, 0x40, {}},
    {0x8042, 0x42, {}},
};
constexpr uint16_t kIscsiDeviceIds[] = {0x8001, 0x8021, 0x8022, 0x8032, 0x8042};

std::optional<TypeCodeRow> find_chip(std::span<const TypeCodeRow> table, std::string_view chip) {
    for (const TypeCodeRow& row : table)
        if (chip_name(row.device, row.suffix).view() == chip) return row;
    return std::nullopt;
}

std::optional<uint16_t> find_iscsi_device(std::string_view chip) {
    for (uint16_t device : kIscsiDeviceIds)
        if (chip_name(device).view() == chip) return device;
    return std::nullopt;
}

// The image at `offset` when its first `needed` bytes lie within the
// buffer; offsets are added in 64 bits so that none wraps into range.
const uint8_t* image_within(const uint8_t* buffer, uint32_t size, uint32_t offset, std::size_t needed) {
    if (buffer == nullptr) return nullptr;
    if (std::uint64_t{offset} + needed > size) return nullptr;
    return buffer + offset;
}

std::size_t init_size(const uint8_t* image) { return std::size_t{image[kInitSizeAt]} * kInitSizeUnit; }

// The image's whole initialization size within the buffer, or nothing.
std::span<const uint8_t> checksummed_area(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    const uint8_t* head = image_within(buffer, size, offset, BIOS_IMAGE_HEAD_SIZE);
    if (head == nullptr) return {};
    const std::size_t length = init_size(head);
    if (length == 0 || image_within(buffer, size, offset, length) == nullptr) return {};
    return {head, length};
}

// The checksum that makes the 8-bit sum of the image's bytes 0 to
// length - 3 and itself 0; the byte at length - 2 takes no part.
uint8_t checksum_of(std::span<const uint8_t> image) {
    uint8_t sum = 0;
    for (uint8_t byte : image.first(image.size() - 2)) sum = static_cast<uint8_t>(sum + byte);
    return static_cast<uint8_t>(0u - sum);
}

bool checksum_right(std::span<const uint8_t> image) { return image.back() == checksum_of(image); }

bool is_common(const uint8_t* image) {
    return std::memcmp(image + kCommonMarkAt, kCommonMark.data(), kCommonMark.size()) == 0;
}

// A missing text reads as the empty one (with a valid pointer behind it).
std::string_view text_or_empty(const char* text) { return text == nullptr ? std::string_view{""} : text; }

// The model text field: zero, then at most 18 characters and one blank.
void write_model(uint8_t* image, const char* model) {
    std::fill(image + kModelAt, image + BIOS_IMAGE_HEAD_SIZE, uint8_t{0});
    const std::size_t length = model == nullptr ? 0 : strnlen(model, kModelMax);
    std::copy_n(model == nullptr ? "" : model, length, image + kModelAt);
    image[kModelAt + length] = ' ';
}

// The chip digits: what follows the prefix when the name carries it, else
// the whole name; the first four of them, as far as the name goes.
void write_chip_digits(uint8_t* image, std::string_view chip) {
    const std::string_view digits =
        chip.find(kChipPrefix) != std::string_view::npos ? chip.substr(kChipPrefix.size()) : chip;
    const std::size_t count = std::min(digits.size(), kChipDigitsLength);
    std::copy_n(digits.begin(), count, image + kChipDigitsAt);
}

enum class PatchTable { Fc, Iscsi };

uint32_t patch_image(PatchTable table, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                     const char* chip_text, uint32_t offset, const char* caller) {
    uint8_t* image = image_within(buffer, size, offset, BIOS_IMAGE_HEAD_SIZE) != nullptr ? buffer + offset : nullptr;
    if (image == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: image at offset %u is outside the buffer of %u bytes", caller,
                       offset, size);
        return kOutsideBuffer;
    }
    const std::string_view chip = text_or_empty(chip_text);
    uint32_t status = kOk;

    write_model(image, model);
    write_chip_digits(image, chip);

    const std::optional<TypeCodeRow> row =
        find_chip(table == PatchTable::Fc ? std::span<const TypeCodeRow>(kFcTypeCodes) : kIscsiTypeCodes, chip);
    if (row) {
        image[kTypeCodeAt] = row->code;
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unknown hardware type (%.*s)", caller, static_cast<int>(chip.size()),
                       chip.data());
        status = kUnknownChip;
    }

    brenik::le::store16(image + kSubsystemVendorAt, ssvid);

    const std::optional<uint16_t> device =
        table == PatchTable::Fc ? (row ? std::optional<uint16_t>(row->device) : std::nullopt) : find_iscsi_device(chip);
    if (device)
        brenik::le::store16(image + kDeviceIdAt, *device);
    else
        status = kUnknownChip;
    return status;
}

// Which adapter type codes a common image may carry for a hardware type.
enum class Match { Equals, Contains };

struct FitRule {
    Match match;
    std::initializer_list<std::string_view> texts;
    std::initializer_list<std::string_view> not_texts;  // left to a later rule
    bool only;                                          // codes listed are the accepted ones, else the refused
    std::initializer_list<uint8_t> codes;
};

const FitRule kFitRules[] = {
    {Match::Equals, {"2322S", "2322s"}, {}, true, {0x21}},
    {Match::Equals, {"2322"}, {}, true, {0x1F, 0x1D}},
    {Match::Contains, {"23"}, {"2371", "2381", "2389"}, false, {0x1F, 0x20}},
    {Match::Contains, {"24", "54"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x31}},
    {Match::Contains, {"63"}, {}, true, {0x1F, 0x20}},
    {Match::Contains, {"25"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31}},
    {Match::Contains, {"84"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29}},
    {Match::Contains, {"8001"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F}},
    {Match::Contains, {"8021", "8022"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32}},
    {Match::Contains, {"2031", "8031", "8032"}, {}, false, {}},
    {Match::Contains, {"8041", "8044", "8042"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32, 0x33, 0x40}},
    {Match::Contains,
     {"2071", "2171", "2271", "2371", "2871", "2971", "2261", "2A61", "2081", "2181", "2281", "2381", "2089", "2189",
      "2289", "2389"},
     {},
     false,
     {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32, 0x33}},
};

bool text_matches(Match match, std::string_view hw_type, std::string_view text) {
    return match == Match::Equals ? hw_type == text : hw_type.find(text) != std::string_view::npos;
}

bool rule_takes(const FitRule& rule, std::string_view hw_type) {
    const auto matches = [&](std::string_view text) { return text_matches(rule.match, hw_type, text); };
    return std::any_of(rule.texts.begin(), rule.texts.end(), matches) &&
           std::none_of(rule.not_texts.begin(), rule.not_texts.end(), matches);
}

bool rule_accepts(const FitRule& rule, uint8_t code) {
    const bool listed = std::find(rule.codes.begin(), rule.codes.end(), code) != rule.codes.end();
    return rule.only ? listed : !listed;
}

const FitRule* rule_for(std::string_view hw_type) {
    for (const FitRule& rule : kFitRules)
        if (rule_takes(rule, hw_type)) return &rule;
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t ComputeChecksum(uint32_t update, uint8_t* buffer, uint32_t size, uint32_t offset) {
    const std::span<const uint8_t> area = checksummed_area(buffer, size, offset);
    if (area.empty()) return 0;
    const uint8_t checksum = checksum_of(area);
    if (update != 0) buffer[offset + area.size() - 1] = checksum;
    return checksum_right(area) ? 1 : 0;
}

uint32_t isCommonBIOSImage(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    const uint8_t* image = image_within(buffer, size, offset, BIOS_IMAGE_HEAD_SIZE);
    return image != nullptr && is_common(image) ? 1 : 0;
}

uint32_t UpdateImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                     const char* chip, uint32_t offset) {
    return patch_image(PatchTable::Fc, ssvid, buffer, size, model, chip, offset, "UpdateImage");
}

uint32_t UpdateiSCSIImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                          const char* chip, uint32_t offset) {
    return patch_image(PatchTable::Iscsi, ssvid, buffer, size, model, chip, offset, "UpdateiSCSIImage");
}

uint32_t Validate(const uint8_t* buffer, uint32_t size, const char* hw_type_text, uint32_t offset) {
    const uint8_t* image = image_within(buffer, size, offset, BIOS_IMAGE_HEAD_SIZE);
    if (image == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Validate: image at offset %u is outside the buffer of %u bytes", offset,
                       size);
        return kNotForAdapter;
    }
    const std::string_view hw_type = text_or_empty(hw_type_text);
    if (!is_common(image)) {
        // A standard image names its one chip: its four digits against the
        // first four characters of the hardware type (a shorter text matches
        // only where the digits end with it).
        return std::strncmp(reinterpret_cast<const char*>(image + kChipDigitsAt), hw_type.data(),
                            kChipDigitsLength) == 0
                   ? kOk
                   : kNotForAdapter;
    }
    const uint8_t code = image[kTypeCodeAt];
    const FitRule* rule = rule_for(hw_type);
    if (rule == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Validate: unknown hardware type %.*s", static_cast<int>(hw_type.size()),
                       hw_type.data());
        return kNotForAdapter;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Validate: common BIOS image detected, hardware type %.*s, type code 0x%02X",
                   static_cast<int>(hw_type.size()), hw_type.data(), code);
    if (!rule_accepts(*rule, code)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Validate: invalid subsystem ID %.*s, adapter type code 0x%02X",
                       static_cast<int>(hw_type.size()), hw_type.data(), code);
        return kNotForAdapter;
    }
    const std::span<const uint8_t> area = checksummed_area(buffer, size, offset);
    if (area.empty() && image[kInitSizeAt] != 0) {
        // The image claims more than the buffer holds: it cannot be the
        // image to write.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Validate: image of %zu bytes at offset %u leaves the buffer of %u bytes",
                       init_size(image), offset, size);
        return kNotForAdapter;
    }
    return !area.empty() && checksum_right(area) ? kOk : kBadChecksum;
}

bool isBIOSImage(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr || size != BIOS_BOOT_CODE_SIZE) return false;
    const std::span<const uint8_t> area = checksummed_area(buffer, size, offset);
    return !area.empty() && checksum_right(area);
}

}  // extern "C"
