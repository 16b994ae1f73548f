// Adapters of the K4X family (chip type 17, PCI device 0x8021, flash group
// FG-C) for the K4X update's tests: the seven regions the update writes and
// the VPD region 0x81, each at its own place in the 4 MiB flash, holding
// what an older image left there; the chip revision that picks the firmware
// region (0x54: 0x74, any other: 0x97); the VPD region with or without the
// version keywords, or missing from the layout. Then the image the update
// takes for them: the library's K4X preset with an FCoE boot code that
// carries a BIOS defaults block, as the adapters' own does.
#pragma once

#include "flash_family_hosts.h"

#include <nlohmann/json_fwd.hpp>

#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace famhost {

inline constexpr std::uint16_t kFamily10Device = 0x8021;
inline constexpr std::uint16_t kK4XRevisionA = 0x54;  // writes firmware region 0x74
inline constexpr std::uint16_t kK4XRevisionB = 0x58;  // writes firmware region 0x97

// The group's defaults place 0x07 and 0x81; the description adds the rest.
inline constexpr Place kF10NicBootCode{0x2E, 0x000000, 0x40000};
inline constexpr Place kF10FcoeBootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF10IscsiBootCode{0x4F, 0x080000, 0x40000};
inline constexpr Place kF10CrbInit{0x70, 0x110000, 0x10000};
inline constexpr Place kF10BootLoader{0x72, 0x120000, 0x30000};
inline constexpr Place kF10Varnick{0x73, 0x150000, 0x20000};
inline constexpr Place kF10Vpd{0x81, 0x1C0000, 0x400};
inline constexpr Place kF10FirmwareA{0x74, 0x300000, 0x80000};
inline constexpr Place kF10FirmwareB{0x97, 0x380000, 0x60000};

// Every place the family's descriptions give a region (0x81 also when the
// layout does not list it).
const std::vector<Place>& family10_places();

// How the VPD region 0x81 stands before an update.
enum class K4XVpd {
    RmVv,        // "RM" and "VV" among the keywords
    V9Vv,        // "V9" in place of "RM", and "VV"
    NoVersions,  // the generator's keywords: none of "RM", "V9", "VV"
    Missing,     // the layout does not list 0x81
};

// The versions an older image left in the VPD keywords.
inline constexpr char kF10OldRm[] = "020102";
inline constexpr char kF10OldVv[] = "FFV02.01.02";

// The VPD image of `form` (1 KiB, "RV" making the byte sum through it 0).
Bytes family10_vpd_of(const std::string& serial, K4XVpd form);

// The FCoE boot code of an adapter: an x86 image whose BIOS defaults block
// ("MEYDQ " at 0x200, then 510 bytes of `fill`) and subsystem ID are the
// adapter's own, an FCode and an EFI image, then the flash layout locator
// the family's boot code carries.
inline constexpr std::uint16_t kF10CurrentSubsystemId = 0x7711;
Bytes k4x_fcoe_boot_code(std::uint8_t fill, std::uint16_t subsystem_id);

struct Family10Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t chip_revision = kK4XRevisionA;
    K4XVpd vpd = K4XVpd::RmVv;
};

// The regions of a family-10 adapter the description adds or changes.
json family10_regions(const Family10Spec& s);

// A family-10 adapter with one port per host number, named as the K4X image
// preset names its card (subsystem IDs), of the chip revision asked.
json family10_adapter(const Family10Spec& s);

// The image the K4X update takes for these adapters: the library's preset
// for the chip revision (firmware for both revisions, 0x81 and the board
// config besides the seven), its FCoE boot code with a defaults block of
// its own and the image's subsystem ID.
flashfix::FamilyPreset k4x_update_preset(std::uint16_t chip_revision);

}  // namespace famhost
