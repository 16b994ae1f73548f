/*
 * Turns an fopen-style mode into open flags, opens the file without following a link, checks the
 * descriptor and only then wraps it in a stdio stream.
 */
#include "log_file.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace morix::logfile {
namespace {

// Truncation is kept apart from the flags because O_TRUNC would empty the file inside open, before
// its owner is checked.
struct OpenMode {
    int flags;
    bool truncate;
};

// Drops each 'b' and 't' wherever it stands, so "wb+" is read as "w+".
std::optional<OpenMode> parse_mode(std::string_view mode) {
    std::string base;
    for (char c : mode) {
        if (c != 'b' && c != 't') base.push_back(c);
    }
    if (base == "r") return OpenMode{O_RDONLY, false};
    if (base == "r+") return OpenMode{O_RDWR, false};
    if (base == "w") return OpenMode{O_WRONLY | O_CREAT, true};
    if (base == "w+") return OpenMode{O_RDWR | O_CREAT, true};
    if (base == "a") return OpenMode{O_WRONLY | O_CREAT | O_APPEND, false};
    if (base == "a+") return OpenMode{O_RDWR | O_CREAT | O_APPEND, false};
    return std::nullopt;
}

}  // namespace

std::FILE* open_stream(std::string_view system_path, std::string_view mode) {
    if (system_path.empty()) return nullptr;
    const std::optional<OpenMode> parsed = parse_mode(mode);
    if (!parsed) return nullptr;
    const std::string path = brenik::paths::resolve(system_path);
    brenik::files::Fd fd(::open(path.c_str(), parsed->flags | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) return nullptr;
    // Emptied only once the file is known to be ours.
    if (parsed->truncate && ::ftruncate(fd.get(), 0) != 0) return nullptr;
    std::string stdio_mode(mode);
    // 't' is no standard stdio mode letter, so fdopen does not get to see it.
    std::erase(stdio_mode, 't');
    std::FILE* stream = ::fdopen(fd.get(), stdio_mode.c_str());
    // From here fclose closes the descriptor; keeping it in fd as well would give it two owners.
    if (stream != nullptr) fd.release();
    return stream;
}

}  // namespace morix::logfile
