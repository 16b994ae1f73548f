// The options file named with "-f": its tokens take the place of the
// command line's arguments.
#pragma once

namespace morix::cli {

// Limits of an options file.
inline constexpr int kLargestOptionsFile = 4094;  // bytes
inline constexpr int kLongestToken = 255;         // characters

// Reads the file named in FileName and runs the first pass over its tokens:
// the first pass's result, or 1 (not readable), 15 (a token or the file too
// long), 115 or 135 (too many tokens), with bParseErr set.
int ParseArgumentsFromFile();

}  // namespace morix::cli
