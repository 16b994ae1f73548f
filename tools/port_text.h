// Words both tools use for a port, so that `bkports` and `bksim show` say
// the same thing of the same port.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace bktools {

// The SD port states (`PortState`) by name; any other value is "unknown".
inline constexpr std::array<std::pair<std::uint8_t, std::string_view>, 3> kPortStateNames{{
    {1, "online"},
    {2, "offline"},
    {3, "link down"},
}};

// The SD port state the FC library reports for the driver's `port_state`:
// 0, 1, 2 in order, every other value offline.
inline constexpr std::array<std::pair<std::uint16_t, std::uint8_t>, 3> kDriverPortStates{{
    {0, 1},
    {1, 2},
    {2, 3},
}};
inline constexpr std::uint8_t kOtherDriverPortState = 2;

constexpr std::string_view port_state_name(std::uint8_t sd_state) {
    for (const auto& [value, name] : kPortStateNames)
        if (value == sd_state) return name;
    return "unknown";
}

constexpr std::uint8_t sd_port_state(std::uint16_t driver_state) {
    for (const auto& [driver, sd] : kDriverPortStates)
        if (driver == driver_state) return sd;
    return kOtherDriverPortState;
}

static_assert(port_state_name(sd_port_state(2)) == "link down");
static_assert(port_state_name(sd_port_state(5)) == "offline");

// The node's interface type: "1 (physical)", "3 (virtual)", "7 (other)".
inline std::string interface_text(std::uint16_t type) {
    const char* name = type == 1 ? "physical" : type == 3 ? "virtual" : "other";
    return std::to_string(type) + " (" + name + ")";
}

// A PCI function's address, domain:bus:device.function in hexadecimal.
inline std::string pci_address(unsigned domain, unsigned bus, unsigned device, unsigned function) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", domain, bus, device, function);
    return text;
}

}  // namespace bktools
