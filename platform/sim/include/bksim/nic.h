// The NIC side of the simulated host: what the NIC library's stand-in
// (platform/nic, libcorvnet.so) asks of the one host of the process, and
// the calls with which tests and tools change the host's NIC functions,
// inject faults into the NIC library's calls and read their journal.
//
// The host's NIC adapters are its described adapters that have NIC
// functions (PCI functions with a `nic` object), in description order; an
// adapter's NIC ports are its NIC functions, in function order, then those
// added since. Both the stand-in's calls and the control calls may come
// from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// ---- The stand-in's side ----

// One call of the NIC library as its stand-in hands it to the host: the
// library call it serves ("cnaGetPortProperties"), what the call addresses
// and the record it fills (the record's size is the call's record size,
// empty for a call without one).
struct NicRequest {
    std::string_view call;
    std::optional<std::uint32_t> adapter;  // the adapter index
    std::optional<std::uint32_t> port;     // the port index on that adapter
    std::string_view if_name;              // an interface name: calls by name, or by a port handle
    std::uint32_t value = 0;               // a number the call passes (a cache mode)
    std::span<std::uint8_t> record;
};

// The host's answer: the NIC library status (corvnet/corvnet.h) and what
// the call reports besides its record.
struct NicAnswer {
    std::uint32_t status = 0;
    std::uint32_t count = 0;  // adapters; management functions
    std::uint32_t size = 0;   // the size a two-call read reports
    std::string if_name;      // the interface a port open resolved
};

// Serves one call, faults and the journal included. A call name the host
// does not serve, or a record of another size than the call's, is a
// programming error of the stand-in: std::logic_error.
NicAnswer nic_call(const NicRequest& request);

// ---- Tests and tools ----

// What a fault rule matches besides the call's name: an adapter index (the
// adapter's own calls and those of its ports), an interface name, or
// (both empty) every call of that name.
struct NicTarget {
    std::optional<std::uint32_t> adapter;
    std::string if_name;
};

// The next `times` calls of `call` that match `target` answer `status`,
// with nothing written. Opens fail so too (cnaOpenAdapter,
// cnaOpenPortByAdapter, cnaOpenPortByIfName). A call name the host does not
// serve throws std::invalid_argument. Rules of this process, dropped by
// clear_injections().
void inject_nic_status(std::string_view call, const NicTarget& target, std::uint32_t status, int times = 1);
// The next `times` answers of `call` that match report `count` (or
// `size`), whatever the host counted.
void force_nic_count(std::string_view call, const NicTarget& target, std::uint32_t count, int times = 1);
void force_nic_size(std::string_view call, const NicTarget& target, std::uint32_t size, int times = 1);
// The next `times` answers of `call` that match fill the text field `field`
// of their record (every name of the management-function table) to its
// whole width with 'Z' after the text, so that it holds no terminator. The
// text fields of a call: nic_text_fields(call); another field throws
// std::invalid_argument.
void force_nic_unterminated(std::string_view call, const NicTarget& target, std::string field, int times = 1);
std::vector<std::string> nic_text_fields(std::string_view call);

// One NIC library call the host served while a journal ran (start_journal
// in bksim/control.h), with the status it answered (an injected one too).
struct NicJournalEntry {
    std::string call;
    std::optional<std::uint32_t> adapter;
    std::optional<std::uint32_t> port;
    std::string if_name;
    std::uint32_t status = 0;
};
// The NIC calls of the running journal, or of the last one stopped.
std::vector<NicJournalEntry> nic_journal();

// Changes of the host's NIC functions, persisted for every process (in
// nic-<description>.json of the state folder) until reset_state(). A NIC
// function is added to the adapter of `serial` from a PCI function object
// as a description gives one (`domain`, `bus`, `device`, `function` and
// its `nic`; its physical port defaults to its place among the adapter's
// NIC functions); a bad object throws DescriptionError (bksim/control.h), an unknown serial
// or an interface name the host has std::invalid_argument. Removing or
// changing the link of an interface the host does not have throws
// std::invalid_argument.
void add_nic_function(std::string_view serial, const std::string& function_json);
void remove_nic_function(std::string_view if_name);
void set_nic_link(std::string_view if_name, bool up);

}  // namespace bksim
