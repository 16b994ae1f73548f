/*
 * Reads and changes key=value lines in small state files through stdio streams. The state folder
 * code opens each file as a descriptor, which is then wrapped in a stream. Lookups and changes
 * both rewind and go through read_line, so neither depends on where an earlier call left the file
 * position. A change assembles the whole new content in memory before it writes. Lookups share one
 * static buffer, so a returned value has to be used or copied before the next lookup.
 */
#include "preference_files.h"

#include "provider_log.h"
#include "state_folder.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {
namespace {

using Log = Brenik_NIC_Utils;

// Index of the read that is to fail; a negative value switches the counting off as well.
std::atomic<int> g_failing_read{-1};
std::atomic<int> g_reads{0};

// Holds the line PrefGetProperty is splitting; the pointer it returns points into this buffer.
char g_value_buffer[kPrefLineSize];

enum class Read { line, end, error };

// One line of at most kPrefLineSize - 1 characters, its newline included;
// bytes of any value (a NUL too) are kept.
Read read_line(std::FILE* file, std::string& line) {
    line.clear();
    const int failing = g_failing_read.load();
    // Reads are counted only while a failure is armed, and the one that finds the end of the file
    // counts too. With 1 armed, the first read works and the second reports an error without
    // touching the file.
    if (failing >= 0 && g_reads.fetch_add(1) == failing) return Read::error;
    while (line.size() < kPrefLineSize - 1) {
        const int c = std::getc(file);
        if (c == EOF) break;
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    // getc answers EOF for an error as well as for the end, so the error flag is tested first;
    // otherwise a failed read could pass for a short last line.
    if (std::ferror(file)) return Read::error;
    return line.empty() ? Read::end : Read::line;
}

// Takes over the descriptor. It is released only once fdopen has succeeded, because from then on
// fclose closes it; after a failure the Fd still owns it.
std::FILE* as_stream(brenik::files::Fd fd) {
    if (!fd.valid()) return nullptr;
    std::FILE* file = ::fdopen(fd.get(), "r+");
    if (file != nullptr) (void)fd.release();
    return file;
}

// The fields of a line as PrefGetProperty sees them: the texts between "="
// and newline characters, empty ones skipped. The field after the key
// (null when there is none), or nullopt when no field is the key.
std::optional<const char*> value_after_key(char* line, const char* key) {
    // strtok_r writes NULs into the line, so it needs a buffer it may change. "speed=100\n" with
    // key "speed" gives "100", and "speed=\n" gives a null pointer inside a filled optional.
    char* rest = nullptr;
    for (char* field = ::strtok_r(line, "=\n", &rest); field != nullptr; field = ::strtok_r(nullptr, "=\n", &rest))
        if (std::strcmp(field, key) == 0) return ::strtok_r(nullptr, "=\n", &rest);
    return std::nullopt;
}

// Whether some field of the line (split at "=" only, so that the last one
// keeps its newline) is the key.
bool line_has_key(std::string_view line, std::string_view key) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find('=', start);
        // "mode=fast\n" has the fields "mode" and "fast\n". A line holding only "mode\n" does not
        // match the key "mode", because its newline is part of the field.
        if (line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == key) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// The file the call works on: the given one, or the eSwitch save file
// opened here (and closed by the guard).
struct Target {
    std::FILE* file;
    bool opened_here;
    // Closes only a stream opened for this call; one passed in stays open and remains the
    // caller's. Every early return is covered too.
    ~Target() {
        if (opened_here && file != nullptr) (void)PrefClosePreferenceFile(file);
    }
};

// Overwrites from the start and then cuts the file to the new length. Replacing "speed=100\n" by
// "speed=1\n" writes 8 bytes over 10, and without the cut "0\n" would remain. The flush comes
// first so that the buffered bytes reach the descriptor before ftruncate works on it.
bool write_back(std::FILE* file, const std::string& content) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size()) return false;
    if (std::fflush(file) != 0) return false;
    return ::ftruncate(::fileno(file), static_cast<off_t>(content.size())) == 0;
}

}  // namespace

void fail_preference_read_at(int n) {
    // The count is reset before the failure is armed, so the index counts from the first read
    // after this call.
    g_reads = 0;
    g_failing_read = n;
}

bool FileExists(const char* path) {
    struct stat st {};
    return path != nullptr && ::stat(path, &st) == 0;
}

bool GetPrefFileFullPath(const char* name, std::span<char> buffer) {
    Log::DebugPrint("Entering GetPrefFileFullPath");
    const auto path = name == nullptr ? std::nullopt : state::path_of(name);
    // A path as long as the buffer is refused too, since the terminating NUL needs a place. On
    // failure a buffer that is not empty holds an empty string.
    if (!path || buffer.empty() || path->size() >= buffer.size()) {
        if (!buffer.empty()) buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer.data(), path->c_str(), path->size() + 1);
    Log::DebugPrint("Exiting  GetPrefFileFullPath: szFilePath=%s", buffer.data());
    return true;
}

std::FILE* PrefOpenPreferenceFile(const char* name) {
    if (name == nullptr) return nullptr;
    std::FILE* file = as_stream(state::open_own_file(name, false));
    if (file == nullptr) Log::DebugPrint("PrefOpenPreferenceFile: Failed to open preference file (%s).", name);
    return file;
}

std::FILE* PrefOpenPreferenceFileWriteMode(const char* name) {
    if (name == nullptr) return nullptr;
    std::FILE* file = as_stream(state::open_or_create(name));
    if (file == nullptr)
        Log::DebugPrint("PrefOpenPreferenceFile: Failed to open preference file for writing (%s).", name);
    return file;
}

std::uint32_t PrefClosePreferenceFile(std::FILE* file) {
    if (file == nullptr) return 0;
    return std::fclose(file) == 0 ? 0 : kPrefFailed;
}

// Reads line by line from the start and stops at the first line with the key, so of duplicate
// lines the first one counts.
const char* PrefGetProperty(std::FILE* given, const char* key) {
    const Target target{given != nullptr ? given : PrefOpenPreferenceFile(kESwitchFileName), given == nullptr};
    if (target.file == nullptr) {
        Log::LogError("PrefGetProperty: Failed to open preference file (%s).", kESwitchFileName);
        return nullptr;
    }
    if (key == nullptr || std::fseek(target.file, 0, SEEK_SET) != 0) return nullptr;
    std::string line;
    while (true) {
        const Read read = read_line(target.file, line);
        if (read == Read::end) return nullptr;
        if (read == Read::error) {
            Log::LogError("PrefGetProperty: Failed to read preference file.");
            return nullptr;
        }
        // A line has at most kPrefLineSize - 1 characters, so it fits together with its NUL.
        std::memcpy(g_value_buffer, line.c_str(), line.size() + 1);
        // The optional tells a line without the key, where the search goes on, from a key without
        // a value, which ends the search with null.
        if (const auto value = value_after_key(g_value_buffer, key)) return *value;
    }
}

// Copies the file into memory, putting the replacement in place of each line that has the key, and
// writes the result back. Other lines keep their bytes and order.
std::uint32_t PrefSetProperty(std::FILE* given, const char* key, const char* value) {
    if (key == nullptr || value == nullptr) return kPrefFailed;
    const Target target{given != nullptr ? given : PrefOpenPreferenceFile(kESwitchFileName), given == nullptr};
    if (target.file == nullptr) {
        Log::LogError("Failed to open preference file (%s)", kESwitchFileName);
        return kPrefFailed;
    }
    const std::string replacement = std::string(key) + "=" + value + "\n";
    // The new content is assembled aside and written over the file only
    // once all of it was read.
    std::string content;
    bool matched = false;
    std::string line;
    if (std::fseek(target.file, 0, SEEK_SET) != 0) return kPrefFailed;
    while (true) {
        const Read read = read_line(target.file, line);
        if (read == Read::end) break;
        if (read == Read::error) {
            Log::LogError("Failed to read preference file!");
            (void)std::fflush(target.file);
            // Nothing has been written at this point, so a failed read cannot leave a shortened
            // file.
            return kPrefFailed;
        }
        if (line_has_key(line, key)) {
            content += replacement;
            matched = true;
        } else {
            content += line;
        }
    }
    if (!matched) {
        // A last line without a newline gets one first; otherwise the new key would be joined to
        // that line's value.
        if (!content.empty() && content.back() != '\n') content += '\n';
        content += replacement;
    }
    if (!write_back(target.file, content)) {
        Log::LogError("Failed to write to preference file!");
        return kPrefFailed;
    }
    return 0;
}

}  // namespace provider
