// The argument list of a command line: copies of the arguments that are not
// global switches, in command-line order, for the second pass. Entry 0 is
// the command word; entries at or past argumentCount are null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morix::cli {

inline constexpr std::size_t kArgumentSlots = 256;
// The list holds at most this many arguments; one more is refused.
inline constexpr std::size_t kMaxArguments = kArgumentSlots - 1;

extern char* argumentList[kArgumentSlots];
extern uint16_t argumentCount;

enum class Append { added, full, no_memory };
// Appends a copy of `text` (allocated with CoreZMalloc).
Append append_argument(std::string_view text);

// Frees the copies and empties the list.
void CleanUpArgumentList();

}  // namespace morix::cli
