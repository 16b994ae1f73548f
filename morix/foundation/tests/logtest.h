// Helpers of the log, lock and OS-layer tests.
#pragma once

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace logtest {

inline std::string host_path(const char* system_path) { return brenik::paths::resolve(system_path); }

// A failed read gives an empty string, so a missing log fails a text search instead of stopping
// the test.
inline std::string file_text(const char* system_path) {
    return brenik::files::read_file(host_path(system_path)).value_or("");
}

// Splits at newlines and drops them; a final newline adds no empty last line, and empty text gives
// no lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> log_lines() { return lines_of(file_text("/var/tmp/morix.log")); }

}  // namespace logtest
