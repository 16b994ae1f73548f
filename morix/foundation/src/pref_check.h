// The one check every preference write passes, for the agent preference
// file and the tool's preference files alike.
#pragma once

#include "morix/prefs.h"
#include "morix/tuvoprefs.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace morix::prefs {

// Tokens of `line` cut at any of `delimiters`; empty tokens are skipped, as
// runs of delimiters separate just two tokens.
inline std::vector<std::string_view> split(std::string_view line, std::string_view delimiters) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(delimiters, pos);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(delimiters, start);
        if (end == std::string_view::npos) end = line.size();
        tokens.push_back(line.substr(start, end - start));
        pos = end;
    }
    return tokens;
}

inline bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A CR, LF or other control character would split or corrupt the file's
// lines; a key has its limit; "key=value\n" must fit one line.
inline bool is_acceptable_entry(std::string_view key, std::string_view value) {
    if (has_control_character(key) || has_control_character(value)) return false;
    if (key.size() > TUVO_KEY_MAX) return false;
    return key.size() + 1 + value.size() + 1 <= PREF_MAX_LINE;
}

}  // namespace morix::prefs
