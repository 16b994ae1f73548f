/*
 * Replaces files by filling a temporary beside the target and renaming it into place, and holds
 * the read, write and descriptor helpers this rests on. Both write_atomic forms and the text form
 * of replace_file end in the span form, which sets the order: resolve the link, stat the old file,
 * fill and flush the temporary, keep the backup, rename, flush the folder. Temporary owns its name
 * on disk until rename_to succeeds, so an early return cleans up by itself.
 */
#include "brenik/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace brenik::files {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) {
    // The old descriptor is closed before the new one is stored, so `fd` must not be the one
    // already held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // a full device reports nothing; say why the write stopped
            return false;
        }
        // A short write only moves the start: if 4 of 10 bytes went out, the next round writes the
        // remaining 6.
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// "a.conf" gives ".", "/a.conf" gives "/" and "/etc/a.conf" gives "/etc".
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name stays in the folder of `path` because rename cannot cross file systems. A clash is
// still possible, so callers retry on EEXIST.
std::string unique_name_beside(const std::string& path, std::random_device& seed) {
    return folder_of(path) + "/.tmp." + std::to_string(::getpid()) + "." + std::to_string(seed());
}

// A file under a unique name beside its final place; removed unless it was
// renamed into that place.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    // The source is left with an empty name, so its destructor does not unlink the file that now
    // belongs to the new object.
    Temporary(Temporary&& other) noexcept : name_(std::exchange(other.name_, {})), fd(std::move(other.fd)) {}
    ~Temporary() {
        fd.reset();
        if (!name_.empty()) ::unlink(name_.c_str());
    }

    // A new empty file, 0600, never through a link.
    static std::optional<Temporary> create_beside(const std::string& path) {
        std::random_device seed;
        for (int attempt = 0; attempt < 16; ++attempt) {
            Temporary t;
            t.name_ = unique_name_beside(path, seed);
            t.fd.reset(::open(t.name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (t.fd.valid()) return t;
            // The name was not created here and may be another's file, so it is forgotten before
            // the destructor could unlink it. That leaves the destructor nothing to do, and errno
            // keeps the reason of the open.
            t.name_.clear();
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

    // A second name for the existing file `existing`, beside `path`.
    static std::optional<Temporary> link_beside(const std::string& existing, const std::string& path) {
        std::random_device seed;
        for (int attempt = 0; attempt < 16; ++attempt) {
            Temporary t;
            t.name_ = unique_name_beside(path, seed);
            if (::link(existing.c_str(), t.name_.c_str()) == 0) return t;
            t.name_.clear();
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

    // The name is forgotten only after a successful rename; after a failed one the destructor
    // still removes the file. A Temporary from link_beside has no descriptor, and closing is then
    // a no-op.
    bool rename_to(const std::string& path) {
        fd.reset();
        if (::rename(name_.c_str(), path.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    std::string name_;

public:
    Fd fd;
};

// Flushes the folder's entry of a renamed file. A folder that cannot be
// flushed (a file system without it) does not undo the replacement.
void sync_folder(const std::string& path) {
    Fd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

struct Attributes {
    mode_t mode;
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<std::array<timespec, 2>> times;
};

// Kept mode and owner come from `existing`, but a given owner wins, and clear_bits is applied
// last. An old mode of 04775 with clear_bits 06022 ends as 0755. The 07777 mask strips the file
// type from st_mode.
Attributes final_attributes(const ReplaceOptions& options, const std::optional<struct stat>& existing) {
    Attributes a{options.mode & 07777, options.owner, options.times};
    if (options.keep_existing && existing) {
        a.mode = existing->st_mode & 07777;
        if (!a.owner) a.owner = std::pair(existing->st_uid, existing->st_gid);
    }
    a.mode &= ~options.clear_bits;
    return a;
}

bool apply_attributes(int fd, Attributes a) {
    // The owner is set before the mode, since a change of owner can clear set-id bits and a
    // refused one alters the mode to set. A refusal is not a failure of the function.
    if (a.owner && ::fchown(fd, a.owner->first, a.owner->second) != 0) {
        // As "cp -p" does for a user that may not give the owner; a file of
        // another owner must not carry its set-id bits.
        a.mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (::fchmod(fd, a.mode) != 0) return false;
    return !a.times || ::futimens(fd, a.times->data()) == 0;
}

// A copy of the file to keep under a backup name: a second link to it, or
// where that is not possible a copy with its mode and owner.
std::optional<Temporary> backup_of(const std::string& file, const struct stat& st, const std::string& backup) {
    // The link shares the old file's inode, so content, mode, owner and times stay as they are,
    // and the later rename over `file` only takes away the other name.
    if (auto linked = Temporary::link_beside(file, backup)) return linked;
    const std::optional<std::string> old = read_file(file);
    if (!old) return std::nullopt;
    auto copy = Temporary::create_beside(backup);
    if (!copy) return std::nullopt;
    const Attributes a{st.st_mode & 07777, std::pair(st.st_uid, st.st_gid), std::nullopt};
    if (!write_all(copy->fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(old->data()), old->size())) ||
        !apply_attributes(copy->fd.get(), a) || ::fsync(copy->fd.get()) != 0)
        return std::nullopt;
    return copy;
}

// Follows links, and leaves errno from stat so that the caller can tell a missing file from one it
// cannot examine.
std::optional<struct stat> stat_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st;
    return std::nullopt;
}

}  // namespace

bool replace_file(const std::string& path, std::span<const std::uint8_t> data, const ReplaceOptions& options) {
    std::string file = path;
    if (options.through_links) {
        const std::optional<std::string> target = resolved_target(path);
        if (!target) return false;
        file = *target;
    }
    const std::optional<struct stat> existing = stat_of(file);
    // Only ENOENT means a new file. Going on after another error would silently lose the old mode
    // and the backup.
    if (!existing && errno != ENOENT) return false;
    // Renaming over a device or another special file would put a plain file in its place.
    if (existing && options.through_links && !S_ISREG(existing->st_mode)) {
        errno = EINVAL;
        return false;
    }
    auto fresh = Temporary::create_beside(file);
    if (!fresh) return false;
    // Content and attributes are flushed before the rename; otherwise a crash could leave the
    // final name on an incomplete file.
    if (!write_all(fresh->fd.get(), data) || !apply_attributes(fresh->fd.get(), final_attributes(options, existing)) ||
        ::fsync(fresh->fd.get()) != 0)
        return false;
    // This has to come before the rename below, while `file` still names the old content.
    if (!options.backup_suffix.empty() && existing) {
        const std::string backup = path + options.backup_suffix;
        std::optional<Temporary> kept = backup_of(file, *existing, backup);
        if (!kept || !kept->rename_to(backup)) return false;
        sync_folder(backup);
    }
    if (!fresh->rename_to(file)) return false;
    sync_folder(file);
    return true;
}

bool replace_file(const std::string& path, std::string_view text, const ReplaceOptions& options) {
    return replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

bool write_atomic(const std::string& path, std::span<const std::uint8_t> data, mode_t mode) {
    return replace_file(path, data, ReplaceOptions{.mode = mode});
}

bool write_atomic(const std::string& path, std::string_view text, mode_t mode) {
    return replace_file(path, text, ReplaceOptions{.mode = mode});
}

std::optional<std::string> resolved_target(const std::string& path) {
    struct stat st {};
    // A path that does not exist yet is returned as it is, so that a new file can be created
    // there.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    // A dangling link fails here, so replace_file with through_links refuses it, while without
    // that option the link is simply replaced.
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

std::optional<std::string> read_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read. A
    // directory can be opened read-only and is refused here.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        // Reads to the end instead of relying on st_size, which is 0 for files under /proc such as
        // the one proc_state reads.
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<char> proc_state(const std::string& stat_path) {
    const auto stat = read_file(stat_path);
    if (!stat) return std::nullopt;
    // The last parenthesis ends the name even when the name holds one: in "42 (a) b) S 1" it is at
    // index 8, and the state "S" two further on, at 10.
    const std::size_t name_end = stat->rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat->size()) return std::nullopt;
    return (*stat)[name_end + 2];
}

bool is_own_regular_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace brenik::files
