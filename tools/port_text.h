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

// The port states, one row each: the driver's `port_state` (record 19, a
// description's `port_state`), the SD `PortState` the FC library reports for
// it, the word both tools print, and the word `bksim link` takes to bring a
// port into it.
struct PortStateRow {
    std::uint16_t driver;
    std::uint8_t sd;
    std::string_view name;
    std::string_view link_word;
};
inline constexpr std::array<PortStateRow, 3> kPortStates{{
    {0, 1, "online", "up"},
    {1, 2, "offline", "offline"},
    {2, 3, "link down", "down"},
}};
// The FC library reports every other driver value as offline.
inline constexpr std::uint8_t kOtherDriverPortState = 2;

constexpr std::string_view port_state_name(std::uint8_t sd_state) {
    for (const PortStateRow& row : kPortStates)
        if (row.sd == sd_state) return row.name;
    return "unknown";
}

constexpr std::uint8_t sd_port_state(std::uint16_t driver_state) {
    for (const PortStateRow& row : kPortStates)
        if (row.driver == driver_state) return row.sd;
    return kOtherDriverPortState;
}

static_assert(port_state_name(sd_port_state(2)) == "link down");
static_assert(port_state_name(sd_port_state(5)) == "offline");

// The SNIA speed bits (HBA_PORTSPEED) of the FC library's `SupportedSpeed`
// set with their rates, in rising order of rate.
struct SpeedRate {
    std::uint32_t snia_bit;
    unsigned gbits;
};
inline constexpr std::array<SpeedRate, 8> kSpeedRates{{
    {0x01, 1},
    {0x02, 2},
    {0x08, 4},
    {0x10, 8},
    {0x04, 10},
    {0x20, 16},
    {0x40, 32},
    {0x80, 64},
}};

// A set of SNIA speed bits in words: "8, 16, 32 Gbit/s"; "none" when empty.
inline std::string speeds_text(std::uint32_t snia_bits) {
    std::string out;
    for (const SpeedRate& rate : kSpeedRates) {
        if ((snia_bits & rate.snia_bit) == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(rate.gbits);
    }
    return out.empty() ? "none" : out + " Gbit/s";
}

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
