// What every reader of a target's failover paths shares: which targets are
// asked, how a target is addressed in the path query, and the LUN numbers
// the path answer has a byte for.
#pragma once

#include "morix/bkfoapi.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <cstring>

#include "lun_discovery.h"
#include "target_discovery.h"

namespace morix::inventory {

// CurrentPath of a LUN that has no current path.
inline constexpr std::uint8_t kNoCurrentPath = 0xFF;

// Configured targets that answered ready are asked for their paths.
inline bool asks_for_paths(const SDMTarget& target) {
    return (target.TargetAgentFlags & kAgentConfigured) != 0 && (target.TargetFlags & kTargetReady) != 0;
}

// Whether the target's control byte binds it by port name (else node name).
inline bool addressed_by_port_name(const SDMTarget& target) {
    return (target.TargetMultipathControl & FO_CONTROL_BY_PORT_NAME) != 0;
}

// The failover lists hold one byte per LUN number below FO_MAX_LUNS; a LUN
// numbered higher keeps what it has.
inline bool in_lun_table(const SDMLun& lun) { return lun.LunID < FO_MAX_LUNS; }

// The path query's address of the target: by port name or node name, as
// its control byte binds it; the adapter is the low byte of the instance;
// LUN 0.
inline FoPathAddress path_address(const SDMDevice& device, const SDMTarget& target) {
    FoPathAddress address{};
    address.HbaInstance = static_cast<std::uint8_t>(device.DeviceNumber & 0xFF);
    const bool by_port_name = addressed_by_port_name(target);
    address.AddressType = by_port_name ? FO_ADDRESS_PORT_NAME : FO_ADDRESS_NODE_NAME;
    std::memcpy(address.Address, by_port_name ? target.DiscTargetProperty.PortWWN : target.DiscTargetProperty.NodeWWN,
                kWwnSize);
    address.Lun = 0;
    return address;
}

}  // namespace morix::inventory
