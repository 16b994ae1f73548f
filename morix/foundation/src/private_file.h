// A scratch file only this process's user can read: a new, empty file of a
// unique name in a folder under BRENIK_ROOT, removed when the object goes.
// The library's dump routines write through a file name; this gives them one
// that no other user can plant or follow.
#pragma once

#include <optional>
#include <string>

namespace morix {

class PrivateFile {
public:
    // `name_template` is a host path ending in "XXXXXX" and then
    // `suffix_length` characters (".bin": 4); `who` names the caller in the
    // log line of a file that could not be made.
    PrivateFile(const char* name_template, int suffix_length, const char* who);
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    // The file's path; none when it could not be made.
    const std::optional<std::string>& path() const { return path_; }

private:
    std::optional<std::string> path_;
};

}  // namespace morix
