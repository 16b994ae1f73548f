// What the monitors' option tables share: the number of a value text the
// command line gives, and the refusal written into the caller's message
// buffer.
#pragma once

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace morix::monitoring {

// Every caller's message buffer holds this much, whatever text it held
// before (the command line's status text).
inline constexpr std::size_t kOptionMessageSize = 256;

inline void put_refusal(char* message, const char* text) { std::snprintf(message, kOptionMessageSize, "%s", text); }

// The number of a value text of decimal digits only (an empty text is 0);
// none for any other character, or for a number beyond 32 bits, which no
// option accepts and which must not wrap into one it does.
inline std::optional<std::uint32_t> digits_value(std::string_view text) {
    if (text.empty()) return 0u;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // from_chars takes no sign for an unsigned number, so digits are all
    // that is left.
    return value;
}

// The leading decimal number of a stored value text, within int; 0 when it
// has none.
inline int leading_number(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace morix::monitoring
