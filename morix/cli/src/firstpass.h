// The first pass over a command line (or over the tokens of an options
// file): it acts on the global switches wherever they stand, empties them
// in place, and copies every other argument into the argument list.
#pragma once

namespace morix::cli {

// argv[0] is never examined (the program name, or an empty slot); `fromFile`
// is true for the options file's tokens, where "-f" is refused. Returns 0 or
// the status of the last refusal.
int FirstPassParseArg(int argc, char** argv, bool fromFile);

}  // namespace morix::cli
