// The shared image-file reader: measure, open, allocate, read.
#include "imagefile.h"

#include "morix/bitutils.h"

#include <algorithm>
#include <new>

namespace morix::flash {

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

}  // namespace morix::flash
