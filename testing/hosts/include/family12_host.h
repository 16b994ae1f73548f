// The family-12 (Drusa, chip type 26) adapter for the update engine's
// tests: the FG-C group's 0x8044 with the regions the Drusa update writes,
// each at its own place and holding what an older image left there, the
// FCoE firmware region the update never writes, and the NIC/CNA VPD 0x81 in
// the forms the VPD step tells apart. A test writes through the library and
// reads the flash back (bksim::flash_read) by the places listed here.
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

inline constexpr std::uint16_t kFamily12Device = 0x8044;

// The group's defaults keep FC boot code 0x07, FC firmware 0x01, FC VPD
// 0x14/0x16, NVRAM 0xAA/0xAC and the NIC/CNA VPD 0x81 (listed with their
// places); the description adds the rest. The FCoE boot code region is
// 256 KiB, the others as small as their components allow. The FC library
// writes whole 64 KiB blocks, so each region starts a block of its own and
// a write or a fault of one never touches another.
inline constexpr Place kF12FcBootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF12NicBootCode{0x2E, 0x080000, 0x20000};
inline constexpr Place kF12IscsiBootCode{0x4F, 0x0A0000, 0x20000};
inline constexpr Place kF12FcoeBootCode{0xA2, 0x100000, 0x40000};
inline constexpr Place kF12CrbInit{0x70, 0x140000, 0x4000};
inline constexpr Place kF12BootLoader{0x72, 0x150000, 0x10000};
inline constexpr Place kF12Varnick{0x73, 0x160000, 0x10000};
inline constexpr Place kF12ResetSequence{0xB1, 0x170000, 0x1000};
inline constexpr Place kF12MiniDump{0xA3, 0x0D0000, 0x8000};
inline constexpr Place kF12FcFirmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF12Firmware{0x97, 0x300000, 0x80000};
inline constexpr Place kF12FcoeFirmware{0xA4, 0x380000, 0x40000};
inline constexpr Place kF12Vpd{0x81, 0x1C0000, 0x400};
inline constexpr Place kF12FcVpd[] = {{0x14, 0x180000, 0x200}, {0x16, 0x180400, 0x200}};

// The NIC/CNA VPD as the adapter carries it: the multi-boot version in "RM"
// or, on older boards, in "V9"; "VV" with one OEM's text; or erased.
enum class DrusaVpd { RmAndVv, V9AndVv, RmOnly, Erased };

// The multi-boot version the adapter's VPD names before an update.
inline constexpr char kF12OldMultiboot[] = "040506";
inline constexpr char kF12OldOemText[] = "FFV04.05.06";

// A VPD image of 1 KiB with the serial and the keywords of `form`, its "RV"
// making the byte sum through it 0.
Bytes family12_vpd(const std::string& serial, DrusaVpd form);

struct Family12Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    DrusaVpd vpd = DrusaVpd::RmAndVv;
};

// The regions of a family-12 adapter the description adds or changes: each
// image region with what an older image left there (the FCoE boot code
// from the generator, with the adapter's chip-defaults block and subsystem
// ID), and the NIC/CNA VPD as asked.
json family12_regions(const Family12Spec& s);

// A family-12 adapter with one port per host number (one PCI function
// each), named as the Drusa image preset names its card (subsystem IDs,
// chip revision).
json family12_adapter(const Family12Spec& s);

// Every region of a family-12 adapter with a place.
const std::vector<Place>& family12_places();

}  // namespace famhost
