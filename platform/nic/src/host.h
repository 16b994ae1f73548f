// The NIC library stand-in's way to the simulated host: every call is
// checked against the library's life (loaded between the first load and
// the last unload) and handed to the one host of the process, which
// answers it (faults and journal included). Nothing escapes as an
// exception: what the host cannot answer is CNA_STATUS_FAILED.
#pragma once

#include "corvnet/corvnet.h"

#include "bksim/nic.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace corvnet {

// The library's loads: counted; true while at least one holds.
bool loaded();
// Counts a load or an unload (false: there was none to undo).
void count_load();
bool count_unload();

// The host's answer to a call of the loaded library; CNA_STATUS_NOT_LOADED
// (not asked) before the first load.
bksim::NicAnswer ask_host(const bksim::NicRequest& request);
// The host's answer to a setting a caller makes before it loads the
// library (the cache mode is chosen first, and holds for the loads after).
bksim::NicAnswer ask_host_unloaded(const bksim::NicRequest& request);

// An interface name the caller hands in: up to its field's width.
inline std::string_view if_name_arg(const char* name) { return {name, strnlen(name, CNA_IF_NAME_SIZE)}; }

// A record the library fills, as the bytes the host writes.
template <class Record>
std::span<std::uint8_t> bytes_of(Record* record) {
    return {reinterpret_cast<std::uint8_t*>(record), sizeof *record};
}

// The call over an open port: a handle not open is refused before the host
// is asked.
bksim::NicAnswer ask_port(const char* call, CnaHandle port, std::span<std::uint8_t> record,
                          std::span<const std::uint8_t> input = {}, std::uint32_t value = 0);

// A record of an open port the host fills.
template <class Record>
CnaStatus read_port(const char* call, CnaHandle port, Record* record, std::uint32_t value = 0) {
    if (record == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return ask_port(call, port, bytes_of(record), {}, value).status;
}

}  // namespace corvnet
