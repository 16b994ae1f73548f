// The loopback pass's transmit frame: its layout by pattern kind and echo
// framing, and the options word the driver gets with it. Nothing here reads
// a global, so any parameters record can be tried on it.
#pragma once

#include "morix/diagnostics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morix::diag {

using PatternBytes = std::array<std::uint8_t, 8>;

// The smallest data size a pass runs with, and the largest of the
// maximum-I/O loopback.
inline constexpr std::int32_t kMinimumLoopbackSize = 8;
inline constexpr std::int32_t kMaximumIoLoopbackSize = 65536;
// The maximum-I/O loopback type, which goes through SDDiagIO without an
// options word.
inline constexpr std::uint32_t kMaximumIoLoopback = 5;

// Where a pass's pattern comes from besides the parameters record.
struct PatternSources {
    // g_bGenerateRandom: the random kind draws a new pattern for the pass.
    bool generate_random = false;
    // Draws that pattern (GenerateRandomPattern's low bytes in a pass).
    PatternBytes (*draw)() = nullptr;
    // CustomizedDataPattern, for the custom kind.
    PatternBytes custom{};
};

// The frame a pass sends.
struct FramePlan {
    std::size_t length = 0;
    std::uint16_t options = 0;  // not sent by the maximum-I/O type
    bool echo = false;          // echo framing (external loopback point-to-point)
    bool maximum_io = false;
    // The pass used a drawn or custom pattern: it goes into the result too.
    bool pattern_to_result = false;
    // The result's message when the frame cannot be allocated.
    const char* allocation_failure = nullptr;
};

// Settles `params` for a pass (data size at least 8, at most 65536 for the
// maximum-I/O type, 1512 for CRPAT without echo framing; the pattern bytes
// drawn or taken from the custom pattern) and plans its frame.
FramePlan plan_loopback_frame(DiagTestParams& params, const PatternSources& sources);

// Lays the planned frame out in `frame` (plan.length bytes) from the
// settled record.
void write_loopback_frame(const FramePlan& plan, const DiagTestParams& params, std::span<std::uint8_t> frame);

// Both at once, on a copy of the record.
struct LoopbackFrame {
    DiagTestParams params;  // as the pass leaves the caller's record
    FramePlan plan;
    std::vector<std::uint8_t> bytes;
};
LoopbackFrame build_loopback_frame(const DiagTestParams& params, const PatternSources& sources);

}  // namespace morix::diag
