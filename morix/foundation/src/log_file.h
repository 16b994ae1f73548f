// Opens the library's log and appended files safely: they live in shared,
// world-writable folders, so a link is never followed and only a regular
// file owned by the effective user is used.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

namespace morix::logfile {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a system path (mapped through the path helper) with an fopen mode
// ("r", "r+", "w", "w+", "a", "a+"; a 'b' or 't' is ignored). New files
// are created 0600. Returns null when the path is empty, the mode unknown,
// the path a link, or the file not a regular file of the effective user.
std::FILE* open_stream(std::string_view system_path, std::string_view mode);

}  // namespace morix::logfile
