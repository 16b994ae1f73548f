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
#include <nlohmann/json.hpp>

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
inline const std::vector<Place>& family10_places() {
    static const std::vector<Place> places{kF10NicBootCode, kF10FcoeBootCode, kF10IscsiBootCode,
                                           kF10CrbInit,     kF10BootLoader,   kF10Varnick,
                                           kF10Vpd,         kF10FirmwareA,    kF10FirmwareB};
    return places;
}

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
inline Bytes family10_vpd_of(const std::string& serial, K4XVpd form) {
    std::vector<std::pair<std::string, std::string>> keywords{{"SN", serial}, {"V1", "02.01"}, {"V3", "02.01.02"}};
    keywords.emplace_back(form == K4XVpd::V9Vv ? "V9" : "RM", kF10OldRm);
    keywords.emplace_back("VV", kF10OldVv);
    return summed_vpd("BK K4X CNA", keywords, kF10Vpd.size);
}

// The FCoE boot code of an adapter: an x86 image whose BIOS defaults block
// ("MEYDQ " at 0x200, then 510 bytes of `fill`) and subsystem ID are the
// adapter's own, an FCode and an EFI image, then the flash layout locator
// the family's boot code carries.
inline constexpr std::uint16_t kF10CurrentSubsystemId = 0x7711;
inline Bytes k4x_fcoe_boot_code(std::uint8_t fill, std::uint16_t subsystem_id) {
    Bytes b = boot_code_with_defaults(kFamily10Device, fill, subsystem_id);
    const Bytes locator = flashfix::locator({});
    b.insert(b.end(), locator.begin(), locator.end());
    return b;
}

struct Family10Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t chip_revision = kK4XRevisionA;
    K4XVpd vpd = K4XVpd::RmVv;
};

// The regions of a family-10 adapter the description adds or changes.
inline json family10_regions(const Family10Spec& s) {
    json regions = json::array({
        contents_of(kF10FcoeBootCode.code, k4x_fcoe_boot_code(0xA7, kF10CurrentSubsystemId)),
        generated_region(kF10NicBootCode, "nic_boot_code"),
        generated_region(kF10IscsiBootCode, "boot_code"),
        added_region(kF10CrbInit, flashfix::component(0x400, 0x10)),
        added_region(kF10BootLoader, flashfix::component(0x800, 0x20)),
        added_region(kF10Varnick, flashfix::component(0x800, 0x30)),
        added_region(kF10FirmwareA, flashfix::component(0x1000, 0x40)),
        added_region(kF10FirmwareB, flashfix::component(0x1000, 0x50)),
    });
    switch (s.vpd) {
    case K4XVpd::RmVv:
    case K4XVpd::V9Vv: regions.push_back(contents_of(kF10Vpd.code, family10_vpd_of(s.serial, s.vpd))); break;
    case K4XVpd::NoVersions: break;
    case K4XVpd::Missing: regions.push_back(removed_region(kF10Vpd.code)); break;
    }
    return regions;
}

// A family-10 adapter with one port per host number, named as the K4X image
// preset names its card (subsystem IDs), of the chip revision asked.
inline json family10_adapter(const Family10Spec& s) {
    const flashfix::FamilyPreset k4x = flashfix::family_preset(flashfix::Family::K4X, s.chip_revision);
    return family_adapter(s.serial, kFamily10Device,
                          port_functions(0x91, s.hosts, {{"chip_revision", s.chip_revision}}), family10_regions(s),
                          k4x.subsystem_vendor, k4x.subsystem_device);
}

// The image the K4X update takes for these adapters: the library's preset
// for the chip revision (firmware for both revisions, 0x81 and the board
// config besides the seven), its FCoE boot code with a defaults block of
// its own and the image's subsystem ID.
inline flashfix::FamilyPreset k4x_update_preset(std::uint16_t chip_revision) {
    flashfix::FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, chip_revision);
    p.components[flashfix::region_index(p, 0x07)] = k4x_fcoe_boot_code(0xC3, 0x1E6B);
    return p;
}

}  // namespace famhost
