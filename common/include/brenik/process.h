// Runs a host command from an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace brenik::process {

// Runs argv[0] (an absolute path, or a name looked up in PATH) with the
// argument vector and waits. Returns the exit status, 128 + the signal when
// killed, or -1 when the command cannot be started (not executable, not
// found, empty vector). With `discard_output` its standard output and error
// go to /dev/null.
int run(const std::vector<std::string>& argv, bool discard_output);

}  // namespace brenik::process
