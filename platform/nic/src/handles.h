// The handles the NIC library hands out: an adapter handle names an
// adapter index, a port handle the port it opened (its adapter, its index
// there and its interface name, by which the host serves it). Handles are
// never reused within the process; the last unload of the library drops
// every one still open.
#pragma once

#include "corvnet/corvnet.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvnet {

struct OpenPort {
    std::optional<std::uint32_t> adapter;  // none for a port opened by its name
    std::optional<std::uint32_t> port;
    std::string if_name;
};

CnaHandle add_adapter_handle(std::uint32_t index);
CnaHandle add_port_handle(OpenPort port);
std::optional<std::uint32_t> adapter_of(CnaHandle handle);
std::optional<OpenPort> port_of(CnaHandle handle);
// The closed handle's adapter or port; none for a handle not open.
std::optional<std::uint32_t> close_adapter_handle(CnaHandle handle);
std::optional<OpenPort> close_port_handle(CnaHandle handle);
void drop_handles();

}  // namespace corvnet
