/*
 * Supplies ways to occupy a path with something other than one's own plain file. Each case pairs a
 * label with a function that sets it up at path and returns whether that worked; only the symlink
 * cases use elsewhere, as their target.
 */
#include "brenik/testing/hostile_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brenik::testing {
namespace {

bool make_empty_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

const std::vector<HostilePath>& hostile_paths() {
    static const std::vector<HostilePath> cases = {
        {"symlink",
         [](const std::string& path, const std::string& elsewhere) {
             return make_empty_file(elsewhere) && ::symlink(elsewhere.c_str(), path.c_str()) == 0;
         }},
        {"dangling symlink",
         [](const std::string& path, const std::string& elsewhere) {
             // Creates nothing at elsewhere, so the link dangles only if the caller passes a name
             // that is free.
             return ::symlink(elsewhere.c_str(), path.c_str()) == 0;
         }},
        {"fifo", [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"directory", [](const std::string& path, const std::string&) { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"foreign file",
         [](const std::string& path, const std::string&) {
             // Giving a file to another user takes privilege, so this case returns false for an
             // ordinary user.
             return make_empty_file(path) && ::chown(path.c_str(), 4321, 4321) == 0;
         }},
    };
    return cases;
}

}  // namespace brenik::testing
