// The passes of a command-line run.
#pragma once

namespace morix::cli {

// The first pass, the options file when one is named, and the second pass
// when arguments are left: 0 or the parse status. A run without arguments,
// or with "int" alone, selects menu mode and parses nothing.
int ParseArg(int argc, char** argv);

}  // namespace morix::cli
