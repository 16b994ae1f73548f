// Raw dumps of flash regions and data blocks: the buffer is written to the
// file and then refilled from it, so that what the caller goes on with is
// what the file holds.
#include "morix/saveflash.h"

#include "morix/logmessage.h"
#include "morix/print.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now; false when the data may not have reached it.
bool close_file(File& file) { return std::fclose(file.release()) == 0; }

}  // namespace

extern "C" {

uint32_t DumpToFile(const SDMDevice* /*device*/, uint8_t* buffer, uint32_t size, const char* path) {
    if (path == nullptr || (buffer == nullptr && size != 0)) return DUMP_FILE_NOT_WRITABLE;
    File out(std::fopen(path, "wbe"));
    if (!out) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for writing!", path);
        return DUMP_FILE_NOT_WRITABLE;
    }
    const std::size_t written = size == 0 ? 0 : std::fwrite(buffer, 1, size, out.get());
    const bool closed = close_file(out);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DumpToFile: %zu of %u bytes written to '%s'%s", written, size, path,
                   closed ? "" : " (close failed)");
    if (size != 0) std::memset(buffer, 0, size);
    File in(std::fopen(path, "r+be"));
    if (!in) {
        zefxPrint("Unable to open file '%s' for reading!\n", path);
        return DUMP_FILE_NOT_READABLE;
    }
    const std::size_t read = size == 0 ? 0 : std::fread(buffer, 1, size, in.get());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DumpToFile: %zu of %u bytes read back from '%s'", read, size, path);
    return 0;
}

}  // extern "C"
