// The simulated host's ICMP echo responder: the targets a ping from the
// host reaches, by the address or name a test pings, and how each answers.
// State of this process, for the ICMP echo seam tests bind to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// The ping library's wait for replies.
inline constexpr double kEchoTimeoutMs = 1000.0;

struct EchoTarget {
    std::string address;                     // what the library reports as the address; the name when empty
    bool reachable = true;                   // false: every request times out
    std::vector<double> latency_ms = {1.0};  // request i's round trip, cycled (a longer one times out)
    int ttl = 64;                            // of the replies
    std::set<std::uint32_t> lost;            // sequence numbers (from 1) that get no reply
    std::size_t data_len = 56;               // payload of the replies
};

void set_echo_target(std::string_view name, EchoTarget target);
void clear_echo_targets();

// The answer to request `sequence` (from 1) to the target: none for a
// target the host does not have; a latency below 0 for no reply.
struct EchoAnswer {
    std::string address;
    double latency_ms = -1.0;
    int ttl = -1;
    std::size_t data_len = 0;
};
std::optional<EchoAnswer> echo(std::string_view name, std::uint32_t sequence);
// True when the host has the target.
bool has_echo_target(std::string_view name);

}  // namespace bksim
