// The shared image-file reader: measure, open, allocate, read.
#include "imagefile.h"

#include "morix/bitutils.h"
#include "morix/preserve.h"

#include "field_text.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace morix::flash {

// Turns an update file into bytes and then into an image. The reader stops at the first step that
// fails and leaves `step` naming it, starting from the default Measured. read_update_image maps
// that step to a status for image_read_text to word, and unwrap_pldm_image narrows the bytes to
// what follows a package header.
FileBytes read_file_start(const char* path, std::size_t limit) {
    FileBytes out;
    std::uint32_t size = 0;
    if (const int measured = getFileSize(path, &size); measured != 0) {
        out.measure_status = measured;
        return out;
    }
    const File file(std::fopen(path, "rb"));
    if (!file) {
        out.step = FileStep::Opened;
        return out;
    }
    // Completeness is judged against this capped count: a 10-byte limit on a 100-byte file is
    // complete once 10 bytes arrive.
    const std::size_t wanted = std::min<std::size_t>(size, limit);
    try {
        out.bytes.assign(wanted, 0);
    } catch (const std::bad_alloc&) {
        out.step = FileStep::NoMemory;
        return out;
    }
    out.step = FileStep::Read;
    out.complete = std::fread(out.bytes.data(), 1, wanted, file.get()) == wanted;
    return out;
}

WholeImage read_update_image(const char* path) {
    WholeImage out;
    FileBytes file = read_file_start(path);
    switch (file.step) {
    case FileStep::Measured:
        out.status = file.measure_status == static_cast<int>(kImageCannotOpen) ? kImageCannotOpen : kImageCorrupted;
        return out;
    case FileStep::Opened: out.status = kImageCannotOpen; return out;
    case FileStep::NoMemory: out.status = MORIX_TOOL_OUT_OF_MEMORY; return out;
    case FileStep::Read: break;
    }
    // A short read still hands over its buffer, zeros in the unread tail, so callers must check
    // the status before using the bytes.
    if (!file.ok()) out.status = kImageCorrupted;
    out.bytes = std::move(file.bytes);
    return out;
}

PackagedImage unwrap_pldm_image(std::span<const std::uint8_t> file) {
    std::array<std::uint8_t, CORE_PLDM_HEADER_READ_SIZE> head{};
    std::copy_n(file.begin(), std::min(file.size(), head.size()), head.begin());
    PackagedImage out;
    out.image = file;
    if (CoreIsPLDMFwImage(head.data()) == 0) return out;
    out.packaged = true;
    out.header = CoreGetPLDMFwImageHeaderSize(head.data());
    // A header as long as the file still fits: 64 bytes in a 64-byte file gives fits true and an
    // empty image, so callers need to test for emptiness too.
    out.fits = out.header <= file.size();
    out.image = out.fits ? file.subspan(out.header) : std::span<const std::uint8_t>{};
    return out;
}

std::string image_read_text(std::uint32_t status, const char* path) {
    switch (status) {
    case kImageCannotOpen: return inventory::format_message("Unable to open boot/multi-boot image file (%s)!", path);
    case kImageCorrupted: return inventory::format_message("Selected file (%s) appears to be corrupted!", path);
    default: return "Unable to allocate memory for read buffer!";
    }
}

}  // namespace morix::flash
