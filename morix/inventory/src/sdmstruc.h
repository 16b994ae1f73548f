// What the device database's own files share beyond the C API.
#pragma once

#include "morix/sdmdevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace morix::inventory {

// Node name and port name.
bool same_names(const SDMDevice& a, const SDMDevice& b);
// A port's identity: node name, port name and port id.
bool same_port(const SDMDevice& a, const SDMDevice& b);

// A hash of a key of N bytes.
template <std::size_t N>
struct ByteKeyHash {
    std::size_t operator()(const std::array<uint8_t, N>& key) const noexcept {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), N));
    }
};

// The bytes same_port compares, as one key: node name, port name, port id.
using PortIdentity = std::array<uint8_t, 19>;
using PortIdentityHash = ByteKeyHash<19>;
PortIdentity port_identity(const SDMDevice& device);

// Appends to the core list a record whose identity the caller knows is not
// listed (what AddDeviceToDeviceList would check).
void append_unlisted_port(SDMDevice* device);

}  // namespace morix::inventory
