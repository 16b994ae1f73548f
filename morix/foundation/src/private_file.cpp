// Scratch files of the dump routines' callers.
#include "private_file.h"

#include "morix/logmessage.h"

#include "brenik/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace morix {

PrivateFile::PrivateFile(const char* name_template, int suffix_length, const char* who) {
    const std::string name = brenik::paths::resolve(name_template);
    // mkostemps replaces the X characters in place and needs a terminated, writable string, hence
    // the copy.
    std::vector<char> writable(name.begin(), name.end());
    writable.push_back('\0');
    const int fd = ::mkostemps(writable.data(), suffix_length, O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to create a dump file in %s!", who, name.c_str());
        return;
    }
    ::close(fd);
    // Set only after the file exists, so the destructor never unlinks a name this object failed to
    // create.
    path_ = writable.data();
}

PrivateFile::~PrivateFile() {
    if (path_) ::unlink(path_->c_str());
}

}  // namespace morix
