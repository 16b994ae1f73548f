// Image files read into memory for the updaters and version readers: one
// reader, whose steps each caller maps to its own statuses and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morix::flash {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class FileStep {
    Measured,  // getFileSize failed: `measure_status` is its status
    Opened,    // the file would not open
    NoMemory,  // no buffer for its bytes
    Read,      // read: `bytes` whole, or a short read when !ok()
};

struct FileBytes {
    FileStep step = FileStep::Measured;
    int measure_status = 0;
    bool complete = false;
    std::vector<std::uint8_t> bytes;  // zero-filled before the read

    bool ok() const { return step == FileStep::Read && complete; }
};

// The first `limit` bytes of the file (all of it by default), measured
// first, so that a file that shrank since is a short read, not a whole one.
FileBytes read_file_start(const char* path, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Statuses of an updater's whole-image read.
inline constexpr std::uint32_t kImageCannotOpen = 1;
inline constexpr std::uint32_t kImageCorrupted = 33;  // not measurable, or read short

// An updater's image file whole: status 0 with its bytes, or one of the
// statuses above.
struct WholeImage {
    std::uint32_t status = 0;
    std::vector<std::uint8_t> bytes;
};
WholeImage read_update_image(const char* path);

// The image inside a file's bytes: behind a PLDM package header when one
// leads them, else the whole file. The package checks read a fixed number
// of bytes, so a shorter file is looked at through a zero-filled copy of
// its start.
struct PackagedImage {
    bool packaged = false;                // a package header leads the file
    std::size_t header = 0;               // its length
    bool fits = true;                     // false when it claims more bytes than the file has
    std::span<const std::uint8_t> image;  // empty when it does not fit
};
PackagedImage unwrap_pldm_image(std::span<const std::uint8_t> file);

// The message of a failed image read.
std::string image_read_text(std::uint32_t status, const char* path);

}  // namespace morix::flash
