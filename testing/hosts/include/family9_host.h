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

#include <nlohmann/json_fwd.hpp>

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
Bytes family9_nic_vpd(const std::string& serial);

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

json vpd_copy(const Place& p, const Bytes& contents, bool blank, bool added);

json family9_regions(const Family9Spec& s);

// A family-9 adapter with one port per host number, named as the first
// converged image preset names its card (or as the EDC board).
json family9_adapter(const Family9Spec& s);

// Every region of a family-9 adapter with a place.
const std::vector<Place>& family9_places();

}  // namespace famhost
