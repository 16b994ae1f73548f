// The FC callbacks the simulated driver serves, each encoding its record by
// the offsets of records.cpp from the host model and the port's live state.
#pragma once

#include "host.h"
#include "records.h"

#include <array>
#include <cstdint>
#include <deque>

namespace bksim {

// Driver status numbers the simulated driver answers.
inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusInvalidRequest = 6;
inline constexpr std::uint32_t kStatusNoSuchDevice = 9;
inline constexpr std::uint32_t kStatusNotSupported = 27;

// Driver event codes of link changes.
inline constexpr std::uint32_t kEventLinkUp = 0x8011;
inline constexpr std::uint32_t kEventLinkDown = 0x8012;

// The most events a port keeps for a registered reader; older ones are
// dropped first when a reader falls behind.
inline constexpr std::size_t kMaxQueuedEvents = 1024;

using AsyncEvent = std::array<std::uint8_t, records::kAsyncEventSize>;

// What the driver knows of a port beyond its description. Event queues live
// only in this process's memory.
struct PortRuntime {
    bool link_up = true;
    bool link_as_described = true;  // no link change applies to the port
    bool events_registered = false;
    std::deque<AsyncEvent> events;
};

struct PortContext {
    const Host& host;
    const Port& port;
    PortRuntime& runtime;
};

using PortHandler = std::uint32_t (*)(PortContext&, records::RecordRef&);

// The handler of a served per-port callback, or null for a callback that is
// registered but not built (it answers kStatusNotSupported).
PortHandler port_handler(std::uint64_t callback_id);

// Callbacks 16 and 17: the port count and a port's host number by index.
std::uint32_t serve_port_count(const Host& host, records::RecordRef& record);
std::uint32_t serve_host_number(const Host& host, records::RecordRef& record);

// Queues an event on a port registered for events; false when it is not.
bool queue_event(PortRuntime& runtime, const Port& port, std::uint32_t code, std::uint32_t payload);

}  // namespace bksim
