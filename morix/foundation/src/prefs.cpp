// "key=value" preference files: the reader, the in-place writer and the opens.
#include "morix/prefs.h"

#include "pref_check.h"

#include "morix/corelog.h"
#include "seams.h"
#include "morix_boundary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Used by the get and set calls when the caller passes no stream.
constexpr const char* kAgentPreferenceFile = "agent.properties";
// One more than the longest line, for the terminator that fgets adds.
constexpr std::size_t kLineBufferSize = PREF_MAX_LINE + 1;

// Shared by every caller, as the value handed out points into it.
char g_prefLine[kLineBufferSize];

using morix::prefs::split;

// Reads the whole stream as lines of at most PREF_MAX_LINE characters.
bool read_lines(FILE* stream, std::vector<std::string>& lines) {
    // Rewinding also clears the error and end-of-file marks, so the ferror test below speaks for
    // this read alone. A line over the limit becomes several entries, which still join up to the
    // same text.
    std::rewind(stream);
    char buffer[kLineBufferSize];
    while (std::fgets(buffer, sizeof buffer, stream) != nullptr) lines.emplace_back(buffer);
    return std::ferror(stream) == 0;
}

// Overwrites from the start, flushes, then truncates. If the content shrinks from 40 bytes to 30,
// the last 10 are cut off by ftruncate. The flush comes first so that all new bytes have left the
// stdio buffer before the file's length is set.
bool rewrite_stream(FILE* stream, const std::string& content) {
    std::rewind(stream);
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), stream) != content.size()) return false;
    if (std::fflush(stream) != 0) return false;
    const int fd = ::fileno(stream);
    // Cut the file after the new content, so a shorter value leaves nothing
    // of the old line behind.
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return false;
    return true;
}

}  // namespace

extern "C" {

FILE* PrefOpenPreferenceFile(const char* path) {
    return morix::at_c_boundary<morix::NullOutcomes<FILE>>([&]() -> FILE* {
        // The system has no agent preference file to read here: every reader keeps
        // its built-in default unless a test installs an opener.
        return morix::seams::open_preference_file(path);
    });
}

FILE* PrefOpenPreferenceFileWriteMode(const char* path) {
    if (path == nullptr) return nullptr;
    // Empties an existing file and refuses a symbolic link as the last part of the path. Mode 0600
    // applies only when the file is created.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* stream = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
    if (stream == nullptr) {
        // When fdopen fails the descriptor still belongs to this function and would leak.
        if (fd >= 0) ::close(fd);
        CoreLogMessage(MESSAGE_TYPE_WARNING, "PrefOpenPreferenceFile: Failed to open preference file for writing (%s).",
                       path);
    }
    return stream;
}

// A null stream counts as closed. The -1 matters to writers, since fclose may be what first
// reports that buffered data could not be written.
int PrefClosePreferenceFile(FILE* stream) {
    if (stream == nullptr) return 0;
    return std::fclose(stream) == 0 ? 0 : -1;
}

// Returns the token after the key: "color=blue" read for "color" gives "blue". The pointer leads
// into g_prefLine, so the caller must not free it and must copy the value before the next call
// overwrites it. Null stands for an unopened file, an absent key and a key with no value, as in
// "color=".
char* PrefGetProperty(FILE* stream, const char* key) {
    if (key == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        FILE* opened = nullptr;
        if (stream == nullptr) {
            opened = PrefOpenPreferenceFile(kAgentPreferenceFile);
            if (opened == nullptr) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "PrefGetProperty: Failed to open preference file (%s).",
                               kAgentPreferenceFile);
                return nullptr;
            }
            stream = opened;
        }
        char* value = nullptr;
        bool found = false;
        std::rewind(stream);
        while (!found && std::fgets(g_prefLine, sizeof g_prefLine, stream) != nullptr) {
            const std::vector<std::string_view> tokens = split(g_prefLine, "=\n");
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (tokens[i] != key) continue;
                found = true;
                if (i + 1 < tokens.size()) {
                    // The tokens are read-only views, so the offset is used to get a writable
                    // pointer to the same place.
                    char* start = g_prefLine + (tokens[i + 1].data() - g_prefLine);
                    // Ends the value over the delimiter that follows it, or over the existing
                    // terminator if the line stops there, so the write stays inside the buffer.
                    start[tokens[i + 1].size()] = '\0';
                    value = start;
                }
                break;
            }
        }
        if (!found && std::ferror(stream) != 0)
            CoreLogMessage(MESSAGE_TYPE_ERROR, "PrefGetProperty: Failed to read preference file.");
        // Only a stream opened here is closed; the caller's stays open. The value outlives the
        // close because it lies in g_prefLine.
        if (opened != nullptr) std::fclose(opened);
        return value;
    });
}

int PrefSetProperty(FILE* stream, const char* key, const char* value) {
    // Checked before any file is opened, so a refused entry changes nothing. For "color" and
    // "blue" the length tested against PREF_MAX_LINE is 5 + 1 + 4 + 1 = 11.
    if (key == nullptr || value == nullptr || !morix::prefs::is_acceptable_entry(key, value)) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        FILE* opened = nullptr;
        if (stream == nullptr) {
            opened = PrefOpenPreferenceFile(kAgentPreferenceFile);
            if (opened == nullptr) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "Failed to open preference file (%s)", kAgentPreferenceFile);
                return -1;
            }
            stream = opened;
        }
        const std::string entry = std::string(key) + "=" + value + "\n";
        int result = 0;
        std::vector<std::string> lines;
        // A failed read must not lead to a rewrite, because the lines not read would be lost from
        // the file.
        if (!read_lines(stream, lines)) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Failed to read preference file!");
            result = -1;
        } else {
            // The new content is assembled in memory; the stream is rewritten only
            // once all of it is known.
            std::string content;
            bool matched = false;
            for (const std::string& line : lines) {
                bool replace = false;
                // Cut at '=' only, so the last token keeps its newline: "color=blue\n" gives
                // "color" and "blue\n", and the key "blue" does not match that line.
                for (std::string_view token : split(line, "=")) replace = replace || token == key;
                // Every matching line becomes the new entry, duplicates included, while the others
                // are carried over unchanged and in order.
                content += replace ? entry : line;
                matched = matched || replace;
            }
            // A key not found is added at the end, which also covers an empty file.
            if (!matched) content += entry;
            if (!rewrite_stream(stream, content)) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "Failed to write to preference file!");
                result = -1;
            }
        }
        std::fflush(stream);
        if (opened != nullptr) std::fclose(opened);
        return result;
    });
}

}  // extern "C"
