// File helpers: atomic replace and safe opens of files in shared folders.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <sys/types.h>

namespace brenik::files {

// How replace_file treats the file it replaces.
struct ReplaceOptions {
    // The mode of the new file when nothing else decides it.
    mode_t mode = 0600;
    // An existing file hands its mode and owner on to its replacement.
    bool keep_existing = false;
    // Permission bits the new file never has, whatever decided its mode.
    mode_t clear_bits = 0;
    // Given attributes win over kept ones. An owner that cannot be given
    // (not root) is left, and the set-id bits are then dropped.
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<std::array<timespec, 2>> times;
    // A symbolic link at `path` is written through: the file it finally
    // names is replaced (its temporary beside it) and the link stays.
    // Otherwise the link itself is replaced by the new file.
    bool through_links = false;
    // When set and the file exists, its previous content is kept as
    // `path` + suffix (beside a link, not its target): a hard link to the
    // old file, else a copy with its mode and owner.
    std::string backup_suffix;
};

// Replaces the file at `path` by `data` so that a reader sees the old or the
// new content, never a mix: a unique temporary file beside the file
// (O_CREAT|O_EXCL|O_NOFOLLOW, 0600) is written, given its final mode, owner
// and times, flushed and renamed over the file, and the folder is flushed.
// Returns false, the file and its backup as they were and the temporary
// removed, on any failure (errno tells why).
bool replace_file(const std::string& path, std::span<const std::uint8_t> data, const ReplaceOptions& options);
bool replace_file(const std::string& path, std::string_view text, const ReplaceOptions& options);

// replace_file with `mode` as the final mode, a link at `path` replaced.
bool write_atomic(const std::string& path, std::span<const std::uint8_t> data, mode_t mode = 0600);
bool write_atomic(const std::string& path, std::string_view text, mode_t mode = 0600);

// The path of the file a configuration path names: `path` itself unless it
// is a symbolic link, else the final target of its chain of links (nullopt
// when that cannot be resolved). Readers that open with O_NOFOLLOW read a
// linked configuration file through this.
std::optional<std::string> resolved_target(const std::string& path);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
bool write_all(int fd, std::span<const std::uint8_t> data);

// Reads a whole regular file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// The state letter of a process or thread from its "/proc/.../stat" file
// (after the parenthesised command name, which may hold anything); nullopt
// when the file cannot be read or parsed.
std::optional<char> proc_state(const std::string& stat_path);

// True when `fd` is a regular file owned by the effective user.
bool is_own_regular_file(int fd);

// Closes a descriptor on scope exit.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace brenik::files
