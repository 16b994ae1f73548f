// The flash-update library's boot-image profile (its chip tables, statuses,
// model text form and log) and its BIOS image operations, which run the
// tool engine's bodies with that profile.
#include "bkfubootcode_internal.h"

#include "bkflashupdate_internal.h"
#include "bootimage.h"

#include <cstdint>
#include <span>

namespace morix::bkfu {

namespace {

namespace bi = morix::boot_image;

// Adapter type codes the FC and FCoE BIOS patcher writes at byte 20. The
// converged chips of the later families keep the code the image carries;
// every row still gets its device ID.
constexpr bi::TypeCodeRow kFcTypeCodes[] = {
    {0x2300, 0x15, {}},         {0x2312, 0x1A, {}}, {0x2322, 0x1D, {}},         {0x2322, 0x21, "S"},
    {0x2422, 0x22, {}},         {0x2432, 0x25, {}}, {0x6312, 0x1F, {}},         {0x6322, 0x20, {}},
    {0x5422, 0x29, {}},         {0x5432, 0x28, {}}, {0x2532, 0x2F, {}},         {0x8432, 0x31, {}},
    {0x8001, 0x32, {}},         {0x8021, 0x33, {}}, {0x8031, std::nullopt, {}}, {0x8032, std::nullopt, {}},
    {0x2031, std::nullopt, {}}, {0x8041, 0x41, {}}, {0x8042, 0x42, {}},         {0x8044, 0x44, {}},
};

// The iSCSI BIOS patcher's type codes; 0x8001 gets its device ID written but
// has no type code, so it still answers "unknown chip".
constexpr bi::TypeCodeRow kIscsiTypeCodes[] = {
    {0x8021, 0x33, {}},
    {0x8022, 0x35, {}},
    {0x8032, std::nullopt, {}},
    {0x8042, 0x42, {}},
};
constexpr std::uint16_t kIscsiExtraDeviceIds[] = {0x8001};

// Which adapter type codes a common BIOS image may carry, by hardware type;
// the first rule that takes the text decides (substring tests, so the order
// matters). No rule knows the newer FC chips, and the Drusa chips take any
// code.
const bi::FitRule kFitRules[] = {
    {bi::Match::Equals, {"2322S", "2322s"}, {}, true, {0x21}},
    {bi::Match::Equals, {"2322"}, {}, true, {0x1F, 0x1D}},
    {bi::Match::Contains, {"23"}, {}, false, {0x1F, 0x20}},
    {bi::Match::Contains, {"24", "54"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x31}},
    {bi::Match::Contains, {"63"}, {}, true, {0x1F, 0x20}},
    {bi::Match::Contains, {"25"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31}},
    {bi::Match::Contains, {"84"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29}},
    {bi::Match::Contains, {"8001"}, {}, false, {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F}},
    {bi::Match::Contains,
     {"8021", "8022"},
     {},
     false,
     {0x1F, 0x20, 0x1D, 0x21, 0x22, 0x25, 0x28, 0x29, 0x31, 0x2F, 0x32}},
    {bi::Match::Contains, {"2031", "8031", "8032"}, {}, false, {}},
    {bi::Match::Contains, {"8041", "8042", "8044"}, {}, false, {}},
};

// Chips the library's common EFI and FCode images serve (one list for both).
constexpr std::uint16_t kCommonChips[] = {0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001};

// Chip names the EFI and FCode patchers know (one list for both; the 0x2322
// chip also by its S variant).
constexpr std::uint16_t kPatchChips[] = {
    0x2422, 0x2432, 0x2322, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001,
    0x8021, 0x8022, 0x8031, 0x8032, 0x2031, 0x8041, 0x8042, 0x8044,
};

// The PCI FCode check's exact-image chips. The library has no rules for the
// newer FC chips: no image ID besides the adapter's own is accepted (and the
// FCode patcher overwrites any), and the 22 family's newer members fall to
// the general rule.
constexpr std::uint16_t kExactFCodeChips[] = {0x2300, 0x2312, 0x2310};
constexpr std::uint16_t kExactFCodeFamilyExceptions[] = {0x2261, 0x2281, 0x2289};

}  // namespace

constinit const bi::Profile boot_profile{
    library_log_sink,
    LogLevel::error,
    bi::Statuses{.unknown_chip = BKFU_ERR_INVALID_IMAGE,
                 .unknown_patch_chip = BKFU_ERR_FAILED,
                 .not_for_adapter = BKFU_ERR_BIOS_HW_TYPE,
                 .mismatch = BKFU_ERR_EFI_FCODE_HW_TYPE,
                 .bad_checksum = BKFU_ERR_BIOS_CHECKSUM,
                 .not_option_rom = BKFU_ERR_ROM_SIGNATURE,
                 .cut_short = PCI_CHAIN_NOT_VALID},
    // 17 characters, four blanks and a zero: the patch reaches byte 89.
    bi::ModelForm{.max_chars = 17, .blanks = 4, .terminator = true},
    bi::BiosPatchTable{"bkfuUpdateImage", kFcTypeCodes, {}, false},
    bi::BiosPatchTable{"UpdateiSCSIImage", kIscsiTypeCodes, kIscsiExtraDeviceIds, true},
    kFitRules,
    kCommonChips,
    kCommonChips,
    // The EFI patcher leaves a chip it does not know unlogged; the FCode
    // patcher logs it as an error.
    bi::PatchList{"bkfuUpdateImageEFI", kPatchChips, false},
    bi::PatchList{"bkfuUpdateImageFCode", kPatchChips, true},
    bi::FCodeRules{kExactFCodeChips, kExactFCodeFamilyExceptions, {}},
    {},
};

}  // namespace morix::bkfu

namespace {

namespace bi = morix::boot_image;
const bi::Profile& lib() { return morix::bkfu::boot_profile; }

}  // namespace

extern "C" {

uint32_t bkfuComputeChecksum(uint32_t update, uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    return bi::compute_checksum(lib(), update != 0, {buffer, size}, offset);
}

uint32_t bkfuIsCommonBIOSImage(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    return bi::is_common_bios({buffer, size}, offset) ? 1 : 0;
}

BkfuStatus bkfuUpdateImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                           const char* chip, uint32_t offset) {
    if (buffer == nullptr) return BKFU_ERR_FAILED;
    return bi::update_bios(lib(), lib().fc_patch, ssvid, {buffer, size}, model, chip, offset);
}

BkfuStatus bkfuUpdateiSCSIImage(uint16_t /*ssdid*/, uint16_t ssvid, uint8_t* buffer, uint32_t size, const char* model,
                                const char* chip, uint32_t offset) {
    if (buffer == nullptr) return BKFU_ERR_FAILED;
    return bi::update_bios(lib(), lib().iscsi_patch, ssvid, {buffer, size}, model, chip, offset);
}

BkfuStatus bkfuValidate(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t offset) {
    if (buffer == nullptr) return BKFU_ERR_FAILED;
    return bi::validate_bios(lib(), {buffer, size}, hw_type, offset);
}

}  // extern "C"
