// Core utilities: allocation, whole-file copy and read, firmware dumps, the
// ELS echo, LUN sizes, text replacement, hex dumps and the properties merge.
#include "coreutil_internal.h"

#include "morix/corelog.h"
#include "morix/morix_status.h"
#include "ct_internal.h"
#include "ct_transport.h"
#include "bksdm/sd_ct.h"
#include "seams.h"
#include "morix_boundary.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Gives the core its C-callable helpers for memory, files, text and hex output, and sends dump,
// echo and CT requests through the adapter library. Callers name files by system path, and
// host_path maps that to the path really opened; names of dump files travel the other way. File
// copies share open_copy_source and finish_copy, whether the target is a named file or a fresh
// temporary one. Functions that build strings or vectors run their body under at_c_boundary with
// an outcome type chosen for their return type. Of the two trace route functions, one fetches the
// raw response and the other turns it into a list.
constexpr std::size_t kCopyChunk = 1024;
constexpr std::uint8_t kElsEchoCommand = 0x10;
constexpr const char* kSwanctlPath = "/usr/sbin/swanctl";
constexpr const char* kDumpCopyPrefix = "/tmp/dumpFile";
constexpr const char* kInstalledProperties = "/etc/agent.properties";
constexpr const char* kPreviousProperties = "/etc/agent.properties.orig";
constexpr const char* kTemporaryProperties = "/etc/agent.properties.temp";

struct FileCloser {
    // unique_ptr calls this for a non-null stream only, so a File made from a failed fopen needs
    // no special care.
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Takes a system path. A path that is already the real one must not come through here again, which
// is why copy_dump opens its source as given.
std::string host_path(const char* system_path) { return brenik::paths::resolve(system_path); }

File open_file(const char* system_path, const char* mode) {
    return File(std::fopen(host_path(system_path).c_str(), mode));
}

// The size the file system gives, or nullopt.
std::optional<off_t> file_size(FILE* file) {
    struct stat st {};
    // Asks the open stream rather than the path, so the size belongs to the file being read even
    // if the name is replaced meanwhile.
    if (::fstat(::fileno(file), &st) != 0) return std::nullopt;
    return st.st_size;
}

// Copies `source` into `fd` in chunks; returns the bytes written or -1 after
// a read or write error.
long long copy_into(FILE* source, int fd, const char* source_name) {
    std::uint8_t chunk[kCopyChunk];
    long long total = 0;
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, source);
        // Zero stands for the end of the file as well as for an error; ferror after the loop tells
        // the two apart.
        if (n == 0) break;
        if (!brenik::files::write_all(fd, {chunk, n})) return -1;
        total += static_cast<long long>(n);
    }
    if (std::ferror(source) != 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: Failed to read the %s file!", source_name);
        return -1;
    }
    return total;
}

// Opens the source for a copy and checks its size.
File open_copy_source(const std::string& host_source, off_t& size) {
    const char* source = host_source.c_str();
    File in(std::fopen(source, "rb"));
    if (!in) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: Could not open file %s  !", source);
        return nullptr;
    }
    const std::optional<off_t> found = file_size(in.get());
    // A size that cannot be read is refused like one that is too large and is logged as length -1.
    // A file of exactly CORE_MAX_FILE_SIZE bytes still passes.
    if (!found || *found > CORE_MAX_FILE_SIZE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: read file %s length %lld too long!", source,
                       static_cast<long long>(found.value_or(-1)));
        return nullptr;
    }
    // The caller hands this size on to finish_copy, which holds the copied total against it.
    size = *found;
    return in;
}

// Copies `in` (of `size` bytes) into `fd`; 0 when every byte arrived.
int finish_copy(FILE* in, int fd, const char* source, off_t size) {
    const long long total = copy_into(in, fd, source);
    // The result of close counts towards success, because some file systems report a failed write
    // only then.
    const bool closed = ::close(fd) == 0;
    if (total < 0) return -1;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: totalBytes %lld bytes", total);
    // The comparison catches a source that shrank or grew after its size was taken.
    return closed && total == static_cast<long long>(size) ? 0 : -1;
}

// The dump file's extension: "." and letters or digits only, else none.
std::string dump_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    const std::string_view ext = name.substr(dot);
    if (ext.find('/') != std::string_view::npos) return {};
    // The characters are taken as unsigned because isalnum is undefined for negative values other
    // than EOF.
    for (unsigned char c : ext.substr(1)) {
        if (std::isalnum(c) == 0) return {};
    }
    return std::string(ext);
}

// The system path of a file the host names by the path it really has.
std::string system_path_of(const std::string& host) {
    const std::string root = brenik::paths::root();
    // With the root "/srv/r", "/srv/r/tmp/d" becomes "/tmp/d". The added slash keeps "/srv/r2/d"
    // from matching. With an empty root, or a path outside the root, the name comes back
    // unchanged.
    if (!root.empty() && host.starts_with(root + "/")) return host.substr(root.size());
    return host;
}

// Copies the library's dump file to a new private file "/tmp/dumpFile…"; the
// system path of the copy, or nullopt. The library names its dump by the
// path it really has, so the name is opened as given.
std::optional<std::string> copy_dump(const char* source, const std::string& extension) {
    // mkstemps wants its six X directly before the suffix: the extension ".dmp" gives
    // "/tmp/dumpFileXXXXXX.dmp".
    const std::string system_template = std::string(kDumpCopyPrefix) + "XXXXXX" + extension;
    const std::string name_template = host_path(system_template.c_str());
    // mkstemps writes the chosen name into the template, so it needs a terminated array it may
    // change.
    std::vector<char> writable(name_template.begin(), name_template.end());
    writable.push_back('\0');
    off_t size = 0;
    // The source is opened before the new file is made, so a source that is missing or too large
    // leaves no empty file in /tmp.
    File in = open_copy_source(source, size);
    if (!in) return std::nullopt;
    // The suffix length tells mkstemps where the X characters end. It creates a file that did not
    // exist before and fails rather than reuse one.
    const int fd = ::mkstemps(writable.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: Could not open file %s!", writable.data());
        return std::nullopt;
    }
    const std::string created(writable.data());
    // finish_copy has closed the descriptor by the time it returns, so what is left to do after a
    // failure is to remove the incomplete file.
    if (finish_copy(in.get(), fd, source, size) != 0) {
        ::unlink(created.c_str());
        return std::nullopt;
    }
    // The name's tail, filled in by mkstemps, is the system path's tail.
    return created.substr(created.size() - system_template.size());
}

// `format` must take exactly eight byte values. Ten bytes make two log lines, the second with two
// real bytes and six zeros; a count of 0 logs nothing and does not touch `bytes`.
void log_bytes(const char* format, const std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; i += 8) {
        std::uint8_t row[8] = {};
        const std::uint32_t n = count - i < 8 ? count - i : 8;
        // Copying just `n` bytes keeps the last group from reading past the end of the input.
        std::memcpy(row, bytes + i, n);
        // A last group of fewer than eight bytes shows zeros in the unused places.
        CoreLogMessage(MESSAGE_TYPE_DEBUG, format, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]);
    }
}

// The key of a properties line: the text before its first '=' without the
// character just before it; the whole line (without the newline) when there
// is no '='.
std::string property_key(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        return std::string(line);
    }
    std::string_view key = line.substr(0, std::min<std::size_t>(equals, 512));
    if (!key.empty()) key.remove_suffix(1);
    return std::string(key);
}

// The entries keep their newline, so they can be joined again without adding one. A line longer
// than 511 characters arrives as several entries.
std::vector<std::string> read_lines(FILE* file) {
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) lines.emplace_back(buffer);
    return lines;
}

}  // namespace

extern "C" {

// Null means either a size of 0 or no memory. The block's contents are undefined; CoreZMalloc is
// the one that clears it.
void* CoreMalloc(size_t size) {
    if (size == 0) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "CoreMalloc: Attempted to allocate ZERO bytes - returning NULL...");
        return nullptr;
    }
    return std::malloc(size);
}

void* CoreZMalloc(size_t size) {
#ifdef MORIX_TEST_BUILD
    // In a test build this can refuse a request of any size, which lets the callers' handling of
    // null be exercised.
    if (morix::seams::allocation_refused()) return nullptr;
#endif
    if (size == 0) return CoreMalloc(size);  // its warning and null
    // calloc rather than a fill: a block freshly mapped (the large lists)
    // is zero already and its pages are then only touched where written.
    return std::calloc(1, size);
}

void CoreFree(void* block) {
    // The test serves the warning alone, as free itself accepts null.
    if (block == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "CoreFree: Attempted to free NULL pointer...");
        return;
    }
    std::free(block);
}

int CoreCopyFile(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        off_t size = 0;
        // The source is opened and its size checked before the destination is touched, so a
        // missing or oversized source leaves an existing destination as it was.
        File in = open_copy_source(host_path(source), size);
        if (!in) return -1;
        // The mode applies when the file is created; a destination that already exists is emptied
        // and keeps its permissions.
        const int fd = ::open(host_path(destination).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCopyFile: Could not open file %s!", destination);
            return -1;
        }
        return finish_copy(in.get(), fd, source, size);
    });
}

// The caller owns *buffer and must free it, after some failures too: it is set as soon as the
// block is allocated, so a failed or short read returns -1 with the block still there. Failures
// before that leave *buffer untouched, so a caller that starts it at null can free it in either
// case.
int CoreReadFileToBuffer(uint8_t** buffer, const char* path, uint32_t* size) {
    if (buffer == nullptr || path == nullptr || size == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        File in = open_file(path, "rb");
        if (!in) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetDumpFile: Could not open file %s!", path);
            return -1;
        }
        const std::optional<off_t> found = file_size(in.get());
        if (!found || *found > CORE_MAX_FILE_SIZE) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreReadFileToBuffer: Read file %s length %lld too long!", path,
                           static_cast<long long>(found.value_or(-1)));
            return -1;
        }
        const std::size_t expected = static_cast<std::size_t>(*found);
        // malloc may answer a size of 0 with null, which would look like lack of memory, so an
        // empty file gets a block of one byte and succeeds with size 0.
        auto* block = static_cast<std::uint8_t*>(std::malloc(expected > 0 ? expected : 1));
        *buffer = block;
        if (block == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreReadFileToBuffer: Out of Memory.");
            return CORE_NO_MEMORY;
        }
        std::memset(block, 0, expected > 0 ? expected : 1);
        *size = 0;
        std::size_t total = 0;
        while (total < expected) {
            // A file of 2500 bytes is read as 1024, 1024 and 452. The limit also keeps a file that
            // grew after its size was taken from overrunning the block.
            const std::size_t want = std::min(kCopyChunk, expected - total);
            const std::size_t n = std::fread(block + total, 1, want, in.get());
            if (n == 0) break;
            total += n;
        }
        if (std::ferror(in.get()) != 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "Failed to read the %s file!", path);
            return -1;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreReadFileToBuffer: totalBytes %zu bytes", total);
        // Fewer bytes than expected means the file shrank while being read. *size is still 0 at
        // this point and gets the total only when the file is complete.
        if (total != expected) return -1;
        *size = static_cast<uint32_t>(total);
        return 0;
    });
}

// On success the answer is the requested mode itself, so 0 is a success that means the file
// exists, and callers should compare with the mode they asked for. -1 covers a missing file, a
// refused access and an unknown mode.
int CoreGetFilePermission(const char* path, int mode) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFilePermission: Enter...");
        if (path == nullptr) return -1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFilePermission: pFileName=%s", path);
        const std::string host = host_path(path);
        // access checks against the real user id of the process, not the effective one.
        if (::access(host.c_str(), F_OK) != 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFilePermission: File %s not found!", path);
            return -1;
        }
        int result = -1;
        // The numbers follow the usual permission bits: 1 execute, 2 write, 4 read, and 6 for read
        // and write together. Other combinations, such as 5, end in the default case with -1.
        switch (mode) {
        case 0: result = 0; break;
        case 1: result = ::access(host.c_str(), X_OK) == 0 ? 1 : -1; break;
        case 2: result = ::access(host.c_str(), W_OK) == 0 ? 2 : -1; break;
        case 4: result = ::access(host.c_str(), R_OK) == 0 ? 4 : -1; break;
        case 6: result = ::access(host.c_str(), R_OK | W_OK) == 0 ? 6 : -1; break;
        default: CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFilePermission: Unknown access mode!"); break;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFilePermission: return %d", result);
        return result;
    });
}

// Returns the caller's own pointer, not the resolved text, when the path resolves, and null when
// it does not. The result therefore lives as long as the argument and must not be freed.
const char* CoreGetFullPathName(const char* path) {
    if (path == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<const char>>([&]() -> const char* {
        // With a null second argument realpath allocates its result, which has to go back through
        // free.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(host_path(path).c_str(), nullptr), &std::free);
        return resolved ? path : nullptr;
    });
}

// Writes all lines of the previous file, then those installed lines whose key text occurs in no
// previous line, so earlier values win. Previous "a =1" with installed "a =2" and "b =3" gives "a
// =1" and "b =3". The text goes to a temporary file first, and the installed file is replaced as
// the last step.
int MergePropertiesFiles(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        File installed = open_file(kInstalledProperties, "r");
        if (!installed) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Error opening /etc/agent.properties, returning!");
            return -1;
        }
        File previous = open_file(kPreviousProperties, "r");
        if (!previous) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Error opening /etc/agent.properties.orig, returning!");
            return -1;
        }
        const std::string temporary = host_path(kTemporaryProperties);
        // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, so the merged
        // text cannot land in the file such a link points to.
        brenik::files::Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Error opening /etc/agent.properties.temp, returning!");
            return -1;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Copying all entries from old properties file to temp file...");
        const std::vector<std::string> old_lines = read_lines(previous.get());
        const std::vector<std::string> new_lines = read_lines(installed.get());
        // fgets ends on an error just as it does at the end of a file, so both streams are asked
        // here. After a read error nothing is written and the merge gives up below.
        bool ok = std::ferror(previous.get()) == 0 && std::ferror(installed.get()) == 0;
        std::string content;
        for (const std::string& line : old_lines) content += line;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Files closed (1)...");
        int number = 0;
        for (const std::string& line : new_lines) {
            ++number;
            const std::string key = property_key(line);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "temp_buf: line %d", number);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "prop_string: %s", key.c_str());
            // A line without a key names no setting and is not carried over.
            if (key.empty()) continue;
            bool known = false;
            for (const std::string& old_line : old_lines) known = known || old_line.find(key) != std::string::npos;
            if (!known) content += line;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
        // The data is forced to disk before the rename, so that after a crash the installed name
        // does not stand for a file whose contents were never stored.
        ok = ok && brenik::files::write_all(out.get(), {bytes, content.size()}) && ::fsync(out.get()) == 0;
        // The close stands first in the expression so that it happens even when `ok` is already
        // false. release() gives the descriptor up, which keeps `out` from closing it a second
        // time.
        ok = ::close(out.release()) == 0 && ok;
        installed.reset();
        previous.reset();
        if (!ok) {
            ::unlink(temporary.c_str());
            return -1;
        }
        // By now the previous file's lines are stored in the temporary file. If the removal fails,
        // the installed file stays as it was.
        if (::unlink(host_path(kPreviousProperties).c_str()) != 0) return -1;
        // rename replaces the name in one step, so another process opening the installed file
        // finds either the earlier text or the merged one, not a partial file.
        if (::rename(temporary.c_str(), host_path(kInstalledProperties).c_str()) != 0) return -1;
        return 0;
    });
}

// Gives -1 without running anything when the program is missing or not executable; otherwise the
// result is that of run_command.
int CoreRestartStrongSwanService(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        int result = -1;
        // CoreGetFilePermission maps the path itself and so gets the system path, while the
        // command below needs the mapped one.
        if (CoreGetFilePermission(kSwanctlPath, 1) == 1) {
            result = morix::seams::run_command({host_path(kSwanctlPath), "--reload-settings"},
                                               morix::seams::Output::discard);
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreRestartStrongSwanService: return %d", result);
        return result;
    });
}

// `name` serves two purposes: the library fills it as the dump buffer, or, with
// SD_ERR_FW_DUMP_FILE, it holds a file name. *size is the buffer's capacity on entry. Four library
// statuses are returned as they are; any other becomes -1 and leaves *size untouched.
int CoreGetDumpDataSize(SDMDevice* device, char* name, uint32_t* size) {
    if (device == nullptr || name == nullptr || size == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        // The library works on a local copy, so *size changes just in the branches that assign it.
        SD_UINT32 n = *size;
        const SDStatusCode status = SDGetFwDump(device->DeviceHandle, 0, reinterpret_cast<SD_PUINT8>(name), &n);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetDumpDataSize: BufferSize = %d, result = (0x%x) (%s)",
                       static_cast<int>(n), status, SDGetErrorString(status));
        if (status == SD_ERR_NONE || status == SD_ERR_BUFFER_TOO_SMALL) {
            *size = n;
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetDumpDataSize: BufferSize = %d", static_cast<int>(n));
            return static_cast<int>(status);
        }
        if (status == SD_ERR_FW_DUMP_FILE) {
            *size = n;
            // The buffer holds the name of the library's dump file; the caller's
            // buffer is at least 260 bytes.
            const std::string source(name, strnlen(name, 260));
            const std::string extension = dump_extension(source);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetDumpDataSize: dump file name fileExt  (%s)", extension.c_str());
            // Both the copy and, when no copy could be made, the library's own
            // file go back as system paths, which the file reader maps.
            const std::string handed = copy_dump(source.c_str(), extension).value_or(system_path_of(source));
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetDumpDataSize: dump file name to send to client (%s)",
                           handed.c_str());
            // The name given back replaces the library's own in the same buffer, cut to 260 bytes
            // with its terminator.
            std::snprintf(name, 260, "%s", handed.c_str());
            return static_cast<int>(status);
        }
        // This status is passed on with a size of all ones in place of a byte count.
        if (status == SD_ERR_ADAPTER_NOT_READY) {
            *size = 0xFFFFFFFFu;
            return static_cast<int>(status);
        }
        return -1;
    });
}

SDStatusCode CoreGetFirmwareDumpData(SDMDevice* device, uint8_t* buffer, uint32_t size, uint32_t kind,
                                     uint32_t /*extra*/) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GerFirmwareDumpData: Enter");
    if (device == nullptr) return SD_ERR_DEVICE_NOT_FOUND;
    if (buffer == nullptr) return SD_ERR_INVALID_REQUEST;
    // The buffer is cleared before `kind` is looked at, so a refused kind leaves zeros behind.
    // `size` must be the buffer's real capacity.
    std::memset(buffer, 0, size);
    // Kinds 0, 1 and 2 all lead to the same library request, which is not told the kind.
    if (kind == 3) return SD_ERR_NOT_SUPPORTED;
    if (kind > 3) return SD_ERR_DEVICE_NOT_FOUND;
    SD_UINT32 n = size;
    const SDStatusCode status = SDGetFwDump(device->DeviceHandle, 0, buffer, &n);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GerFirmwareDumpData: SDGetFwDump() returns 0x%x (%s)", status,
                   SDGetErrorString(status));
    return status;
}

int CoreGetMpiFwDump(SDMDevice* /*device*/, void* /*target*/) { return -1; }

// Does not write to `size`, so the caller must go by the status and not read a count from it.
SDStatusCode CoreGetMpiFwDumpSize(SDMDevice* /*device*/, void* /*name*/, uint32_t* /*size*/) {
    return SD_ERR_NOT_SUPPORTED;
}

SDStatusCode CoreSendElsEcho(int handle, uint16_t port, PDESTINATIONADDRESS destination, uint8_t* request,
                             uint32_t requestSize, uint8_t* response, uint32_t* responseSize) {
    if (request == nullptr) return SD_ERR_NONE;
    log_bytes("CoreSendElsEcho: pRequestData %02x %02x %02x %02x - %02x %02x %02x %02x\n.", request, requestSize);
    // The size the driver reports back is not trusted past the caller's buffer.
    const uint32_t capacity = responseSize != nullptr ? *responseSize : 0;
    const SDStatusCode status =
        SDSendElsPassThru(handle, port, destination, request, requestSize, response, responseSize, kElsEchoCommand);
    if (status == SD_ERR_NONE) {
        const uint32_t got = responseSize != nullptr ? *responseSize : 0;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendElsEcho:  (*pRespDataSize) %d\n", static_cast<int>(got));
        if (response != nullptr) {
            log_bytes("CoreSendElsEcho: pRespData: %02x %02x %02x %02x - %02x %02x %02x %02x\n.", response,
                      std::min(got, capacity));
        }
    } else {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendElsEcho:  Error Status %08X (%s)\n", status,
                       SDGetErrorString(status));
    }
    return status;
}

// Uses the library's own echo call, where CoreSendElsEcho goes through the general pass-through
// with the echo command byte. The buffers' contents are not logged here.
SDStatusCode CoreGetElsEchoPath(int handle, uint16_t port, PDESTINATIONADDRESS destination, uint8_t* request,
                                uint32_t requestSize, uint8_t* response, uint32_t* responseSize) {
    const SDStatusCode status = SDSendElsEcho(handle, port, destination, request, requestSize, response, responseSize);
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetElsEchoPath:  Error Status %08X\n", status);
    } else {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetElsEchoPath:  (*pRespDataSize) %d\n",
                       responseSize != nullptr ? static_cast<int>(*responseSize) : 0);
    }
    return status;
}

// Gives the size in MiB, rounded down. With 512-byte blocks a MiB holds 2048 of them, so 4194304
// blocks make 2048.
uint32_t CoreCalcLunSize(uint64_t blocks, uint32_t blockSize) {
    constexpr uint32_t kMiB = 1048576;
    if (blockSize == 0) return 0;
    // Dividing by the blocks in a MiB avoids a product that could overflow 64 bits. Up to 65535
    // the inner quotient is at least 16, so it is never a zero divisor.
    if (blockSize <= 65535) return static_cast<uint32_t>(blocks / (kMiB / blockSize));
    // For larger blocks the inner quotient would become coarse and, above one MiB, zero. The bytes
    // are therefore multiplied out, in 128 bits because a 64-bit count times a 32-bit size can
    // exceed 64.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(blocks) * blockSize;
    return static_cast<uint32_t>(bytes / kMiB);
}

// `result` must have room for CORE_REPLACE_BUFFER_SIZE bytes and already hold a terminated string,
// because its present contents are measured first. It is written as the last step, so a failure
// leaves it unchanged and it may be the same buffer as `text`.
int CoreReplaceString(const char* text, const char* wanted, const char* replacement, char* result) {
    if (text == nullptr || wanted == nullptr || replacement == nullptr || result == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const std::size_t text_length = std::strlen(text);
        if (text_length == 0 || text_length > CORE_REPLACE_BUFFER_SIZE ||
            strnlen(result, CORE_REPLACE_BUFFER_SIZE) >= CORE_REPLACE_BUFFER_SIZE) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "ReplaceString: search for string to strWanted %s\n", wanted);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "ReplaceString: strWanted with string %s\n", replacement);
            return -1;
        }
        const std::string_view source(text, text_length);
        const std::string_view target(wanted);
        const std::string_view with(replacement);
        std::string work;
        std::size_t position = 0;
        long long occurrences = 0;
        // Signed, because a replacement shorter than the wanted text makes the result shrink.
        const long long growth = static_cast<long long>(with.size()) - static_cast<long long>(target.size());
        auto fits = [&](long long count) {
            // For "a-b-c" with "-" replaced by "::", the length is 5, the growth 1 and the count
            // 2, so 5 + 2 + 1 = 8 bytes are needed, the last for the terminator.
            return static_cast<long long>(text_length) + count * growth + 1 <= CORE_REPLACE_BUFFER_SIZE;
        };
        // An empty wanted text occurs nowhere.
        for (std::size_t found = target.empty() ? std::string_view::npos : source.find(target);
             found != std::string_view::npos; found = source.find(target, position)) {
            if (!fits(occurrences + 1)) return -1;
            work.append(source.substr(position, found - position));
            work.append(with);
            ++occurrences;
            // The search goes on in the source behind the match, so inserted text is not searched
            // again: replacing "a" by "aa" comes to an end.
            position = found + target.size();
        }
        // Adds what follows the last match, or the whole text when nothing matched.
        work.append(source.substr(position));
        // Needed when nothing matched, since `fits` has not run then: a text of exactly
        // CORE_REPLACE_BUFFER_SIZE characters leaves no room for the terminator.
        if (work.size() + 1 > CORE_REPLACE_BUFFER_SIZE) return -1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "ReplaceString: newStr length = %zu\n", work.size());
        std::memcpy(result, work.c_str(), work.size() + 1);
        return 0;
    });
}

// Prints a heading of column numbers, rows of up to sixteen bytes in hex and as text, and a
// closing offset. The return is the result of the last CorePrint, so an earlier failed print does
// not show in it.
int CoreHexDump(const uint8_t* buffer, uint32_t length) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        int result = CorePrint(MESSAGE_TYPE_PLAIN, "        \n");
        // Ten spaces match the width of a row's head, eight hex digits and two spaces, so the
        // column numbers stand above their bytes.
        std::string header = "          ";
        char cell[8];
        for (int column = 0; column < 16; ++column) {
            std::snprintf(cell, sizeof cell, "%02x ", column);
            header += cell;
        }
        result = CorePrint(MESSAGE_TYPE_PLAIN, "%s\n", header.c_str());
        // A null buffer is treated as empty: the heading and a closing offset of 000000 are still
        // printed.
        if (buffer == nullptr) length = 0;
        // Declared outside the loop because the closing line prints it.
        uint32_t offset = 0;
        for (; offset < length; offset += 16) {
            const uint32_t count = length - offset < 16 ? length - offset : 16;
            char head[16];
            std::snprintf(head, sizeof head, "%08x  ", offset);
            std::string row = head;
            for (uint32_t i = 0; i < count; ++i) {
                std::snprintf(cell, sizeof cell, "%02x ", buffer[offset + i]);
                row += cell;
            }
            row.append(17 - count, ' ');
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t c = buffer[offset + i];
                // Bytes outside this range show as a dot, which keeps control characters such as
                // newlines from breaking the row.
                row.push_back(c >= 0x20 && c <= 0x7F ? static_cast<char>(c) : '.');
            }
            result = CorePrint(MESSAGE_TYPE_PLAIN, "%s\n", row.c_str());
        }
        // The offset has moved on in steps of 16, so it is the length rounded up to a full row: 20
        // bytes close with 000020, which is 32 in hex.
        result = CorePrint(MESSAGE_TYPE_PLAIN, "%06X  \n", offset);
        return result;
    });
}

void* CoreNeutralize(void* pointer) { return pointer; }

}  // extern "C"

namespace {

// `w` must point to at least eight bytes.
void log_wwn_line(const char* label, const uint8_t* w) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", label, w[0], w[1], w[2], w[3], w[4],
                   w[5], w[6], w[7]);
}

void log_ftr_paths(std::span<const uint8_t> reply) {
    const auto paths = morix::ct::decode_ftr_paths(reply);
    // This is the count the reply announces, while the loop below walks the entries that were
    // decoded, so the two can differ.
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Got %d Paths.", static_cast<int>(morix::ct::be32(reply, 44)));
    if (paths.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: %u announced paths beyond the response dropped",
                       paths.dropped);
    int index = 0;
    for (const auto& p : paths.entries) {
        log_wwn_line("     Switch Fabric WWN: ", p.switchWwn.data());
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "     Switch Domain_ID : %02x:%02x:%02x:%02x", p.domainId[0], p.domainId[1],
                       p.domainId[2], p.domainId[3]);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Got Path Elements[%d]:  ", index++);
        log_wwn_line("     Egress PortName  : ", p.egressName.data());
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "     Egress Port No   : %d", static_cast<int>(p.egressNumber));
        log_wwn_line("     Ingress PortName : ", p.ingressName.data());
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "     Ingress Port No  : %d", static_cast<int>(p.ingressNumber));
    }
}

}  // namespace

extern "C" {

// The response comes back even when the send failed or the reply was a rejection; that outcome is
// just logged, so the caller must examine the reply. Null means a bad argument, too high a path
// limit or no memory. The block holds CT_FTR_RESPONSE_SIZE(maxPaths) bytes and belongs to the
// caller.
uint8_t* CoreGetCTFTRList(SDMDevice* device, const uint8_t* destination, uint32_t maxPaths) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Enter");
    if (device == nullptr || destination == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>([&]() -> uint8_t* {
        // Larger limits would ask for a response the 16-bit CT size cannot carry.
        if (maxPaths > CT_FTR_MAX_PATHS) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: path limit %u too large", maxPaths);
            return nullptr;
        }
        const uint32_t token = morix::ct::draw_token();
        const uint32_t size = CT_FTR_RESPONSE_SIZE(maxPaths);
        // Logged in four-byte words without the header, not in bytes.
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: MaxRspSize=%d",
                       static_cast<int>((size - CT_HEADER_SIZE) / 4));
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Token=0x%x (%d)", token, static_cast<int>(token));
        auto request = morix::ct::ftr_request(device->DevicePortProperty.WWN, destination, token, maxPaths, size);
        // The block starts zeroed, so parts the library does not fill read as zeros rather than
        // stray memory.
        auto* response = static_cast<uint8_t*>(CoreZMalloc(size));
        if (response == nullptr) return nullptr;
        const SDStatusCode status = SDSendCTPassThru(device->DeviceHandle, request.data(),
                                                     static_cast<SD_UINT32>(request.size()), response, size);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: SDSendCTPassThru() return 0x%x (%s)", status,
                       SDGetErrorString(status));
        const std::span<const uint8_t> reply(response, size);
        // This result feeds the closing log line alone; the caller receives the block instead.
        int result = -1;
        if (status == 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Response Code = 0x%x\r",
                           morix::ct::response_code(reply));
            if (morix::ct::is_accept(reply)) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Token=0x%x", morix::ct::be32(reply, 20));
                log_ftr_paths(reply);
                result = 0;
            } else {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Reason Code = 0x%x\r", reply[13]);
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: Explanation Code = 0x%x\r", reply[14]);
            }
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFTRList: retVal=%d", result);
        return response;
    });
}

// On success the caller takes over *list. Once `list` itself is known to be valid it is set to
// null ahead of the other checks, so after those failures the caller finds null rather than an old
// pointer.
int CoreGetCTFabricTraceRoutePath(SDMDevice* device, const uint8_t* destination, FabricTraceRouteList** list) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFabricTraceRoutePath: Enter");
    if (list == nullptr) return -1;
    *list = nullptr;
    if (device == nullptr || destination == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        // The owner releases the raw response on every way out, including after the list has been
        // built from it.
        morix::ct::Owned response(CoreGetCTFTRList(device, destination, CT_FTR_DEFAULT_PATHS));
        int result = -1;
        if (response) {
            // The path limit here must be the one passed to CoreGetCTFTRList; a larger one would
            // let the span reach past the allocated block.
            const std::span<const uint8_t> reply(response.get(), CT_FTR_RESPONSE_SIZE(CT_FTR_DEFAULT_PATHS));
            const uint32_t paths = morix::ct::be32(reply, 44);
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "CoreGetCTFabricTraceRoutePath: Response Code = 0x%x, Token=0x%x, Paths=%d",
                           morix::ct::response_code(reply), morix::ct::be32(reply, 20), static_cast<int>(paths));
            // The send status does not reach this function. A response that stayed zeroed has a
            // path count of 0 and so ends in this branch.
            if (!morix::ct::is_accept(reply) || paths == 0) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFabricTraceRoutePath: Failed. \n");
            } else if (FabricTraceRouteList* built = morix::ct::route_list(reply, "CoreGetCTFabricTraceRoutePath");
                       built == nullptr) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFabricTraceRoutePath: malloc Failed. \n");
            } else {
                *list = built;
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFabricTraceRoutePath: Complete");
                result = 0;
            }
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetCTFabricTraceRoutePath: return %d", result);
        return result;
    });
}

// The return tells whether the send succeeded: a reply that is not an accept is logged with its
// codes and still gives 0. No memory gives CORE_NO_MEMORY, which a caller can tell from the -1 of
// a bad argument or a failed send.
int CoreSendCTPassThruFCPing(SDMDevice* device, const uint8_t* destination) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Enter");
    if (device == nullptr || destination == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const uint32_t token = morix::ct::draw_token();
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Token=0x%x (%d)", token, static_cast<int>(token));
        auto request = morix::ct::fpng_request(destination, token);
        morix::ct::Owned response(static_cast<uint8_t*>(CoreZMalloc(CT_FPNG_RESPONSE_SIZE)));
        if (!response) return CORE_NO_MEMORY;
        const SDStatusCode status =
            SDSendCTPassThru(device->DeviceHandle, request.data(), static_cast<SD_UINT32>(request.size()),
                             response.get(), CT_FPNG_RESPONSE_SIZE);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: SDSendCTPassThru() return 0x%x (%s)", status,
                       SDGetErrorString(status));
        int result = -1;
        if (status == 0) {
            result = 0;
            const std::span<const uint8_t> reply(response.get(), CT_FPNG_RESPONSE_SIZE);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Response Code = 0x%x",
                           morix::ct::response_code(reply));
            if (!morix::ct::is_accept(reply)) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Reason Code = 0x%x", reply[13]);
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Explanation Code = 0x%x", reply[14]);
            }
            // The token sits at byte 16 of this reply, where the trace route reply has it at byte
            // 20.
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: Token=0x%x", morix::ct::be32(reply, 16));
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreSendCTPassThruFCPing: return %d", result);
        return result;
    });
}

}  // extern "C"
