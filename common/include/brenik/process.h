// Runs a host command from an argument vector, never through a shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brenik::process {

// Runs argv[0] (an absolute path, or a name looked up in PATH) with the
// argument vector and waits. Returns the exit status, 128 + the signal when
// killed, or -1 when the command cannot be started (not executable, not
// found, empty vector). With `discard_output` its standard output and error
// go to /dev/null.
int run(const std::vector<std::string>& argv, bool discard_output);

// As run, with the command's standard output collected into `output` (its
// first `limit` bytes; the rest is read and dropped, so the command never
// blocks on a full pipe). Standard error is inherited.
int run_captured(const std::vector<std::string>& argv, std::string& output, std::size_t limit);

}  // namespace brenik::process
