// File helpers: atomic replace and safe opens of files in shared folders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace brenik::files {

// Writes `data` to a temporary file in the same folder, flushes it and
// renames it over `path`. Returns false (and leaves `path` as it was) on
// failure.
bool write_atomic(const std::string& path, std::span<const std::uint8_t> data, mode_t mode = 0600);
bool write_atomic(const std::string& path, std::string_view text, mode_t mode = 0600);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
bool write_all(int fd, std::span<const std::uint8_t> data);

// Reads a whole regular file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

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
