// The tool engine's boot-image profile, and the chip texts and image reads
// that the BIOS, EFI, FCode and chain operations share.
#include "bootimage.h"

#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace morix::boot_image {

namespace {

// Adapter type codes of the FC and FCoE functions, by the chip name.
constexpr TypeCodeRow kFcTypeCodes[] = {
    {0x2300, 0x15, {}}, {0x2312, 0x1A, {}}, {0x2322, 0x1D, {}}, {0x2322, 0x21, "S"}, {0x6312, 0x1F, {}},
    {0x6322, 0x20, {}}, {0x2422, 0x22, {}}, {0x2432, 0x25, {}}, {0x5422, 0x29, {}},  {0x5432, 0x28, {}},
    {0x2532, 0x2F, {}}, {0x8432, 0x31, {}}, {0x8001, 0x32, {}}, {0x8021, 0x33, {}},  {0x8041, 0x41, {}},
    {0x8044, 0x44, {}}, {0x2031, 0x40, {}}, {0x8031, 0x40, {}}, {0x2071, 0x40, {}},  {0x2171, 0x40, {}},
    {0x2271, 0x40, {}}, {0x2371, 0x40, {}}, {0x2871, 0x40, {}}, {0x2971, 0x40, {}},  {0x2261, 0x40, {}},
    {0x2A61, 0x40, {}}, {0x2081, 0x40, {}}, {0x2181, 0x40, {}}, {0x2281, 0x40, {}},  {0x2381, 0x40, {}},
    {0x2089, 0x40, {}}, {0x2189, 0x40, {}}, {0x2289, 0x40, {}}, {0x2389, 0x40, {}},
};

// The iSCSI functions' own type codes; 0x8001 gets its device ID but has no
// type code.
constexpr TypeCodeRow kIscsiTypeCodes[] = {
    {0x8021, 0x33, {}},
    {0x8022, 0x35, {}},
    {0x8032, 0x40, {}},
    {0x8042, 0x42, {}},
};
// "YDQ8001" has no row in kIscsiTypeCodes, so update_bios sets the unknown-chip status first;
// finding the chip here makes it write 0x8001 at byte 42 but does not clear that status.
constexpr std::uint16_t kIscsiExtraDeviceIds[] = {0x8001};

// Which adapter type codes a common BIOS image may carry, by hardware type;
// the first rule that takes the text decides.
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
    {Match::Contains,
     {"8041", "8044", "8042"},
     {},
     false,
     {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32, 0x33, 0x40}},
    {Match::Contains,
     {"2071", "2171", "2271", "2371", "2871", "2971", "2261", "2A61", "2081", "2181", "2281", "2381", "2089", "2189",
      "2289", "2389"},
     {},
     false,
     {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32, 0x33}},
};

// Chip types the common EFI and FCode builds serve.
constexpr std::uint16_t kCommonEfiChips[] = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021, 0x8031, 0x2071,
    0x2171, 0x2271, 0x2371, 0x2871, 0x2971, 0x2261, 0x2A61, 0x2081, 0x2281, 0x2089, 0x2289,
};
// Not the same set as kCommonEfiChips: 0x8041, 0x8044, 0x2181 and 0x2189 are only here, while
// 0x2871, 0x2971 and 0x2A61 are only there. A chip added to one list has to be considered
// separately for the other.
constexpr std::uint16_t kCommonFCodeChips[] = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021, 0x8031, 0x8041,
    0x8044, 0x2071, 0x2171, 0x2271, 0x2371, 0x2261, 0x2081, 0x2181, 0x2281, 0x2089, 0x2189, 0x2289,
};

// Chip names the EFI and FCode patchers know (the 0x2322 chip also by its S
// variant).
constexpr std::uint16_t kEfiPatchChips[] = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8020, 0x8021, 0x8022,
    0x8030, 0x8031, 0x8032, 0x2031, 0x8040, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371,
    0x2871, 0x2971, 0x2261, 0x2A61, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389,
};
// Leaves out six chips that kEfiPatchChips has: 0x8020, 0x8030, 0x8040, 0x2871, 0x2971 and 0x2A61.
constexpr std::uint16_t kFCodePatchChips[] = {
    0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021,
    0x8031, 0x8032, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371, 0x2031,
    0x2261, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389, 0x8022,
};

// The PCI FCode check's chip rules.
constexpr AlsoAccepted kAlsoAccepted[] = {
    {0x2031, 0x2431, true},  {0x2261, 0x2661, true},  {0x2071, 0x2471, true},  {0x2081, 0x2481, false},
    {0x2181, 0x2581, false}, {0x2281, 0x2681, false}, {0x2381, 0x2781, false}, {0x2089, 0x2489, false},
    {0x2189, 0x2589, false}, {0x2289, 0x2689, false}, {0x2389, 0x2789, false},
};
constexpr std::uint16_t kExactFCodeChips[] = {0x2300, 0x2312, 0x2310};
// Each of these 22-family chips has a row in kAlsoAccepted, for example 0x2281 with 0x2681, which
// an exact match for the whole family would rule out.
constexpr std::uint16_t kExactFCodeFamilyExceptions[] = {0x2261, 0x2281, 0x2289};

constexpr std::uint16_t kNicAnyImageDevices[] = {0x8030};

// Both field positions come from the struct layouts, so those structs must match the image byte
// for byte, without padding.
constexpr std::size_t kDataOffsetField = offsetof(SPciRomHeader, DataOffset);
constexpr std::size_t kDeviceIdField = offsetof(SPciDataStructure, DeviceID);
constexpr std::uint8_t kRomSignature[2] = {0x55, 0xAA};

}  // namespace

// Most values are matched to Profile's fields by position alone, and neighbours such as the two
// common chip lists share a type, so a swap would still compile. The spans only view the tables
// above, which live as long as the program. The model form takes 18 characters and one blank,
// which fills bytes 68 to 86.
constinit const Profile tool_profile{
    tool_log_sink,
    LogLevel::debug,
    Statuses{.unknown_chip = 9,
             .unknown_patch_chip = 9,
             .not_for_adapter = 10,
             .mismatch = 11,
             .bad_checksum = 12,
             .not_option_rom = 23,
             .cut_short = 22},
    ModelForm{.max_chars = 18, .blanks = 1, .terminator = false},
    BiosPatchTable{"UpdateImage", kFcTypeCodes, {}, false},
    BiosPatchTable{"UpdateiSCSIImage", kIscsiTypeCodes, kIscsiExtraDeviceIds, false},
    kFitRules,
    kCommonEfiChips,
    kCommonFCodeChips,
    PatchList{"UpdateImageEFI", kEfiPatchChips},
    PatchList{"updateImageFCode", kFCodePatchChips},
    FCodeRules{kExactFCodeChips, kExactFCodeFamilyExceptions, kAlsoAccepted},
    kNicAnyImageDevices,
};

// The 16 bytes hold the prefix, four digits, a suffix of up to 8 characters and the ending zero;
// snprintf cuts off a longer suffix. 0x2322 with "S" gives "YDQ2322S".
ChipName::ChipName(std::uint16_t device_id, std::string_view suffix) {
    // The views need not end in a zero, hence the explicit lengths. A default suffix has a null
    // data pointer, which must not reach %s, so the empty literal takes its place.
    std::snprintf(text, sizeof text, "%.*s%04X%.*s", static_cast<int>(kChipPrefix.size()), kChipPrefix.data(),
                  device_id, static_cast<int>(suffix.size()), suffix.empty() ? "" : suffix.data());
}

// Padded with zeros, so that even a small ID has four digits: 0x42 gives "0042".
HwText::HwText(std::uint16_t device_id) { std::snprintf(text, sizeof text, "%04X", device_id); }

HwDigits::HwDigits(const char* text) {
    // All four characters stay zero, which equals no device ID's digits, since an ID fills all
    // four.
    if (text == nullptr) return;
    // Whatever follows the fourth character is ignored, so "2322s" and "2322" compare equal, while
    // "84" leaves two zeros and matches no ID. The cast to unsigned char is needed because toupper
    // is undefined for negative values other than EOF.
    for (std::size_t i = 0; i < std::size(c) && text[i] != '\0'; ++i)
        c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// Going through the text gives IDs and caller texts the same form; the temporary text lives until
// its characters are copied.
HwDigits::HwDigits(std::uint16_t device_id) : HwDigits(HwText(device_id).text) {}

bool HwDigits::is_one_of(std::span<const std::uint16_t> ids) const {
    return std::ranges::any_of(ids, [this](std::uint16_t id) { return HwDigits(id) == *this; });
}

// Compares the whole name, including case: "YDQ2322S" is accepted for 0x2322, but "YDQ2432S" is
// not accepted for 0x2432.
bool chip_name_is(std::string_view name, std::uint16_t device_id) {
    const ChipName chip(device_id);
    if (name == chip.view()) return true;
    return device_id == kSuffixVariantChip && name == ChipName(device_id, "S").view();
}

std::optional<std::size_t> device_id_position(std::span<const std::uint8_t> buffer, std::size_t offset) {
    // Sizes and offsets are 32-bit, so these sums cannot wrap here.
    if (offset > buffer.size() || buffer.size() - offset < PCI_ROM_HEADER_SIZE) return std::nullopt;
    // DataOffset counts from the image's start, not the buffer's: 0x1C in an image at 0x200 puts
    // the data structure at 0x21C. The field may be read only after the header check above.
    const std::size_t at = offset + brenik::le::load16(buffer, offset + kDataOffsetField) + kDeviceIdField;
    // The first test keeps the subtraction from wrapping. In a buffer of 100 bytes, position 98 is
    // the last that passes.
    if (at > buffer.size() || buffer.size() - at < 2) return std::nullopt;
    return at;
}

bool has_rom_signature(std::span<const std::uint8_t> buffer, std::size_t offset) {
    // An offset equal to the buffer's size passes the first test but leaves 0 bytes, so memcmp is
    // not reached; the same holds for an empty buffer.
    return offset <= buffer.size() && buffer.size() - offset >= sizeof kRomSignature &&
           std::memcmp(buffer.data() + offset, kRomSignature, sizeof kRomSignature) == 0;
}

}  // namespace morix::boot_image
