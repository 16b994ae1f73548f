/* The C++ side of "morix/utils.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_UTILS_INTERNAL_H
#define MORIX_UTILS_INTERNAL_H

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "morix/utils.h"

namespace morix {

// "aa:bb:cc:dd:ee:ff:00:11": an 8-byte world-wide name as the displays and
// logs show it.
using ColonWwn = std::array<char, 24>;
inline ColonWwn colon_wwn(const uint8_t* wwn) {
    ColonWwn text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

// "aa:bb:cc": a 3-byte FC port identifier as the displays and logs show it.
using ColonPortId = std::array<char, 9>;
inline ColonPortId colon_port_id(const uint8_t* port_id) {
    ColonPortId text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x", port_id[0], port_id[1], port_id[2]);
    return text;
}

// "adapter.wwnn.AA-BB-…-HH.wwpn.AA-BB-…-HH": the start of every key the
// alias file keeps for one adapter port (its alias, its QoS states).
inline std::string port_key_prefix(const uint8_t* wwnn, const uint8_t* wwpn) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "adapter.wwnn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X.wwpn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X",
                  wwnn[0], wwnn[1], wwnn[2], wwnn[3], wwnn[4], wwnn[5], wwnn[6], wwnn[7], wwpn[0], wwpn[1], wwpn[2],
                  wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
    return text;
}

// One console line of the engine's displays: the label padded with blanks
// to 31 characters, ": ", the value.
inline std::string display_line(std::string_view label, std::string_view value) {
    constexpr std::size_t kLabelWidth = 31;
    std::string line(label);
    if (line.size() < kLabelWidth) line.resize(kLabelWidth, ' ');
    line += ": ";
    line += value;
    return line;
}

// The first blank-separated word of an option's value; empty when it has none.
inline std::string_view first_word(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    return text.substr(0, text.find_first_of(kBlanks));
}

// The CSV file a monitor's log-file word names: none for an empty word or
// "N/A" (any case); the word itself when its extension is "csv" (any case),
// else the word with ".csv" added when it has no '.', or with "csv" added
// directly when it has one.
inline std::optional<std::string> csv_log_file_name(std::string_view word) {
    const std::string name(word);
    if (name.empty() || striscmp(name.c_str(), "N/A") == 0) return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && striscmp(name.c_str() + dot + 1, "csv") == 0) return name;
    return name + (dot == std::string::npos ? ".csv" : "csv");
}

}  // namespace morix

#endif
