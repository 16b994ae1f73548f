// The callbacks the simulated driver registers: one table per interface, a
// row per callback. A row says everything the driver does with a callback
// besides serving it: its record (name, size, fields), where its status word
// sits, the handler, and which test hooks act on it. Simulator::invoke reads
// only the rows, so adding a callback is one row plus its handler.
#pragma once

#include "callbacks.h"
#include "records.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace bksim {

// Callbacks 16 and 17 of the FC interface carry no port: they are served
// from the host alone.
using HostHandler = std::uint32_t (*)(const Host&, records::RecordRef&);

// A row's handler: per port (the record starts with its host_no) or for the
// whole host.
struct Handler {
    PortHandler port = nullptr;
    HostHandler host = nullptr;
    // Implicit, so that a row names just the function.
    constexpr Handler(PortHandler p) : port(p) {}
    constexpr Handler(HostHandler h) : host(h) {}
    constexpr bool portless() const { return host != nullptr; }
};

// Record fields a test may set through set_counter (port) and
// set_remote_counter (remote port).
inline constexpr std::uint8_t kPortCounters = 1;
inline constexpr std::uint8_t kRemoteCounters = 2;

struct CallbackOptions {
    // Detail bytes that follow the status word (most records end with it).
    std::uint32_t after_status = 0;
    // Registered as an out-only parameter (every other record is in and out).
    bool out_only = false;
    // The answer depends on the link state, which another process may have
    // changed: saved link states are taken first.
    bool follows_link = false;
    // kPortCounters | kRemoteCounters: the fields tests may set.
    std::uint8_t counters = 0;
};

struct Callback {
    std::uint64_t id;
    records::Layout record;
    Handler serve;
    CallbackOptions options = {};

    constexpr std::uint32_t status_offset() const { return record.size - 4 - options.after_status; }
};

// Faults injected by tests act per interface, and all follow from whether
// it is the converged one: the FC callbacks, which tests drive, take
// transport statuses and field overrides; converged callbacks take injected
// statuses only, kept apart from the FC callbacks of the same number.
struct CallbackInterface {
    std::string_view name;
    std::span<const Callback> callbacks;
    bool converged = false;  // journalled as a converged call

    bool transport_faults() const { return !converged; }  // Faults::take_transport applies
    bool field_overrides() const { return !converged; }   // Faults::apply_overrides applies
    // The key injected statuses of a callback are kept under.
    constexpr std::uint64_t status_key(std::uint64_t callback_id) const {
        return converged ? std::uint64_t{1} << 32 | callback_id : callback_id;
    }

    const Callback* find(std::uint64_t callback_id) const;
};

const CallbackInterface& fc_interface();
const CallbackInterface& cna_interface();
// Every interface the driver registers, in registration order.
std::span<const CallbackInterface* const> callback_interfaces();
// The interface of that name, or null.
const CallbackInterface* find_interface_table(std::string_view name);

// The record of an FC callback, or null for an id the interface does not
// register.
const records::Layout* fc_layout(std::uint64_t callback_id);

// The field `name` of `layout` if it holds a counter, a value tests and
// descriptions may set: at most 8 bytes wide, and neither the record's frame
// (host_no, status words, sub-code) nor a remote port's name; else null.
const records::Field* counter_field(const records::Layout& layout, std::string_view name);

}  // namespace bksim
