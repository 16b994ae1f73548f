/*
 * Writes the provider's log and holds small helpers for host checks, file transfer, command runs
 * and a second message log. LogError and DebugPrint first look at their switch in the properties,
 * then write_log formats the text, takes g_log_mutex, rotates the file if it has reached the limit
 * and appends one line. InitializeLogFile has to run first: while the log's name is empty, lines
 * are dropped without an error. The core message log has its own file and mutex and does not
 * consult those switches.
 */
#include "provider_log.h"

#include "host_seam.h"
#include "properties.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the terminating null, so a formatted message is cut after 511 characters.
constexpr std::size_t kMessageSize = 512;
// One less than the caller's buffer, 1023 of 1024, which leaves room for the terminator exec_cmd
// writes.
constexpr std::size_t kCommandOutputLimit = provider::kExecOutputSize - 1;

std::mutex g_log_mutex;
// Empty means that no log has been named yet; the append and the rotation then do nothing.
std::string g_log_file;      // guarded by g_log_mutex
std::string g_old_log_file;  // guarded by g_log_mutex
std::mutex g_messages_mutex;
std::string g_messages_file;  // guarded by g_messages_mutex

// Only a view: the text must outlive the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The local time as ctime writes it, without its newline.
std::string time_text() {
    const std::time_t now = brenik::timeseam::now();
    // ctime_r needs at least 26 bytes.
    char text[32] = {};
    if (::ctime_r(&now, text) == nullptr) return {};
    std::string line(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// The caller holds g_log_mutex. The file is opened anew for each line, so the first line after a
// rotation creates a fresh file instead of following the renamed one.
void append_line_locked(const std::string& message) {
    if (g_log_file.empty()) return;
    const brenik::files::Fd fd(::open(g_log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return;
    const std::string line = time_text() + " " + message + "\n";
    (void)brenik::files::write_all(fd.get(), bytes_of(line));
}

// The caller holds g_log_mutex. The previous generation is removed first, then the current log
// takes its name; ENOENT only means there was nothing to move.
void rotate_locked() {
    if (g_log_file.empty()) return;
    (void)::unlink(g_old_log_file.c_str());
    const int result = ::rename(g_log_file.c_str(), g_old_log_file.c_str());
    if (result != 0 && errno != ENOENT) {
        // Copied at once, because the calls below may change errno.
        const int error = errno;
        // Reported once, without a further rotation attempt.
        if (Brenik_NIC_Properties::instance().ErrorLog) {
            char message[kMessageSize];
            std::snprintf(message, sizeof message, "Brenik_NIC_Utils Error renaming log file, result=%d, errno=%d",
                          result, error);
            // Appends directly, since LogError would lock g_log_mutex a second time in the same
            // thread and hang.
            append_line_locked(message);
        }
    }
}

// Formats before taking the lock, so other threads wait only for the file work. The caller owns
// args and ends it.
void write_log(const char* format, va_list args) {
    char message[kMessageSize];
    std::vsnprintf(message, sizeof message, format, args);
    const std::lock_guard lock(g_log_mutex);
    // The size is checked before the append, so one line can cross the limit: at 1048575 bytes the
    // line is still added, and the next call finds the limit reached and rotates. An unnamed log
    // is passed as null, which counts as within the limit.
    if (!provider::IsFileSizeWithinLimit(g_log_file.empty() ? nullptr : g_log_file.c_str(), kLogSizeLimit))
        rotate_locked();
    append_line_locked(message);
}

}  // namespace

void Brenik_NIC_Utils::InitializeLogFile() {
    const std::lock_guard lock(g_log_mutex);
    g_log_file = brenik::paths::resolve(kLogPath);
    g_old_log_file = brenik::paths::resolve(kOldLogPath);
}

namespace provider {

std::string LogFilePath() {
    const std::lock_guard lock(g_log_mutex);
    return g_log_file;
}

std::string OldLogFilePath() {
    const std::lock_guard lock(g_log_mutex);
    return g_old_log_file;
}

}  // namespace provider

bool Brenik_NIC_Utils::IsFileSizeWithinLimit(const char* path, std::int64_t limit) {
    return provider::IsFileSizeWithinLimit(path, limit);
}

// Rotates whatever the current size is; write_log makes the size check itself.
void Brenik_NIC_Utils::RenameOversizedLogFile() {
    const std::lock_guard lock(g_log_mutex);
    rotate_locked();
}

void Brenik_NIC_Utils::LogError(const char* format, ...) {
    if (!Brenik_NIC_Properties::instance().ErrorLog) return;
    va_list args;
    va_start(args, format);
    write_log(format, args);
    va_end(args);
}

void Brenik_NIC_Utils::DebugPrint(const char* format, ...) {
    // Any value other than 0 switches debug lines on.
    if (Brenik_NIC_Properties::instance().DebugLog == 0) return;
    va_list args;
    va_start(args, format);
    write_log(format, args);
    va_end(args);
}

namespace provider {

bool IsFileSizeWithinLimit(const char* path, std::int64_t limit) {
    if (path == nullptr) return true;
    struct stat st {};
    // A file that cannot be examined counts as within the limit, so a log not yet created causes
    // no rotation.
    if (::stat(path, &st) != 0) return true;
    return static_cast<std::int64_t>(st.st_size) < limit;
}

int RenameLogFile(const char* old_path, const char* new_path) {
    (void)::unlink(new_path);
    const int result = ::rename(old_path, new_path);
    // The condition covers the whole comparison: a failed rename with ENOENT gives 0, anything
    // else gives the rename's own result.
    return result != 0 && errno == ENOENT ? 0 : result;
}

namespace {

// The fields of a release text "a.b.c" as numbers; a field that is not
// there is absent.
struct Release {
    bool has_major = false;
    long major = 0;
    bool has_minor = false;
    long minor = 0;
};

// For "5.5.0" strtol stops at each dot and gives major 5, minor 5; "6" gives a major only, and an
// empty text or ".5" gives neither.
Release parse_release(std::string text) {
    if (text.size() > 255) text.resize(255);
    Release release;
    const char* at = text.c_str();
    if (*at == '\0' || *at == '.') return release;
    release.major = std::strtol(at, nullptr, 10);
    release.has_major = true;
    const char* dot = std::strchr(at, '.');
    if (dot == nullptr || dot[1] == '\0') return release;
    release.minor = std::strtol(dot + 1, nullptr, 10);
    release.has_minor = true;
    return release;
}

}  // namespace

// For example "5.1.0" gives 1, "5.5.0" gives 2 and "6.7.0" gives 3. A bare "5" gives 0, as its
// minor is not known.
int IsESX5OrAbove() {
    const auto kernel = provider::host::kernel();
    if (!kernel) return 0;
    const Release release = parse_release(kernel->release);
    if (!release.has_major || release.major < 5) return 0;
    if (release.major > 5) return 3;
    if (!release.has_minor) return 0;
    return release.minor <= 4 ? 1 : 2;
}

int CheckESXOSType() {
    Brenik_NIC_Utils::DebugPrint("CheckESXOSType: Entering");
    const auto kernel = provider::host::kernel();
    int type = 2;
    if (!kernel)
        Brenik_NIC_Utils::DebugPrint("CheckESXOSType: failed with status = %d", -1);
    else if (kernel->type.substr(0, 255) == "VMkernel")
        type = 1;
    Brenik_NIC_Utils::DebugPrint("CheckESXOSType: Exiting, OS_Type=%d", type);
    return type;
}

int SaveBufferToFile(const void* buffer, std::uint32_t length, const char* path) {
    if (path == nullptr) return 1;
    // Truncates an existing file at once, so its old content is lost even if the write then fails.
    brenik::files::Fd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return 1;
    bool written = true;
    if (buffer != nullptr && length != 0)
        written = brenik::files::write_all(fd.get(), {static_cast<const std::uint8_t*>(buffer), length});
    // A short image must not be taken for the whole one.
    const bool closed = ::close(fd.release()) == 0;
    // The close counts too, because some file systems report a failed write only then.
    if (written && closed) return 0;
    (void)::unlink(path);
    return 1;
}

std::uint32_t GetDataFromFile(const char* path, std::uint32_t length, void* buffer) {
    if (path == nullptr || buffer == nullptr) return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    const std::size_t read = std::fread(buffer, 1, length, file);
    std::fclose(file);
    // A short file gives 0 although the buffer may already hold its bytes; content beyond the
    // requested length goes unnoticed.
    return read == length ? length : 0;
}

int GetFlashImageFromURI(const char*, void*) { return 0; }

int exec_cmd(const std::vector<std::string>& argv, std::span<char, kExecOutputSize> output) {
    std::string command;
    // Joined without quoting, for the log only; the command itself runs from the separate
    // arguments.
    for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
    Brenik_NIC_Utils::DebugPrint("Entering exec_cmd, cmd = %s", command.c_str());
    std::string collected;
    const int ret = provider::host::run_command(argv, &collected, kCommandOutputLimit);
    if (ret < 0) {
        Brenik_NIC_Utils::DebugPrint("exec_cmd: popen returned NULL");
        collected = "error";
    } else {
        Brenik_NIC_Utils::DebugPrint("exec_cmd: popen completed");
    }
    // At most 1023, so the terminator at output[n] stays inside the buffer.
    const std::size_t n = std::min(collected.size(), kCommandOutputLimit);
    std::copy_n(collected.begin(), n, output.begin());
    output[n] = '\0';
    Brenik_NIC_Utils::DebugPrint("exec_cmd: buf = [%s]", output.data());
    Brenik_NIC_Utils::DebugPrint("Exiting exec_cmd, ret = %d", ret);
    return ret;
}

// ---- The core message log ----

void InitializeCoreMessagesFile() {
    const std::lock_guard lock(g_messages_mutex);
    g_messages_file = kCoreMessagesFile;
    // Opened only to create or empty the file, so each initialization starts a new log. The name
    // is relative and follows the working folder at each open.
    const brenik::files::Fd fd(::open(g_messages_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

const char* TranslateMessageTypeToString(int type) {
    switch (type) {
    case 1: return "Info";
    case 2: return "Warning";
    case 3: return "Error";
    case 100: return "Debug";
    default: return "Unknown";
    }
}

// Returns 1 on each path, whether or not a line was written.
int OSSLogMessage(int type, const char* text) {
    const std::lock_guard lock(g_messages_mutex);
    if (g_messages_file.empty()) return 1;
    const brenik::files::Fd fd(::open(g_messages_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.valid()) {
        const std::string line = std::string(TranslateMessageTypeToString(type)) + ": " + text + "\n";
        (void)brenik::files::write_all(fd.get(), bytes_of(line));
    }
    return 1;
}

void LogMessage(int type, const char* format, ...) {
    char message[kMessageSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    OSSLogMessage(type, message);
}

}  // namespace provider
