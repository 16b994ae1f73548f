/*
 * Checks whether a registry file already names the FC library and adds one line if it does not.
 * The check sorts the file into one of four states, using a small state machine that is fed one
 * character at a time. Only a missing file or one without the entry leads to a write, after a
 * library path has been chosen. A file that cannot be read properly is left untouched, and
 * repeated runs add no second line once the entry is found.
 */
#include "morix_hbaconf.h"

#include "morix/logmessage2.h"

#include "brenik/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morix::api {
namespace {

// The installed copies of the FC library, in the order they are tried; the
// last is taken untried.
constexpr std::array<const char*, 2> kInstalledLibraries = {"/usr/lib/cim/libbksdm_adapter_provider.so",
                                                            "/lib/cim/libbksdm_adapter_provider.so"};
constexpr const char* kBlanks = "          ";

// A newline counts as blank, so empty lines and indentation both leave the scanner waiting at the
// start of a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool readable(const std::string& path) {
    const brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid();
}

void log_failure(const char* what, const char* path) {
    LogError(__FILE__, __LINE__, "checkAndInstallHBAConfFile(): %s %s: %s", what, path, std::strerror(errno));
}

// What the registry at `path` holds; what is there but cannot be read as a
// file is logged.
enum class Registry { missing, unreadable, has_entry, no_entry };

Registry read_registry(const char* path) {
    brenik::files::Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return Registry::missing;
        log_failure("cannot open", path);
        return Registry::unreadable;
    }
    struct stat st {};
    // The check is made on the open descriptor and not on the path, so it describes the very file
    // that is read next.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LogError(__FILE__, __LINE__, "checkAndInstallHBAConfFile(): %s is not a regular file; left alone", path);
        return Registry::unreadable;
    }
    std::FILE* file = ::fdopen(fd.get(), "r");
    if (file == nullptr) {
        log_failure("cannot read", path);
        return Registry::unreadable;
    }
    // From here the stream owns the descriptor and fclose closes it. Releasing it only after
    // fdopen has succeeded lets the wrapper still close it on the failure path above.
    fd.release();
    const bool has = haslibbksdmEntry(file) != 0;
    // A read error ends the scan just as the end of the file does, so without this test a
    // half-read registry could pass for one with no entry. It must be asked before fclose ends the
    // stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        LogError(__FILE__, __LINE__, "checkAndInstallHBAConfFile(): reading %s failed; left alone", path);
        return Registry::unreadable;
    }
    return has ? Registry::has_entry : Registry::no_entry;
}

}  // namespace

bool RegistryScanner::feed(char c) {
    switch (state_) {
    case State::line_start:
        if (is_blank(c)) return false;
        if (c != kRegistryName[0]) {
            state_ = State::skip_line;
            return false;
        }
        state_ = State::matching;
        matched_ = 1;
        return false;
    case State::matching:
        // True comes with the 18th matching character, whatever follows it. The caller must then
        // stop feeding, since matched_ is already past the last index, 17.
        if (c == kRegistryName[matched_]) return ++matched_ == kRegistryName.size();
        matched_ = 0;
        // A newline in mid-name already begins the next line, so skipping from there would lose
        // that line.
        state_ = c == '\n' ? State::line_start : State::skip_line;
        return false;
    case State::skip_line:
        if (c == '\n') state_ = State::line_start;
        return false;
    }
    return false;
}

int haslibbksdmEntry(std::FILE* file) {
    if (file == nullptr) return 0;
    RegistryScanner scanner;
    // An int keeps EOF apart from a byte of value 0xFF.
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        if (scanner.feed(static_cast<char>(c))) return 1;
    return 0;
}

std::string findlibbksdm_adapter_provider(std::string_view loaded_library) {
    if (!loaded_library.empty() && readable(std::string(loaded_library))) return std::string(loaded_library);
    if (readable(kInstalledLibraries[0])) return kInstalledLibraries[0];
    return kInstalledLibraries[1];
}

int createHBAConfFile(const char* path, const char* mode, std::string_view library) {
    const bool append = std::strcmp(mode, "a") == 0;
    // A new registry is made only where none is: a file another process
    // made meanwhile is appended to on the next start, never replaced.
    const int flags = append ? O_WRONLY | O_APPEND | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    brenik::files::Fd fd(::open(path, flags, 0644));
    if (!fd.valid()) {
        log_failure("cannot write", path);
        return -1;
    }
    // The leading newline keeps the entry from being joined to a last line that has no line end;
    // otherwise it only leaves an empty line.
    std::string line = append ? "\n" : "";
    line.append(kRegistryName).append(kBlanks).append(library).append("\n");
    if (!brenik::files::write_all(fd.get(), {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()})) {
        log_failure("cannot write", path);
        return -1;
    }
    // Released first so that the descriptor is closed once, and closed here so that a late write
    // error reaches the caller.
    return ::close(fd.release());
}

int checkAndInstallHBAConfFile(const char* registry, std::string_view loaded_library) {
    switch (read_registry(registry)) {
    case Registry::has_entry: return 0;
    case Registry::unreadable: return -1;
    case Registry::missing: return createHBAConfFile(registry, "w", findlibbksdm_adapter_provider(loaded_library));
    case Registry::no_entry: return createHBAConfFile(registry, "a", findlibbksdm_adapter_provider(loaded_library));
    }
    return -1;
}

}  // namespace morix::api
