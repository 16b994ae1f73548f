// The ICMP echo responder of the simulated host: its targets and their
// answers, kept for this process.
#include "bksim/echo.h"

#include <map>
#include <mutex>

namespace bksim {
namespace {

// Keeps scripted echo targets in one map for the process and works out from them how each echo is
// answered. Every function holds the mutex for its whole run, so targets can change while other
// threads send echoes.
std::mutex g_echo_mutex;
std::map<std::string, EchoTarget, std::less<>> g_targets;

}  // namespace

void set_echo_target(std::string_view name, EchoTarget target) {
    std::lock_guard lock(g_echo_mutex);
    g_targets[std::string(name)] = std::move(target);
}

void clear_echo_targets() {
    std::lock_guard lock(g_echo_mutex);
    g_targets.clear();
}

bool has_echo_target(std::string_view name) {
    std::lock_guard lock(g_echo_mutex);
    return g_targets.contains(name);
}

// No value means the name is unknown; an answer returned before the latency is set stands for an
// echo without a reply.
std::optional<EchoAnswer> echo(std::string_view name, std::uint32_t sequence) {
    std::lock_guard lock(g_echo_mutex);
    const auto found = g_targets.find(name);
    if (found == g_targets.end()) return std::nullopt;
    const EchoTarget& t = found->second;
    EchoAnswer answer{t.address.empty() ? std::string(name) : t.address};
    if (!t.reachable || t.lost.contains(sequence) || t.latency_ms.empty()) return answer;
    // Sequences count from 1 and cycle through the list: with three latencies, sequence 4 gives
    // index 3 % 3 = 0, the first again.
    const double latency = t.latency_ms[(sequence - 1) % t.latency_ms.size()];
    if (latency <= 0.0 || latency > kEchoTimeoutMs) return answer;
    answer.latency_ms = latency;
    answer.ttl = t.ttl;
    answer.data_len = t.data_len;
    return answer;
}

}  // namespace bksim
