/* The boot-image profile: the chip tables, status values and log sink that
 * the BIOS, EFI, FCode and option-ROM chain operations work with. One body
 * of each operation serves every caller; the caller's profile decides which
 * chips a patcher knows, which type codes an adapter takes, what a result is
 * called and where the log goes. The exported tool functions pass
 * `tool_profile`. */
#ifndef MORIX_BOOTIMAGE_H
#define MORIX_BOOTIMAGE_H

#include "imageprofile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace morix::boot_image {

/* Results the operations give besides 0. */
struct Statuses {
    std::uint32_t unknown_chip;        // BIOS patchers: chip name outside the type-code table
    std::uint32_t unknown_patch_chip;  // EFI and FCode patchers: chip name outside their list
    std::uint32_t not_for_adapter;     // BIOS check: image does not fit, or hardware type unknown
    std::uint32_t mismatch;            // EFI and FCode checks: the image's chip does not fit
    std::uint32_t bad_checksum;        // BIOS check
    std::uint32_t not_option_rom;      // EFI and FCode checks: no 0x55 0xAA (or SBus 0xF1), or cut short
    std::uint32_t cut_short;           // patchers and chain walks: image not inside the buffer, or not valid
};

/* The model text field a BIOS patcher writes at 68: at most `max_chars`
 * characters, then `blanks` blanks, then a zero when `terminator` is set. */
struct ModelForm {
    std::size_t max_chars;
    std::size_t blanks;
    bool terminator;
};

/* One row of a BIOS patcher's type-code table: the chip name of `device`
 * (with `suffix` for an OEM variant) and the code written at byte 20; a row
 * without a code leaves byte 20 as the image has it and still counts as
 * known (its device ID is written). */
struct TypeCodeRow {
    std::uint16_t device;
    std::optional<std::uint8_t> code;
    std::string_view suffix;
};

/* A BIOS patcher's tables. A chip of `type_codes` gets its row's code (if
 * the row has one) and its device ID; a chip of `extra_device_ids` gets only
 * the device ID and still answers `unknown_chip`, as does a chip in neither. */
struct BiosPatchTable {
    const char* name;  // the log's name of the patcher
    std::span<const TypeCodeRow> type_codes;
    std::span<const std::uint16_t> extra_device_ids;
    bool chain_needs_image = false;  // a chain walked with this table fails (cut_short) when no image was patched
};

/* A rule of the BIOS fitting check: which hardware-type texts it takes and
 * which adapter type codes it then accepts. */
enum class Match { Equals, Contains };
struct FitRule {
    Match match;
    std::initializer_list<std::string_view> texts;
    std::initializer_list<std::string_view> not_texts;  // left to a later rule
    bool only;                                          // `codes` are the accepted ones, else the refused
    std::initializer_list<std::uint8_t> codes;
};

/* Adapters that also take an FCode image built for another device ID
 * (their own plus 0x0400); for `patch_keeps` rows the FCode patcher leaves
 * such an image as it is. */
struct AlsoAccepted {
    std::uint16_t adapter;
    std::uint16_t image;
    bool patch_keeps;
};

/* The PCI FCode check's chip rules: chips whose image must carry exactly
 * their device ID (and every chip of the 22 family except the exceptions),
 * and the chips that also take another image. */
struct FCodeRules {
    std::span<const std::uint16_t> exact_chips;
    std::span<const std::uint16_t> exact_family_exceptions;
    std::span<const AlsoAccepted> also_accepted;
};

/* The chip names an EFI or FCode patcher knows. */
struct PatchList {
    const char* name;  // the log's name of the patcher
    std::span<const std::uint16_t> chips;
    bool logs_unknown = true;  // whether a chip name outside the list is logged
};

struct Profile {
    LogSink log;
    LogLevel unknown_chip_level;  // how a patcher logs a chip name outside its table
    Statuses status;
    ModelForm model;
    BiosPatchTable fc_patch;
    BiosPatchTable iscsi_patch;
    std::span<const FitRule> fit_rules;
    std::span<const std::uint16_t> common_efi_chips;
    std::span<const std::uint16_t> common_fcode_chips;
    PatchList efi_patch;
    PatchList fcode_patch;
    FCodeRules fcode;
    std::span<const std::uint16_t> nic_any_image_devices;  // the NIC check takes any device's images here
};

/* The tool engine's profile: its tables, the tool statuses and the tool log. */
extern const Profile tool_profile;

/* The chip name of a device ID, "YDQ%04X", with an OEM suffix behind it. */
struct ChipName {
    char text[16]{};
    explicit ChipName(std::uint16_t device_id, std::string_view suffix = {});
    std::string_view view() const { return text; }
};
inline constexpr std::string_view kChipPrefix = "YDQ";

/* The hardware-type text of a device ID: its four upper-case digits. */
struct HwText {
    char text[8]{};
    explicit HwText(std::uint16_t device_id);
};

/* The first four characters of a hardware-type text, upper case; shorter
 * texts leave zeros. Digits compare by value, so 'a' and 'A' are one. */
struct HwDigits {
    char c[4]{};
    explicit HwDigits(const char* text);
    explicit HwDigits(std::uint16_t device_id);
    bool operator==(const HwDigits&) const = default;
    /* True when these are the digits of one of `ids`. */
    bool is_one_of(std::span<const std::uint16_t> ids) const;
};

/* The chip name of `device_id`, or for the 0x2322 chip also its OEM variant
 * with the letter S behind it. */
bool chip_name_is(std::string_view name, std::uint16_t device_id);
inline constexpr std::uint16_t kSuffixVariantChip = 0x2322;

/* Where the two device-ID bytes of the data structure of the image at
 * `offset` lie in `buffer`, when the ROM header and those bytes lie whole
 * inside it; no signature is looked at. */
std::optional<std::size_t> device_id_position(std::span<const std::uint8_t> buffer, std::size_t offset);

/* True when the image at `offset` begins with 0x55 0xAA inside `buffer`. */
bool has_rom_signature(std::span<const std::uint8_t> buffer, std::size_t offset);

/* The opening the EFI and FCode patchers share: where the image's device ID
 * lies and which chip of the patcher's list the name names. `status` is 0,
 * or cut_short (image not inside; nothing to write) or unknown_patch_chip
 * (logged). */
struct PatchTarget {
    std::uint32_t status;
    std::size_t at;
    std::uint16_t chip;
};
PatchTarget patch_target(const Profile& p, const PatchList& list, std::span<const std::uint8_t> buffer,
                         const char* chip_name, std::uint32_t offset);

/* Writes `device_id` at `at` (low byte first), logging the two bytes before
 * and after under `who`. */
void write_device_id(const Profile& p, std::span<std::uint8_t> buffer, std::size_t at, std::uint16_t device_id,
                     const char* who);

/* The bodies of the operations, on a profile. Buffers are the caller's whole
 * buffer; nothing outside it is read or written. Results as the exported
 * functions give them, with the profile's status values. */
std::uint32_t compute_checksum(const Profile& p, bool update, std::span<std::uint8_t> buffer, std::uint32_t offset);
bool is_common_bios(std::span<const std::uint8_t> buffer, std::uint32_t offset);
std::uint32_t update_bios(const Profile& p, const BiosPatchTable& table, std::uint16_t ssvid,
                          std::span<std::uint8_t> buffer, const char* model, const char* chip, std::uint32_t offset);
std::uint32_t validate_bios(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type,
                            std::uint32_t offset);
/* Whether fitting the valid BIOS image at the start of `image` (its patch
 * fields, then its checksum) would write a byte a chain walk reads of it:
 * 0x55 0xAA, the data structure's offset, or the data structure's
 * signature, device ID, length, code type or indicator. The patch fields
 * are the maker's; an image that keeps its data structure among them would
 * no longer be the image the walk found. */
bool bios_patch_meets_walk(const Profile& p, std::span<const std::uint8_t> image);

bool is_common_chip(std::span<const std::uint16_t> chips, const char* hw_type);
std::uint32_t validate_efi(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type,
                           std::uint32_t offset);
std::uint32_t validate_fcode(const Profile& p, std::span<const std::uint8_t> buffer, const char* hw_type, bool sbus,
                             std::uint32_t offset);
std::uint32_t update_efi(const Profile& p, std::span<std::uint8_t> buffer, const char* chip, std::uint32_t offset);
std::uint32_t update_fcode(const Profile& p, std::span<std::uint8_t> buffer, const char* chip, std::uint32_t offset);

std::uint32_t validate_nic_bios(const Profile& p, std::span<const std::uint8_t> image, std::uint16_t device_id);
std::uint32_t validate_nic_fcode(const Profile& p, std::span<const std::uint8_t> image, std::uint16_t device_id);

/* Chain operations: checks answer 1 or 0, patchers a status. */
enum class ChainCheck { Lenient, Nic, Structure };
std::uint32_t check_chain(const Profile& p, ChainCheck kind, std::span<const std::uint8_t> chain,
                          std::uint16_t device_id, const char* who);
std::uint32_t patch_chain(const Profile& p, const BiosPatchTable& bios, std::span<std::uint8_t> chain,
                          std::uint16_t ssvid, std::uint16_t ssdid, std::uint16_t device_id, const char* model,
                          const char* who);

/* Just past the last image of a complete chain; null otherwise. */
const std::uint8_t* boot_code_end(const Profile& p, std::span<const std::uint8_t> chain);

}  // namespace morix::boot_image

#endif
