// The first converged family's adapter (PCI device 0x8001, chip type 15)
// for the update engine's tests: the regions its update writes and the VPD
// copies it stamps, each at its own place of the 4 MiB flash. The device's
// own group places the boot code (0x07), firmware (0x01), MPI firmware
// (0x40), EDC PHY firmware (0x45), NIC boot code (0x2E) and the FC VPD and
// NVRAM copies; the description adds the MPI configuration parameters
// (0x41) and the two NIC VPD copies (0x2C, 0x2D), and replaces both FC VPD
// copies with images that carry the multi-boot keyword. A single-port board
// leaves the second copy of each VPD blank.
#pragma once

#include "flash_family_hosts.h"
#include <nlohmann/json.hpp>

#include "flashfix/families.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace famhost {

inline constexpr std::uint16_t kFamily9Device = 0x8001;
// The board whose transceiver takes EDC PHY firmware updates.
inline constexpr std::uint16_t kFamily9EdcSubsystem = 0x017B;

inline constexpr Place kF9BootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF9Firmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF9MpiFirmware{0x40, 0x300000, 0x20000};
inline constexpr Place kF9Edc{0x45, 0x320000, 0x10000};
inline constexpr Place kF9MpiConfig{0x41, 0x330000, 0x10000};
inline constexpr Place kF9NicBootCode{0x2E, 0x340000, 0x20000};
// Both FC VPD copies share one flash block (the NVRAM copies between them).
inline constexpr Place kF9FcVpd[] = {{0x14, 0x180000, 0x200}, {0x16, 0x180400, 0x200}};
inline constexpr Place kF9NicVpd[] = {{0x2C, 0x1A0000, 0x200}, {0x2D, 0x1B0000, 0x200}};

// The NIC VPD of the family: the multi-boot keyword "RM" (6 characters).
inline Bytes family9_nic_vpd(const std::string& serial) {
    return summed_vpd("BK CNA NIC", {{"SN", serial}, {"PN", "NIC-0241"}, {"RM", "030405"}});
}

struct Family9Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;  // one port per host number
    bool edc_board = false;            // sub-system 0x17B
    // Copy 1 of both VPDs blank; by default when the board has one port.
    std::optional<bool> blank_copy1;
    // The VPD images of copy 0 (and copy 1 unless blank); empty: the
    // family's (the FC VPD of the other single-copy families).
    Bytes fc_vpd;
    Bytes nic_vpd;
};

inline bool family9_copy1_blank(const Family9Spec& s) { return s.blank_copy1.value_or(s.hosts.size() == 1); }

inline json vpd_copy(const Place& p, const Bytes& contents, bool blank, bool added) {
    json r = added ? generated_region(p, "erased") : erased_region(p.code);
    if (!blank) r["contents"] = {{"hex", hex_of(contents)}};
    return r;
}

inline json family9_regions(const Family9Spec& s) {
    const bool blank = family9_copy1_blank(s);
    const Bytes fc = s.fc_vpd.empty() ? family13_vpd(s.serial) : s.fc_vpd;
    const Bytes nic = s.nic_vpd.empty() ? family9_nic_vpd(s.serial) : s.nic_vpd;
    return json::array({
        added_region(kF9MpiConfig, flashfix::component(0x400, 0x41)),
        vpd_copy(kF9FcVpd[0], fc, false, false),
        vpd_copy(kF9FcVpd[1], fc, blank, false),
        vpd_copy(kF9NicVpd[0], nic, false, true),
        vpd_copy(kF9NicVpd[1], nic, blank, true),
    });
}

// A family-9 adapter with one port per host number, named as the first
// converged image preset names its card (or as the EDC board).
inline json family9_adapter(const Family9Spec& s) {
    const flashfix::FamilyPreset dervaan = flashfix::family_preset(flashfix::Family::Dervaan);
    return family_adapter(s.serial, kFamily9Device, port_functions(0x91, s.hosts), family9_regions(s),
                          dervaan.subsystem_vendor, s.edc_board ? kFamily9EdcSubsystem : dervaan.subsystem_device);
}

// Every region of a family-9 adapter with a place.
inline const std::vector<Place>& family9_places() {
    static const std::vector<Place> places{kF9BootCode,    kF9Firmware,    kF9MpiFirmware, kF9Edc,
                                           kF9MpiConfig,   kF9NicBootCode, kF9FcVpd[0],    kF9FcVpd[1],
                                           kF9NicVpd[0],   kF9NicVpd[1]};
    return places;
}

}  // namespace famhost
