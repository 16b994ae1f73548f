// The NIC library calls the simulated host serves: one row per call, as
// the callback table has one per FC callback. A row says what the call
// addresses, the record it fills (its fields in nic_records.h), which
// inventory it reads (the library's cached properties, or the live link and
// statistics), its handler and the text fields a test may leave
// unterminated. NicHost::serve reads only the rows, so a new call is one row
// and its handler.
#pragma once

#include "nic_host.h"
#include "records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bksim {

enum class NicAddress {
    host,       // nothing
    adapter,    // an adapter index
    port,       // an adapter index and a port index on it
    interface,  // an interface name
};

enum class NicView {
    properties,  // the cached inventory in cache mode 1
    live,        // link, statistics, the cache's own calls
};

// A text field of a call's record: one text, or (stride) an array of texts
// of that width.
struct NicText {
    std::string_view field;
    std::uint32_t stride = 0;
};

struct NicCallContext {
    const Host& host;
    const NicInventory& view;
    const NicPlace& place;
    const NicRequest& request;
    NicAnswer& answer;
    std::optional<records::RecordRef>& record;
    NicHost& state;
    const NicChanges& changes;
    std::uint64_t fingerprint;
};
using NicServe = std::uint32_t (*)(NicCallContext&);

struct NicCall {
    std::string_view name;
    NicAddress address;
    const records::Layout* record;  // null: the call fills none
    NicView view;
    NicServe serve;
    std::span<const NicText> texts = {};
    // The record is the caller's buffer of the size it gives (a two-call
    // read's, an ethtool command's): handed to the handler as it came, not
    // zeroed, no layout.
    bool caller_buffer = false;
};

// The rows of the port tests, SR-IOV, DCBX and port settings
// (nic_port_calls.cpp).
std::span<const NicCall> nic_port_calls();

// The rows of the partitioning, IP, FCoE linkage, transceiver and dump
// calls and of the NIC drivers' ethtool requests (nic_npar_calls.cpp).
std::span<const NicCall> nic_npar_calls();

// The row of a call, or null.
const NicCall* find_nic_call(std::string_view name);

}  // namespace bksim
