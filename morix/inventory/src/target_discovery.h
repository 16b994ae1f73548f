// What target discovery, the failover merges and the secure-port match share
// beyond the C API: the target marks discovery sets and log lines that name a
// WWN. The name comparisons, the binding-mode question and the failover key,
// which lookups outside the inventory use too, are in morix/targetmatch.h.
#pragma once

#include "morix/corelog.h"
#include "morix/sdmdevice.h"
#include "targetmatch.h"

#include <cstdint>

namespace morix::inventory {

// TargetAgentFlags.
inline constexpr std::uint16_t kAgentUnconfigured = 0x1;
inline constexpr std::uint16_t kAgentConfigured = 0x2;  // discovery queries the target
inline constexpr std::uint16_t kAgentFailoverMerged = 0x10;
// TargetAbilityFlags bit 31, set on every target discovery lists.
inline constexpr std::uint32_t kAbilityListed = 1u << 31;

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
