// The one retry rule of the flash region primitives: an adapter whose chip
// or management processor resets answers "busy" (0x20000067) or the
// library's general failure (0x20000075) for a while; such an answer is
// waited out and the call made again, a bounded number of times. Every
// other answer ends the asking at once.
#pragma once

#include "bksdm/sd_types.h"

#include <cstdint>
#include <functional>

namespace morix::flash {

struct RetryPolicy {
    int attempts;                 // calls in all, the first included
    std::uint32_t pause_seconds;  // OSSSleep after each resetting answer, the last one too
};

// Reads wait 1 second, writes 10 seconds; both try 30 times.
inline constexpr RetryPolicy kRegionReadRetry{30, 1};
inline constexpr RetryPolicy kRegionWriteRetry{30, 10};

// True for the two answers of an adapter that is resetting.
bool adapter_resetting(SDStatusCode status);

// Calls `attempt` (with the attempt's number, from 1) until it answers
// anything but a resetting status, at most `policy.attempts` times. Before
// each pause `on_wait` is told the answer and the attempt's number (the
// caller's log line). Returns the last answer.
SDStatusCode retry_while_resetting(RetryPolicy policy, const std::function<SDStatusCode(int attempt)>& attempt,
                                   const std::function<void(SDStatusCode status, int attempt)>& on_wait);

}  // namespace morix::flash
