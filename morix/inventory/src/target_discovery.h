// What target discovery, the failover merges and the secure-port match share
// beyond the C API: the target marks discovery sets, the binding-mode
// question, the failover layer's adapter key and log lines that name a WWN.
#pragma once

#include "morix/bkfoapi.h"
#include "morix/corelog.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morix::inventory {

inline constexpr std::size_t kWwnSize = 8;
inline constexpr std::size_t kPortIdSize = 3;

// TargetAgentFlags.
inline constexpr std::uint16_t kAgentUnconfigured = 0x1;
inline constexpr std::uint16_t kAgentConfigured = 0x2;  // discovery queries the target
inline constexpr std::uint16_t kAgentFailoverMerged = 0x10;
// TargetAbilityFlags bit 31, set on every target discovery lists.
inline constexpr std::uint32_t kAbilityListed = 1u << 31;

// Names equal over their eight bytes; port ids over three.
inline bool same_wwn(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kWwnSize) == 0; }
inline bool same_port_id(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kPortIdSize) == 0; }

// A failover list holds no more entries than its room, whatever its count
// says.
inline std::size_t failover_list_entries(std::uint16_t count) {
    return std::min<std::size_t>(count, FO_LIST_ENTRIES);
}

// The persistent-binding mode of the port: by port name unless the adapter's
// feature list says by port id. A failing query counts as by port name.
bool binds_by_port_name(SDMDevice& device);

// The adapter identification the failover queries take: node and port name,
// and with `model` the node property's model text.
FoAdapterKey failover_key(const SDMDevice& device, bool model);

// A log line whose last eight arguments are the bytes of `name`
// ("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x" closing the format), after
// `head`.
template <class... Head>
void log_with_wwn(int type, const char* format, const std::uint8_t* name, Head... head) {
    CoreLogMessage(type, format, head..., name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7]);
}
// The same with the eight bytes first, then `tail`.
template <class... Tail>
void log_with_wwn_first(int type, const char* format, const std::uint8_t* name, Tail... tail) {
    CoreLogMessage(type, format, name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7], tail...);
}

}  // namespace morix::inventory
