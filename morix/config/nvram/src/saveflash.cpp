// Raw dumps of flash regions and data blocks. The file is replaced whole (a
// temporary beside it, renamed over it) and then read back into a scratch
// buffer: only a complete read-back reaches the caller's buffer, so what
// the caller goes on with is what the file holds, or nothing changed.
#include "morix/saveflash.h"
#include "morix_boundary.h"

#include "morix/logmessage.h"
#include "morix/print.h"

#include "brenik/files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>
#include <sys/stat.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Something other than a regular file (a folder, a device, a link) is
// never replaced by a dump.
bool occupied_by_other_than_file(const char* path) {
    struct stat existing {};
    return ::lstat(path, &existing) == 0 && !S_ISREG(existing.st_mode);
}

}  // namespace

extern "C" {

uint32_t DumpToFile(const SDMDevice* /*device*/, uint8_t* buffer, uint32_t size, const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (path == nullptr || (buffer == nullptr && size != 0)) return DUMP_FILE_NOT_WRITABLE;
        if (occupied_by_other_than_file(path)) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for writing!", path);
            return DUMP_FILE_NOT_WRITABLE;
        }
        const std::span<const std::uint8_t> data(buffer, size);
        // A file that exists (a private dump file made for this) keeps its mode
        // and owner; a new one is 0644.
        if (!brenik::files::replace_file(path, data,
                                         brenik::files::ReplaceOptions{.mode = 0644, .keep_existing = true})) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for writing!", path);
            return DUMP_FILE_NOT_WRITABLE;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DumpToFile: %u of %u bytes written to '%s'", size, size, path);
        File in(std::fopen(path, "rbe"));
        if (!in) {
            zefxPrint("Unable to open file '%s' for reading!\n", path);
            return DUMP_FILE_NOT_READABLE;
        }
        std::vector<std::uint8_t> scratch(size);
        const std::size_t read = size == 0 ? 0 : std::fread(scratch.data(), 1, size, in.get());
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DumpToFile: %zu of %u bytes read back from '%s'", read, size, path);
        if (read != size) {
            zefxPrint("Unable to read file '%s' back!\n", path);
            return DUMP_FILE_NOT_READABLE;
        }
        if (size != 0) std::memcpy(buffer, scratch.data(), size);
        return 0;
    });
}

}  // extern "C"
