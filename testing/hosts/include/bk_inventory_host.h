// Host descriptions for device-inventory tests and benchmarks: any number of
// physical FC ports, each reaching the same number of SCSI targets with the
// same number of LUNs.
//
//   inventory_host(ports, targets_per_port, luns_per_target, options)
//       the description; ports sit two to an adapter (one per PCI function,
//       serials "INV-<adapter>"), enumerated in port order. Options:
//       "device_id" (the adapters' PCI device id, default 0x2261), "driver"
//       (the driver object, e.g. {"luns_per_target": 0}), "topology" (every
//       port's topology; default the simulator's).
//   inventory_port_host_no(p)     host number of port p (from 0)
//   inventory_target_wwpn(p, t)   port name of target t (from 0) of port p
//   inventory_target_wwnn(p, t)   its node name
//   inventory_target_wwpn_text(p, t), inventory_target_wwnn_text(p, t)
//                                 the same names as description texts
//
// Targets of port p have port ids with domain 0x20 + p and t + 1 in area and
// AL_PA (both wrapping); LUNs are numbered 0 to
// luns_per_target - 1 with the simulator's default contents.
#pragma once

#include "bk_test_host.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bktest {

inline std::uint32_t inventory_port_host_no(std::size_t p) { return static_cast<std::uint32_t>(p + 1); }

// Target names carry the port in their upper bytes and the target in the
// lower ones, so they are unique over the host.
inline std::uint32_t inventory_target_number(std::size_t p, std::size_t t) {
    return static_cast<std::uint32_t>((p + 1) << 16 | t);
}
inline std::array<std::uint8_t, 8> inventory_target_wwpn(std::size_t p, std::size_t t) {
    return wwn_bytes(0x51, inventory_target_number(p, t));
}
inline std::array<std::uint8_t, 8> inventory_target_wwnn(std::size_t p, std::size_t t) {
    return wwn_bytes(0x50, inventory_target_number(p, t));
}
inline std::string inventory_target_wwpn_text(std::size_t p, std::size_t t) {
    return wwn(0x51, inventory_target_number(p, t));
}
inline std::string inventory_target_wwnn_text(std::size_t p, std::size_t t) {
    return wwn(0x50, inventory_target_number(p, t));
}

// The remote ports (SCSI targets) of port p, as a description's
// "remote_ports" list.
json inventory_targets(std::size_t p, std::size_t targets, std::size_t luns);

json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target);
json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target, const json& options);

}  // namespace bktest
