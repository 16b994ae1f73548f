// The link speeds an adapter family supports and the codes the driver
// reports them in (record 19 `port_supported_speed` and `port_speed`): one
// table by PCI device id, in port_speeds.cpp.
#pragma once

#include <cstdint>
#include <string_view>

namespace bksim {

// The current link speed reads this while the link is down.
inline constexpr std::uint32_t kSpeedUnknown = 0;

// What a port of the adapter reports when its description gives no speeds:
// the family's speeds in the form its driver uses (drivers from 2.1.82,
// 3.1.17 and 4.0 on: a bit set, bit 0 1G, 1 2G, 2 10G, 3 4G, 4 8G, 5 16G,
// 6 32G, 7 64G; older ones: the OR of the per-speed codes), and the code of
// the top one as the current speed.
struct PortSpeeds {
    std::uint32_t supported = 0;
    std::uint32_t speed = 0;
};
PortSpeeds default_port_speeds(std::uint16_t device_id, std::string_view driver_version);

}  // namespace bksim
