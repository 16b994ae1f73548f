// The FC tool's program around the library's command line: its paths, its
// console, its dispatcher and its exit status.
#pragma once

#include "commands.h"

#include <span>

namespace trelwin {

// Runs one command line with these commands and returns the exit status:
// the paths under the tool's installation folder, the console text on
// standard output (or in the file "-o" names), the run, its status.
int run(int argc, char** argv, std::span<const CommandRow> commands);

// The dispatcher the run calls: after a parse error the parse result (135
// when it is 0); else the result of the parsed command's row, the refusal of
// a command no row serves, or 0 when only global switches were given.
int process_command();

}  // namespace trelwin
