// The handle tables, shared by every thread of the process.
#include "handles.h"
#include "host.h"

#include <map>
#include <mutex>

namespace corvnet {
namespace {

struct Handles {
    std::mutex mutex;
    // One counter serves both tables, so a number is in one of them at most and an adapter handle
    // never passes for a port. Dropping the handles leaves it alone: after adapter 1 and port 2
    // are dropped, the next handle is 3.
    CnaHandle last = 0;
    std::map<CnaHandle, std::uint32_t> adapters;
    std::map<CnaHandle, OpenPort> ports;
};

// The process's one set of tables.
Handles& handles() {
    static Handles h;
    return h;
}

// Runs `use` on the tables under their lock.
template <class Use>
auto with_handles(Use use) {
    // The mutex is not recursive, so `use` must not call back into these functions. Nor may it
    // call loaded(): the last unload takes the load mutex first and this one second. The result is
    // returned by value, built before the lock is released.
    Handles& h = handles();
    const std::lock_guard lock(h.mutex);
    return use(h);
}

template <class Value>
std::optional<Value> find(const std::map<CnaHandle, Value>& table, CnaHandle handle) {
    const auto it = table.find(handle);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

template <class Value>
std::optional<Value> take(std::map<CnaHandle, Value>& table, CnaHandle handle) {
    // Extracting removes the entry and yields its value in one step, so of two threads closing one
    // handle just one gets the value.
    auto node = table.extract(handle);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace

CnaHandle add_adapter_handle(std::uint32_t index) {
    return with_handles([&](Handles& h) {
        h.adapters.emplace(++h.last, index);
        return h.last;
    });
}

CnaHandle add_port_handle(OpenPort port) {
    return with_handles([&](Handles& h) {
        h.ports.emplace(++h.last, std::move(port));
        return h.last;
    });
}

std::optional<std::uint32_t> adapter_of(CnaHandle handle) {
    return with_handles([&](Handles& h) { return find(h.adapters, handle); });
}

std::optional<OpenPort> port_of(CnaHandle handle) {
    return with_handles([&](Handles& h) { return find(h.ports, handle); });
}

std::optional<std::uint32_t> close_adapter_handle(CnaHandle handle) {
    return with_handles([&](Handles& h) { return take(h.adapters, handle); });
}

std::optional<OpenPort> close_port_handle(CnaHandle handle) {
    return with_handles([&](Handles& h) { return take(h.ports, handle); });
}

void drop_handles() {
    with_handles([](Handles& h) {
        h.adapters.clear();
        h.ports.clear();
        return 0;
    });
}

bksim::NicAnswer ask_port(const char* call, CnaHandle port, std::span<std::uint8_t> record,
                          std::span<const std::uint8_t> input, std::uint32_t value) {
    if (!loaded()) return {.status = CNA_STATUS_NOT_LOADED};
    // A copy of the port: the table lock is free again while the host answers, and a close on
    // another thread cannot change the fields in use here.
    const auto open = port_of(port);
    if (!open) return {.status = CNA_STATUS_INVALID_HANDLE};
    return ask_host({.call = call, .adapter = open->adapter, .port = open->port, .if_name = open->if_name,
                     .value = value, .record = record, .input = input});
}

}  // namespace corvnet
