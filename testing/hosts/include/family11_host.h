// Adapters of update family 11, the Wenna adapters: the converged 0x8031
// (chip type 21) and the 16 Gb FC 0x2031 (chip type 24), both 4 MiB flash
// with one copy of each region. Every region the Wenna update reads or
// writes has a place of its own; the image regions hold what an older image
// left, the running FC and FCoE boot code a chip-defaults block and a
// subsystem ID of the adapter's own, the VPD regions the version keywords
// the update rewrites. Also the Wenna image the update writes.
#pragma once

#include "flash_family_hosts.h"
#include <nlohmann/json.hpp>

#include "flashfix/bytes.h"
#include "flashfix/families.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace famhost {

inline constexpr std::uint16_t kFamily11CnaDevice = 0x8031;
inline constexpr std::uint16_t kFamily11FcDevice = 0x2031;

// The simulator places 0x07, 0x01, 0x14, 0x16 (and on 0x8031 0x81) itself
// (listed here with those places); the description adds the rest.
inline constexpr Place kF11FcBootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF11FcoeBootCode{0xA2, 0x080000, 0x40000};
inline constexpr Place kF11NicBootCode{0x2E, 0x0E0000, 0x20000};
inline constexpr Place kF11IscsiBootCode{0x4F, 0x100000, 0x20000};
inline constexpr Place kF11CrbInit{0x70, 0x120000, 0x10000};
inline constexpr Place kF11BootLoader{0x72, 0x130000, 0x10000};
inline constexpr Place kF11Varnick{0x73, 0x140000, 0x10000};
inline constexpr Place kF11MemoBlock{0x89, 0x150000, 0x1000};
inline constexpr Place kF11FcVpd[] = {{0x14, 0x180000, 0x200}, {0x16, 0x180400, 0x200}};
inline constexpr Place kF11NicCnaVpd{0x81, 0x1C0000, 0x400};
inline constexpr Place kF11FcFirmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF11FcoeFirmware{0xA4, 0x300000, 0x80000};
inline constexpr Place kF11NicFirmware{0x97, 0x380000, 0x60000};
// The FC boot code of the board whose region the 256 KiB boot-code buffer
// does not hold.
inline constexpr Place kF11LargeFcBootCode{0x07, 0x000000, 0x80000};

// The image regions in the update's write order.
inline const std::vector<Place>& family11_image_places() {
    static const std::vector<Place> places{kF11FcBootCode,   kF11NicBootCode, kF11FcoeBootCode, kF11IscsiBootCode,
                                           kF11CrbInit,      kF11BootLoader,  kF11Varnick,      kF11FcoeFirmware,
                                           kF11FcFirmware,   kF11NicFirmware};
    return places;
}

// Every region with a place (the large FC boot code aside).
inline const std::vector<Place>& family11_places() {
    static const std::vector<Place> places = [] {
        std::vector<Place> p = family11_image_places();
        p.insert(p.end(), {kF11MemoBlock, kF11NicCnaVpd, kF11FcVpd[0], kF11FcVpd[1]});
        return p;
    }();
    return places;
}

// What the running FC and FCoE boot code carry of the adapter's own: a
// chip-defaults block and a subsystem ID that the image's boot code does
// not have.
inline constexpr std::uint8_t kF11FcDefaults = 0x3D;
inline constexpr std::uint8_t kF11FcoeDefaults = 0x3E;
inline constexpr std::uint16_t kF11FcSvid = 0x0A31;
inline constexpr std::uint16_t kF11FcoeSvid = 0x0A32;
// The chip-defaults block the image's boot code carries.
inline constexpr std::uint8_t kF11ImageDefaults = 0xC3;

// A boot chain for `device_id` whose x86 image holds the chip-defaults
// block ("MEYDQ " at 0x200, then `fill`) and the subsystem ID `svid`.
inline Bytes family11_boot_code(std::uint16_t device_id, std::uint8_t fill, std::uint16_t svid) {
    return boot_code_with_defaults(device_id, fill, svid);
}

// How the NIC/CNA VPD names the multi-boot version.
enum class NicCnaVpd {
    Rm,                // "RM" and "VV"
    V9,                // "V9" (no "RM") and "VV"
    NoVersionKeyword,  // neither "RM", "V9" nor "VV"
    Blank,             // erased
};

// The NIC/CNA VPD of `form`: 1 KiB, "RV" making the byte sum through it 0.
inline Bytes family11_nic_cna_vpd(const std::string& serial, NicCnaVpd form) {
    const auto vpd = [](const std::vector<std::pair<std::string, std::string>>& keywords) {
        return summed_vpd("BK CNA ADAPTER", keywords, kF11NicCnaVpd.size);
    };
    switch (form) {
    case NicCnaVpd::Rm: return vpd({{"SN", serial}, {"RM", "020304"}, {"VV", "FFV02.03.04"}});
    case NicCnaVpd::V9: return vpd({{"SN", serial}, {"V9", "020304"}, {"VV", "FFV02.03.04"}});
    case NicCnaVpd::NoVersionKeyword: return vpd({{"SN", serial}, {"EC", "A01"}});
    case NicCnaVpd::Blank: break;
    }
    return Bytes(kF11NicCnaVpd.size, 0xFF);
}

struct Family11Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;  // one port (PCI function) per host number
    std::uint16_t device_id = kFamily11CnaDevice;
    NicCnaVpd nic_cna_vpd = NicCnaVpd::Rm;
    bool fc_vpd1_blank = false;       // the second FC VPD copy of a single-port board
    bool large_fc_boot_code = false;  // 0x07 of 512 KiB
};

// What an older image left in a region: a pattern of `size` bytes.
inline Bytes family11_old_contents(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + 13 * i + (i >> 9));
    return b;
}

inline json family11_regions(const Family11Spec& s) {
    const Place fc_boot = s.large_fc_boot_code ? kF11LargeFcBootCode : kF11FcBootCode;
    json regions = json::array({
        added_region(fc_boot, family11_boot_code(kFamily11FcDevice, kF11FcDefaults, kF11FcSvid)),
        added_region(kF11FcoeBootCode, family11_boot_code(kFamily11CnaDevice, kF11FcoeDefaults, kF11FcoeSvid)),
        generated_region(kF11NicBootCode, "nic_boot_code"),
        added_region(kF11IscsiBootCode, family11_old_contents(0x800, 0x4F)),
        added_region(kF11CrbInit, family11_old_contents(0x400, 0x70)),
        added_region(kF11BootLoader, family11_old_contents(0x800, 0x72)),
        added_region(kF11Varnick, family11_old_contents(0x800, 0x73)),
        generated_region(kF11MemoBlock, ""),
        added_region(kF11FcoeFirmware, family11_old_contents(0x1000, 0xA4)),
        added_region(kF11NicFirmware, family11_old_contents(0x1000, 0x97)),
        added_region(kF11FcVpd[0], family13_vpd(s.serial)),
    });
    regions.push_back(s.fc_vpd1_blank ? erased_region(kF11FcVpd[1].code)
                                      : added_region(kF11FcVpd[1], family13_vpd(s.serial)));
    regions.push_back(added_region(kF11NicCnaVpd, family11_nic_cna_vpd(s.serial, s.nic_cna_vpd)));
    return regions;
}

// A family-11 adapter with one port per host number, named as the Wenna
// image preset names its card (subsystem IDs, chip revision).
inline json family11_adapter(const Family11Spec& s) {
    const flashfix::FamilyPreset wenna = flashfix::family_preset(flashfix::Family::Wenna);
    return family_adapter(s.serial, s.device_id,
                          port_functions(0x31, s.hosts, {{"chip_revision", wenna.chip_revision}}),
                          family11_regions(s), wenna.subsystem_vendor, wenna.subsystem_device);
}

// The Wenna image the update writes: the family's preset (its default list
// naming the adapter by its subsystem IDs, as the Wenna card-type search
// takes no wildcard) in a table version the library knows, with FC and
// FCoE boot code that carries a chip-defaults block of the image's own.
inline flashfix::FamilyPreset family11_preset() {
    flashfix::FamilyPreset p = flashfix::family_preset(flashfix::Family::Wenna);
    p.table.version = flashfix::kLibraryTableVersion;
    p.components[flashfix::region_index(p, 0x07)] = flashfix::pelko_boot_code(kFamily11FcDevice, kF11ImageDefaults);
    p.components[flashfix::region_index(p, 0xA2)] =
        flashfix::pelko_boot_code(kFamily11CnaDevice, kF11ImageDefaults);
    return p;
}

}  // namespace famhost
