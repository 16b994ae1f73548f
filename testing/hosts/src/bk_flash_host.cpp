// The flash tests' board descriptions, compiled once for every test program.
#include "bk_flash_host.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace bktest {

// Describes a single board with one physical port per PCI function, and can make it the
// simulator's whole host; this short form passes a null flash.
json board(const std::string& serial, int device_id, int ports) { return board(serial, device_id, ports, nullptr); }

json board(const std::string& serial, int device_id, int ports, json flash, int first_host, int bus) {
    json fns = json::array();
    for (int i = 0; i < ports; ++i)
        fns.push_back(function(bus, 0, i, json::array({phys_port(static_cast<std::uint32_t>(first_host + i))})));
    json extra = json::object();
    // Null leaves the "flash" key out, while an empty object still creates it.
    if (!flash.is_null()) extra["flash"] = std::move(flash);
    return adapter(serial, device_id, std::move(fns), std::move(extra));
}

void use_board(const json& one_board) {
    use_host(host(json::array({one_board})));
    bksim::reset_state();
}

}  // namespace bktest
