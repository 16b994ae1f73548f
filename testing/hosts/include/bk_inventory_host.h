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
#include <nlohmann/json.hpp>

#include <algorithm>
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

inline json inventory_targets(std::size_t p, std::size_t targets, std::size_t luns) {
    // Up to 256 LUNs the simulator makes them from the count; more need a
    // list.
    constexpr std::size_t kDefaultLunLimit = 256;
    json remotes = json::array();
    for (std::size_t t = 0; t < targets; ++t) {
        json target = {{"kind", "scsi_target"},
                       {"wwnn", inventory_target_wwnn_text(p, t)},
                       {"wwpn", inventory_target_wwpn_text(p, t)},
                       {"port_id", ((0x20 + p) & 0xFF) << 16 | ((t + 1) & 0xFFFF)}};
        if (luns <= kDefaultLunLimit) {
            target["lun_count"] = luns;
        } else {
            json numbers = json::array();
            for (std::size_t l = 0; l < luns; ++l) numbers.push_back(l);
            target["luns"] = std::move(numbers);
        }
        remotes.push_back(std::move(target));
    }
    return remotes;
}

inline json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target,
                           const json& options = json::object()) {
    constexpr std::size_t kPortsPerAdapter = 2;
    const int device_id = options.value("device_id", 0x2261);
    json adapters = json::array();
    for (std::size_t first = 0; first < ports; first += kPortsPerAdapter) {
        const std::size_t a = first / kPortsPerAdapter;
        json functions = json::array();
        for (std::size_t p = first; p < std::min(ports, first + kPortsPerAdapter); ++p) {
            json extra = {{"remote_ports", inventory_targets(p, targets_per_port, luns_per_target)}};
            if (options.contains("topology")) extra["topology"] = options["topology"];
            const json port = phys_port(inventory_port_host_no(p), std::move(extra));
            functions.push_back(function(static_cast<int>(0x10 + a), 0, static_cast<int>(p - first),
                                         json::array({port})));
        }
        adapters.push_back(adapter("INV-" + std::to_string(a), device_id, std::move(functions)));
    }
    return host(std::move(adapters), options.value("driver", json::object()));
}

}  // namespace bktest
