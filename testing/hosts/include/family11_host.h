// Adapters of update family 11, the Wenna adapters: the converged 0x8031
// (chip type 21) and the 16 Gb FC 0x2031 (chip type 24), both 4 MiB flash
// with one copy of each region. Every region the Wenna update reads or
// writes has a place of its own; the image regions hold what an older image
// left, the running FC and FCoE boot code a chip-defaults block and a
// subsystem ID of the adapter's own, the VPD regions the version keywords
// the update rewrites. Also the Wenna image the update writes.
#pragma once

#include "flash_family_hosts.h"

#include <nlohmann/json_fwd.hpp>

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
const std::vector<Place>& family11_image_places();

// Every region with a place (the large FC boot code aside).
const std::vector<Place>& family11_places();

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
Bytes family11_nic_cna_vpd(const std::string& serial, NicCnaVpd form);

struct Family11Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;  // one port (PCI function) per host number
    std::uint16_t device_id = kFamily11CnaDevice;
    NicCnaVpd nic_cna_vpd = NicCnaVpd::Rm;
    bool fc_vpd1_blank = false;       // the second FC VPD copy of a single-port board
    bool large_fc_boot_code = false;  // 0x07 of 512 KiB
};

// What an older image left in a region: a pattern of `size` bytes.
Bytes family11_old_contents(std::size_t size, std::uint8_t seed);

json family11_regions(const Family11Spec& s);

// A family-11 adapter with one port per host number, named as the Wenna
// image preset names its card (subsystem IDs, chip revision).
json family11_adapter(const Family11Spec& s);

// The Wenna image the update writes: the family's preset (its default list
// naming the adapter by its subsystem IDs, as the Wenna card-type search
// takes no wildcard) in a table version the library knows, with FC and
// FCoE boot code that carries a chip-defaults block of the image's own.
flashfix::FamilyPreset family11_preset();

}  // namespace famhost
