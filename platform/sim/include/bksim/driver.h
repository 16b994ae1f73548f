// The simulated FC driver as the management channel sees it: the interfaces
// it registers and the callbacks it serves.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bksim {

struct CallbackSpec {
    std::uint64_t id;
    std::uint32_t size;        // parameter record size in bytes
    std::uint32_t param_type;  // 1 out, 2 in and out
};

struct InterfaceSpec {
    std::string_view name;
    std::string_view vendor;
    std::uint32_t version;
    std::span<const CallbackSpec> callbacks;
};

// The driver's registered interface of this name, or null.
const InterfaceSpec* find_interface(std::string_view name);

// Opens an interface for this process: loads the host description and its
// persisted state. Returns 0 or a channel status (a failed open injected by a
// test, a host description that does not parse).
std::int32_t open_interface(std::string_view name);
void close_interface(std::string_view name);

// Delivers one callback. A non-zero transport status (injected by a test)
// means the callback was not delivered and `record` was not touched.
std::int32_t invoke(std::string_view interface_name, std::uint64_t callback_id, std::span<std::uint8_t> record);

}  // namespace bksim
