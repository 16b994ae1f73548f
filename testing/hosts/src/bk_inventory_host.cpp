// The inventory tests' host descriptions, compiled once for every test
// program.
#include "bk_inventory_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace bktest {

// Builds the host descriptions of the inventory tests: a scalable one, sized by counts of ports,
// targets and LUNs, and a small one of two or three adapters. Both take their remote ports from
// inventory_targets, which makes the target list of one port. The scalable host puts two ports on
// an adapter and then deals any NIC functions out over the adapters in turn. The finished adapters
// go through the shared host builder, which adds the driver object.
json inventory_targets(std::size_t p, std::size_t targets, std::size_t luns) {
    // Up to 256 LUNs the simulator makes them from the count; more need a
    // list.
    constexpr std::size_t kDefaultLunLimit = 256;
    json remotes = json::array();
    for (std::size_t t = 0; t < targets; ++t) {
        // The port id has 0x20 + p in its top byte and the target's number, from 1, in the low 16
        // bits: port 1, target 0 gives 0x210001. The masks make ids repeat beyond 256 ports or
        // 65536 targets on a port.
        json target = {{"kind", "scsi_target"},
                       {"wwnn", inventory_target_wwnn_text(p, t)},
                       {"wwpn", inventory_target_wwpn_text(p, t)},
                       {"port_id", ((0x20 + p) & 0xFF) << 16 | ((t + 1) & 0xFFFF)}};
        if (luns <= kDefaultLunLimit) {
            target["lun_count"] = luns;
        } else {
            json numbers = json::array();
            // LUNs are numbered from 0, so 257 of them give the list 0 to 256.
            for (std::size_t l = 0; l < luns; ++l) numbers.push_back(l);
            target["luns"] = std::move(numbers);
        }
        remotes.push_back(std::move(target));
    }
    return remotes;
}

json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target) {
    return inventory_host(ports, targets_per_port, luns_per_target, json::object());
}

json inventory_host(std::size_t ports, std::size_t targets_per_port, std::size_t luns_per_target, const json& options) {
    constexpr std::size_t kPortsPerAdapter = 2;
    constexpr std::size_t kMaxNicFunctions = 6;
    constexpr int kFirstNicFunction = 2;
    constexpr int kNicDeviceId = 0x8030;
    const int device_id = options.value("device_id", 0x2261);
    // Rounds up: 5 ports need (5 + 1) / 2 = 3 adapters, and 0 ports need none.
    const std::size_t adapter_count = (ports + kPortsPerAdapter - 1) / kPortsPerAdapter;
    const std::size_t nic_functions = options.value("nic_functions", std::size_t{0});
    // This bound keeps the function numbers given out below within 2 to 7. Without ports there are
    // no adapters, so even one NIC function is refused.
    if (nic_functions > adapter_count * kMaxNicFunctions)
        throw std::invalid_argument("more NIC functions than the adapters' PCI functions hold");
    json adapters = json::array();
    for (std::size_t first = 0; first < ports; first += kPortsPerAdapter) {
        const std::size_t a = first / kPortsPerAdapter;
        const int bus = static_cast<int>(0x10 + a);
        json functions = json::array();
        // With an odd port count the last adapter gets a single port function.
        for (std::size_t p = first; p < std::min(ports, first + kPortsPerAdapter); ++p) {
            json extra = {{"remote_ports", inventory_targets(p, targets_per_port, luns_per_target)}};
            if (options.contains("topology")) extra["topology"] = options["topology"];
            const json port = phys_port(inventory_port_host_no(p), std::move(extra));
            functions.push_back(function(bus, 0, static_cast<int>(p - first), json::array({port})));
        }
        // Must be read before the NIC functions are appended, because they go into the same array.
        const std::size_t board_ports = functions.size();
        std::size_t k = 0;
        // Deals the NICs out in turn: with 3 adapters and 7 NIC functions, adapter 0 gets vmnic0,
        // vmnic3 and vmnic6 as functions 2, 3 and 4. Their physical ports alternate over the
        // board's ports.
        for (std::size_t n = a; n < nic_functions; n += adapter_count, ++k)
            functions.push_back(nic_function(bus, 0, kFirstNicFunction + static_cast<int>(k),
                                             "vmnic" + std::to_string(n), {{"physical_port", k % board_ports}}));
        json extra = json::object();
        if (k != 0) extra["nic_adapter"] = {{"device_id", kNicDeviceId}};
        adapters.push_back(adapter("INV-" + std::to_string(a), device_id, std::move(functions), std::move(extra)));
    }
    return host(std::move(adapters), options.value("driver", json::object()));
}

json all_information_host(const AllInformationOptions& options) {
    json targets = inventory_targets(0, 2, 2);
    // Goes between the two ordinary targets, so the list does not simply end with it. Unlike them
    // it has neither a LUN count nor a LUN list.
    if (options.dropped_remote)
        targets.insert(targets.begin() + 1, json{{"kind", "scsi_target"},
                                                 {"wwnn", "00:11:22:33:00:55:66:77"},
                                                 {"wwpn", wwn(0x52, 9)},
                                                 {"port_id", 0x200199}});
    const auto one_port = [](const std::string& serial, int device_id, int bus, json port,
                             json extra = json::object()) {
        return adapter(serial, device_id, json::array({function(bus, 0, 0, json::array({std::move(port)}))}),
                       std::move(extra));
    };
    json adapters = json::array({
        one_port("AI-1", options.device_id, 0x41, phys_port(1, {{"remote_ports", std::move(targets)}})),
        one_port("AI-2", 0x2261, 0x42, phys_port(2, {{"remote_ports", json::array()}})),
    });
    if (options.fcoe_engine)
        adapters.push_back(
            adapter("AI-E", 0x8432,
                    json::array({function(0x43, 0, 0, json::array({phys_port(kAllInformationEngineHost)})),
                                 function(0x43, 0, 1, json::array({phys_port(kAllInformationEngineHost + 1)}))}),
                    {{"sub_vendor_id", 0x1E6B}, {"sub_system_id", 0x010E}, {"engine", json::object()}}));
    return host(std::move(adapters), {{"version", options.driver_version}});
}

}  // namespace bktest
