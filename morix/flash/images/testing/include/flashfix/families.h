// One multi-boot image per adapter family that passes that family's whole
// validation: the adapter is named in a default and in a typed card-type
// list, every region's card-type mask and chip revision apply to it, every
// region the family checks holds a valid component, and every version the
// image carries is distinct from the others, so a test sees which field a
// version landed in. A preset is plain data: tests change a region or a
// component and build the image again.
#pragma once

#include "flashfix/bytes.h"
#include "flashfix/ilt.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace flashfix {

enum class Family { Dervaan, K4X, Wenna, Drusa, Pelko, Vint };

// The card type of the typed list that names each preset's adapter.
inline constexpr std::uint16_t kPresetCardType = 0x0002;
inline constexpr std::uint16_t kPresetSubsystemVendor = 0x1E6B;

struct FamilyPreset {
    Family family;
    std::uint16_t device_id;         // the adapter's own PCI device ID
    std::uint16_t subsystem_vendor;  // as the card-type lists name it
    std::uint16_t subsystem_device;
    std::uint16_t chip_revision;
    IltSpec table;  // region i describes components[i]
    std::vector<Bytes> components;
};

std::string_view family_name(Family f);

// The preset of a family for an adapter of `chip_revision` (the K4X preset
// takes 0x54 or 0x58: it carries firmware for both and the revision decides
// which one is checked; the others keep theirs whatever is asked, except
// that 0 picks the family's default).
FamilyPreset family_preset(Family f, std::uint16_t chip_revision = 0);

// The preset as the flash-update library takes it: table version 1 or 2
// (the library knows no other), the typed list naming the adapter first
// (the library's card-type walk stops at the first list that names it,
// default lists included) and a default list naming it only through
// another device of its family with any subsystem IDs (the library matches
// card entries by device family), and boot code for the devices the
// library's checks take (the Drusa FCoE chain for 0x8041).
inline constexpr std::uint16_t kLibraryTableVersion = 2;
FamilyPreset library_preset(Family f, std::uint16_t chip_revision = 0,
                            std::uint16_t table_version = kLibraryTableVersion);

// The device of the same family a library preset's default list names.
std::uint16_t family_sibling(std::uint16_t device_id);

// The image: the table, then the components in region order.
Bytes family_image(const FamilyPreset& p);

// The Pelko boot code as the updates fit it to an adapter: an x86 image with
// the chip-defaults block ("MEYDQ " at 0x200, then 510 bytes of `fill`) the
// update carries over from the running boot code, an FCode and an EFI
// image. The sizes are in 512-byte units; 0 keeps the chain's default.
struct PelkoBootSizes {
    std::uint8_t bios = 4;
    std::uint8_t fcode = 0;
    std::uint8_t efi = 0;
};
Bytes pelko_boot_code(std::uint16_t device_id, std::uint8_t fill = 0xC3, PelkoBootSizes sizes = {});

// The Pelko preset with every region the updates write: an extended MPI
// firmware (0xE1, a copy of the MPI firmware marked 0xE1 at byte 200) behind
// the MPI firmware, and the boot code above.
FamilyPreset pelko_full_preset();

// ---- the Vint payload tables ----------------------------------------------------
// Little-endian tables: signature word at 0, version at 4-7 (build first),
// checksum at 8-11, length in 32-bit words at 12-15, subsystem vendor and
// device IDs at 16 and 18; the checksum makes the words over the table's
// length add up to 0.
inline constexpr std::uint32_t kVintPreloadSignature = 0x56494E4A;         // "VINJ": bytes J N I V
inline constexpr std::uint32_t kVintFcBoardConfigSignature = 0x28464243;   // bytes C B F (
inline constexpr std::uint32_t kVintFcSerdesSignature = 0x28534C55;        // bytes U L S (
inline constexpr std::uint32_t kVintDuvBoardConfigSignature = 0x5F4C545F;  // bytes _ T L _
inline constexpr std::size_t kVintSerdesAt = 0x1200;  // the serdes table in the FC board config region
// The Duv table names the adapter again: SSDID at 264, SSVID at 266.
inline constexpr std::size_t kVintDuvSubsystemAgainAt = 264;

struct PayloadTableSpec {
    std::uint32_t signature = 0;
    std::array<std::uint8_t, 4> version{};  // major, minor, sub, build
    std::uint32_t length_words = 0;
    std::uint16_t subsystem_vendor = 0;
    std::uint16_t subsystem_device = 0;
    bool names_twice = false;  // the Duv table's second pair
    Sum sum = Sum::Right;
};

// Writes the table's header at `at` of `b` and its checksum over its length
// as asked (a length past `b` only has its stored words summed).
void put_payload_table(Bytes& b, std::size_t at, const PayloadTableSpec& s);

// The board settings an update carries from the running FC board config
// into the new one: the transceiver temperature poll time (448) and enable
// byte (449, bit 0), and per port p the credit-recovery byte (818 + 960 p)
// and the flags byte four after it (bit 1 FEC).
inline constexpr std::size_t kFbcPollTimeAt = 448;
inline constexpr std::size_t kFbcPollEnableAt = 449;
inline constexpr std::size_t kFbcPortAt = 818;
inline constexpr std::size_t kFbcPortStride = 960;
inline constexpr std::size_t kFbcPortFlagsStep = 4;
struct VintBoardSettings {
    std::uint8_t poll_time = 0x10;
    std::uint8_t poll_enable = 0x00;
    std::array<std::uint8_t, 4> bbcr{0x01, 0x02, 0x03, 0x04};
    std::array<std::uint8_t, 4> port_flags{0x00, 0x00, 0x00, 0x00};
};

// An FC board config region: the board config table over the bytes before
// the serdes table, the serdes table at kVintSerdesAt over `serdes_words`,
// the settings above, the rest counting up from `fill`.
struct VintFcBoardConfigSpec {
    std::array<std::uint8_t, 4> version{6, 2, 1, 2};
    std::array<std::uint8_t, 4> serdes_version{6, 2, 2, 1};
    std::uint16_t subsystem_vendor = kPresetSubsystemVendor;
    std::uint16_t subsystem_device = 0x0246;
    VintBoardSettings settings;
    std::uint8_t fill = 0x21;
    std::uint32_t serdes_words = 0x40;
    std::size_t size = kVintSerdesAt + 0x100;
};
Bytes vint_fc_board_config(const VintFcBoardConfigSpec& s);

// The Vint preset with valid payload tables: the firmware preload (0x13,
// "VINJ", its table shorter than the region), the FC board config (0xBA,
// with its serdes table) and the Duv board config (0xCF, "_TL_"), each
// naming the preset's adapter, with the preset's versions.
FamilyPreset vint_full_preset();

// Index of the first region of `code` in the preset (SIZE_MAX when none).
std::size_t region_index(const FamilyPreset& p, std::uint16_t code);

// The component of a Duv firmware, Duv soft ROM or board-configuration
// region: `length` bytes counting up, with the four version bytes stored
// from `at` in the order the version is read (major at at + 3 down to the
// fourth part at `at`).
Bytes version_bytes_component(std::size_t length, std::size_t at, std::uint8_t major, std::uint8_t minor,
                              std::uint8_t sub, std::uint8_t build);

}  // namespace flashfix
