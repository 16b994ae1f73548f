/*
 * Opens, creates and removes files in a folder that only the effective user can enter. The
 * functions taking a name go through path_of, which checks the name and then the folder again on
 * each call; those ending in _at take a finished path. Whether an existing file may be used or
 * removed is decided on its open descriptor, and no state is kept between calls.
 */
#include "state_folder.h"

#include "brenik/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::state {
namespace {

// lstat makes a symbolic link fail the directory test, even when it leads to a good folder. Mode
// 0700 passes; 0750 leaves 050 under the mask and is refused.
bool private_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Opens what stands at `path` without following a link or waiting on a
// FIFO; the descriptor is blocking again afterwards.
brenik::files::Fd open_existing(const std::string& path, int flags) {
    brenik::files::Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid()) (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::optional<std::string> folder() {
    const std::string path = brenik::paths::resolve(kStateFolder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && !brenik::paths::make_dirs(path, true)) return std::nullopt;
    if (!private_folder(path)) return std::nullopt;
    return path;
}

std::optional<std::string> path_of(std::string_view name) {
    if (!plain_name(name)) return std::nullopt;
    auto dir = folder();
    if (!dir) return std::nullopt;
    return *dir + "/" + std::string(name);
}

brenik::files::Fd create_file(std::string_view name) {
    const auto path = path_of(name);
    if (!path) return {};
    return create_file_at(*path);
}

brenik::files::Fd create_file_at(const std::string& path) {
    // An unlink that fails needs no handling: O_EXCL below refuses a name that is still taken,
    // which is also how a link, a folder or another user's file is turned away.
    if (const brenik::files::Fd earlier = open_existing(path, O_RDONLY);
        earlier.valid() && brenik::files::is_own_regular_file(earlier.get()))
        (void)::unlink(path.c_str());
    return brenik::files::Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

brenik::files::Fd open_own_file_at(const std::string& path) {
    brenik::files::Fd fd = open_existing(path, O_RDONLY);
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) return {};
    return fd;
}

bool clear_name_at(const std::string& path) {
    struct stat st {};
    // A missing name is already clear; another lstat error, such as a denied search, counts as not
    // cleared.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return remove_own_file_at(path);
}

std::optional<std::string> working_folder() {
    const std::string path = brenik::paths::resolve(kWorkingFolder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return std::nullopt;
    return path;
}

brenik::files::Fd open_own_file(std::string_view name, bool truncate) {
    const auto path = path_of(name);
    if (!path) return {};
    brenik::files::Fd fd = open_existing(*path, O_RDWR);
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) return {};
    // Emptied here rather than with O_TRUNC, which would wipe the file before its type and owner
    // are known.
    if (truncate && ::ftruncate(fd.get(), 0) != 0) return {};
    return fd;
}

brenik::files::Fd open_or_create(std::string_view name) {
    brenik::files::Fd fd = open_own_file(name, true);
    if (fd.valid()) return fd;
    const auto path = path_of(name);
    struct stat st {};
    // open_own_file also fails for a file it refuses, so only ENOENT leads to creation; the errno
    // read here is lstat's.
    if (!path || ::lstat(path->c_str(), &st) == 0 || errno != ENOENT) return {};
    return brenik::files::Fd(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

int save_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    brenik::files::Fd fd = create_file(name);
    if (!fd.valid()) return 1;
    const bool written = bytes.empty() || brenik::files::write_all(fd.get(), bytes);
    // close can report a write error that write_all did not see, so its result counts too; release
    // keeps fd from closing the descriptor a second time.
    const bool closed = ::close(fd.release()) == 0;
    if (written && closed) return 0;
    (void)remove_own_file(name);
    return 1;
}

bool remove_own_file(std::string_view name) {
    const auto path = path_of(name);
    return path && remove_own_file_at(*path);
}

bool remove_own_file_at(const std::string& path) {
    const brenik::files::Fd fd = open_own_file_at(path);
    return fd.valid() && ::unlink(path.c_str()) == 0;
}

}  // namespace provider::state
