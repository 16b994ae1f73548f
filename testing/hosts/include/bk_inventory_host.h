// Host descriptions for device-inventory tests and benchmarks: any number of
// physical FC ports, each reaching the same number of SCSI targets with the
// same number of LUNs.
//
//   inventory_host(ports, targets_per_port, luns_per_target, options)
//       the description; ports sit two to an adapter (one per PCI function,
//       serials "INV-<adapter>"), enumerated in port order. Options:
//       "device_id" (the adapters' PCI device id, default 0x2261), "driver"
//       (the driver object, e.g. {"luns_per_target": 0}), "topology" (every
//       port's topology; default the simulator's), "nic_functions" (NIC
//       functions in all, default 0: the adapters take them in turn, at most
//       six each, at PCI functions 2 to 7 of their bus, interfaces
//       "vmnic<n>" from 0, on the adapter's physical ports in turn; an
//       adapter with NIC functions is reported as a Wenna NIC, 0x8030).
//   inventory_port_host_no(p)     host number of port p (from 0)
//   inventory_target_wwpn(p, t)   port name of target t (from 0) of port p
//   inventory_target_wwnn(p, t)   its node name
//   inventory_target_wwpn_text(p, t), inventory_target_wwnn_text(p, t)
//                                 the same names as description texts
//   all_information_host(options) the all-information reports' host (below)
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

// What all_information_host describes besides its fixed ports.
struct AllInformationOptions {
    std::string driver_version = "2.1.90.0";
    int device_id = 0x2261;  // the first adapter's
    // A remote port between the first port's two targets whose node name
    // has bytes 0 and 4 zero: the driver's target table lists it, the
    // discovery drops it.
    bool dropped_remote = false;
    // Adapter "AI-E", an FCoE engine adapter of the first converged family
    // (0x8432, subsystem 0x1E6B/0x010E) with its engine and two FC ports
    // (hosts kAllInformationEngineHost and the next), the engine's ports 0
    // and 1; the inventory lists the first twice: as the FC port and as its
    // FCoE function.
    bool fcoe_engine = false;
};
inline constexpr std::uint32_t kAllInformationEngineHost = 3;

// Adapter "AI-1" (options.device_id) whose port (host 1) reaches targets 0
// and 1 of inventory_targets(0, 2, 2); adapter "AI-2" (0x2261) whose port
// (host 2) reaches none; the driver of options.driver_version.
json all_information_host(const AllInformationOptions& options);
json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target, const json& options);

}  // namespace bktest
