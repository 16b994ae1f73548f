// Version parts as the comparisons and displays write them: the first part
// plain, every further part with two digits ("%d.%02d", "%d.%02d.%02d", ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace morix::flash {

// Room for four parts of up to three digits each, and the terminator.
inline constexpr std::size_t kVersionTextSize = 16;
using VersionText = std::array<char, kVersionTextSize>;

inline VersionText version_text(std::span<const std::uint8_t> parts) {
    VersionText text{};
    std::size_t used = 0;
    for (std::size_t i = 0; i < parts.size() && used < text.size(); ++i) {
        const int n = i == 0 ? std::snprintf(text.data(), text.size(), "%d", parts[i])
                             : std::snprintf(text.data() + used, text.size() - used, ".%02d", parts[i]);
        if (n < 0) break;
        used += static_cast<std::size_t>(n);
    }
    return text;
}

}  // namespace morix::flash
