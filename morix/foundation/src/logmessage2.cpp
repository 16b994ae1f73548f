/*
 * Writes the library log, one line at a time. The leveled calls put a time and source position in
 * front of the caller's format, expand it and pass it through LogMessage to OSSLogMessage2, which
 * opens messagesfile, appends and closes it again. InitializeLogMessageFile has to set the path
 * first, since an empty path opens nothing and the line is dropped. The profiler calls keep a
 * stack of start times under one mutex and report through the same path.
 */
#include "morix/logmessage2.h"

#include "brenik/paths.h"
#include "brenik/timeseam.h"
#include "log_file.h"
#include "morix_boundary.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

extern "C" {
// A bit mask: 1 lets LogInfo through, 2 LogWarning and 4 LogError. The initial 8 has none of these
// bits, so all three stay quiet until the mask is changed; LogDebug does not consult it.
uint32_t gTraceLevel = 8;
char messagesfile[MORIX_LOG_PATH_SIZE] = "";
char oldmessagesfile[MORIX_LOG_PATH_SIZE] = "";

const char* gstrMessageTypeInfo = "Info";
const char* gstrMessageTypeWarning = "Warning";
const char* gstrMessageTypeError = "Error";
const char* gstrMessageTypeDebug = "Debug";
const char* gstrMessageTypeUnknown = "Unknown";
const char* gstrMessageTypeProfile = "Profile";
}

namespace {

constexpr const char* kLogPath = "/var/tmp/morix.log";
constexpr const char* kPreviousLogPath = "/var/tmp/morix_prev.log";
constexpr std::size_t kLeveledLineSize = 1024;
constexpr std::size_t kProfileLineSize = 256;

// The profiler's stack, shared by every thread of the process; the top is
// the back.
std::mutex g_profiler_mutex;
std::vector<ProfilerFrame> g_profiler_stack;

// The size must be at least 1, because size - 1 would wrap around at 0. Longer text is cut and the
// result is always terminated.
void copy_text(char* target, std::size_t size, std::string_view text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// "src/io/log.cpp" gives "log.cpp"; a path without a slash is returned whole.
std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void write_leveled(int type, const char* file, uint32_t line, const char* format, va_list args) {
    std::array<char, kLeveledLineSize> text{};
    // The prefix is joined to the format, not to the expanded text, so the caller's arguments
    // still line up with its own conversions and one vsnprintf does the whole line.
    if (char* line_format = morixReFormat(file, line, format == nullptr ? "" : format)) {
        std::vsnprintf(text.data(), text.size(), line_format, args);
        std::free(line_format);
    } else {
        copy_text(text.data(), text.size(), "morixReFormat Failed");
    }
    // Passing the finished text as an argument to "%s" keeps percent signs in it from being
    // expanded a second time.
    LogMessage(type, "%s", text.data());
}

// The attribute makes the compiler check arguments against the format. It needs this separate
// declaration because GCC does not accept it after the declarator of a definition.
void write_profile_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_profile_line(const char* format, ...) {
    std::array<char, kProfileLineSize> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    LogMessage(MESSAGE_TYPE_PROFILE, "%s", text.data());
}

// Pops frames until `name` is found; `exit_line` writes the exit line for it.
template <typename ExitLine>
void profiler_exit(const char* name, ExitLine exit_line) {
    const char* sought = name == nullptr ? "" : name;
    // Held while lines are written as well. That works because write_profile_line never takes this
    // mutex; an exit_line that called back into the profiler would deadlock, as the mutex is not
    // recursive.
    std::lock_guard lock(g_profiler_mutex);
    bool reported_mismatch = false;
    while (!g_profiler_stack.empty()) {
        const ProfilerFrame& top = g_profiler_stack.back();
        // With A, B and C entered in that order, leaving A logs one mismatch naming C, drops C and
        // B, then times A.
        if (std::strcmp(top.name, sought) == 0) {
            RTimeValue now{};
            // The clock is read before the exit line is written, so that write is not counted.
            bkRTime(&now);
            exit_line(bkMSDiffRTime(&now, &top.start));
            // Popped last because top refers into the stack and its start time is needed above.
            g_profiler_stack.pop_back();
            return;
        }
        if (!reported_mismatch) {
            write_profile_line("PROFILER ERROR - %s expected at top of stack, %s found instead", sought, top.name);
            reported_mismatch = true;
        }
        g_profiler_stack.pop_back();
    }
    // Reached only with an empty stack: a name that was never entered has discarded all open
    // frames by now.
    write_profile_line("PROFILER ERROR - %s not found in stack", sought);
}

}  // namespace

extern "C" {

void LogError(const char* file, uint32_t line, const char* format, ...) {
    if ((gTraceLevel & 0x4) == 0) return;
    va_list args;
    va_start(args, format);
    write_leveled(MESSAGE_TYPE_ERROR, file, line, format, args);
    va_end(args);
}

void LogWarning(const char* file, uint32_t line, const char* format, ...) {
    if ((gTraceLevel & 0x2) == 0) return;
    va_list args;
    va_start(args, format);
    write_leveled(MESSAGE_TYPE_WARNING, file, line, format, args);
    va_end(args);
}

void LogInfo(const char* file, uint32_t line, const char* format, ...) {
    if ((gTraceLevel & 0x1) == 0) return;
    va_list args;
    va_start(args, format);
    write_leveled(MESSAGE_TYPE_INFO, file, line, format, args);
    va_end(args);
}

// Unlike its three siblings it tests no trace bit, so each call is formatted and written.
void LogDebug(const char* file, uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_leveled(MESSAGE_TYPE_DEBUG, file, line, format, args);
    va_end(args);
}

// Applies no level check of its own. Text that does not fit the line buffer is cut, and a null
// format writes an empty message after the type.
void LogMessage(int type, const char* format, ...) {
    std::array<char, MORIX_LOG_LINE_SIZE> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
    }
    OSSLogMessage2(type, text.data());
}

int OSSLogMessage2(int type, const char* text) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        // Opening the file for each line means that after RenameLogFile the next line starts a new
        // file at messagesfile instead of following the renamed one. The result is 1 even if the
        // file could not be opened.
        morix::logfile::FilePtr file(morix::logfile::open_stream(messagesfile, "a"));
        if (file) std::fprintf(file.get(), "%s: %s\n", TranslateMessageTypeToString(type), text == nullptr ? "" : text);
        return 1;
    });
}

const char* TranslateMessageTypeToString(int type) {
    switch (type) {
    case MESSAGE_TYPE_INFO: return gstrMessageTypeInfo;
    case MESSAGE_TYPE_WARNING: return gstrMessageTypeWarning;
    case MESSAGE_TYPE_ERROR: return gstrMessageTypeError;
    case MESSAGE_TYPE_DEBUG: return gstrMessageTypeDebug;
    case MESSAGE_TYPE_PROFILE: return gstrMessageTypeProfile;
    default: return gstrMessageTypeUnknown;
    }
}

char* morixReFormat(const char* file, uint32_t line, const char* format) {
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        std::array<char, 32> stamp{};
        morixGetTimeStamp(stamp.data(), stamp.size());
        const char* caller_format = format == nullptr ? "" : format;
        std::string text;
        if (file == nullptr) {
            text = std::string(stamp.data()) + ":" + caller_format;
        } else {
            // The largest 32-bit line number has ten digits, so with parentheses and terminator 13
            // of the 16 bytes are used.
            std::array<char, 16> number{};
            std::snprintf(number.data(), number.size(), "(%04u)", line);
            text = std::string(stamp.data()) + ":" + std::string(base_name(file)) + number.data() + ":" + caller_format;
        }
        // The caller releases the text with free().
        char* result = static_cast<char*>(std::malloc(text.size() + 1));
        if (result != nullptr) std::memcpy(result, text.c_str(), text.size() + 1);
        return result;
    });
}

char* morixGetTimeStamp(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return nullptr;
    buffer[0] = '\0';
    // "hh:mm:ss.mmm" takes 12 characters plus the terminator, so anything below 13 bytes gets an
    // empty text instead of a cut one.
    if (size <= 12) return buffer;
    // Every answer is the buffer; a clock that cannot be read leaves it empty.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::int64_t now = brenik::timeseam::now_ns();
        const std::time_t seconds = static_cast<std::time_t>(now / 1'000'000'000);
        struct tm local {};
        if (::localtime_r(&seconds, &local) == nullptr) return;
        // The remainder after whole seconds, scaled down: 5,123,456,789 ns is second 5 and 123 ms.
        const auto milliseconds = static_cast<unsigned long>((now % 1'000'000'000) / 1'000'000);
        std::snprintf(buffer, size, "%02d:%02d:%02d.%03lu", local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    });
    return buffer;
}

// Only sets the two paths; no file is created, emptied or renamed here.
void InitializeLogMessageFile(void) {
    copy_text(messagesfile, sizeof messagesfile, kLogPath);
    copy_text(oldmessagesfile, sizeof oldmessagesfile, kPreviousLogPath);
}

int RenameLogFile(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::string from = brenik::paths::resolve(oldName);
        const std::string to = brenik::paths::resolve(newName);
        // Only regular files take part: a link or other object at either name
        // is left alone.
        struct stat st {};
        // The old target is removed before the source is examined, so it is gone even when there
        // turns out to be nothing to rename.
        if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(to.c_str());
        // A missing source counts as success, since there is no log to move; other lstat errors
        // give -1.
        if (::lstat(from.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
        if (!S_ISREG(st.st_mode)) return -1;
        return std::rename(from.c_str(), to.c_str());
    });
}

int OpenCoreMessagesFile(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Mode "w" creates the log or empties an existing one. The stream is closed at once
        // because each later line opens the file for itself.
        std::FILE* file = morix::logfile::open_stream(messagesfile, "w");
        if (file == nullptr) return 0;
        return std::fclose(file);
    });
}

int IsFileSizeWithinLimit(const char* path, int64_t limit) {
    if (path == nullptr) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        struct stat st {};
        // A file that cannot be examined has no size to exceed the limit.
        if (::stat(brenik::paths::resolve(path).c_str(), &st) != 0) return 1;
        // The limit itself is already too large: 100 bytes against a limit of 100 gives 0, 99
        // bytes give 1.
        return static_cast<int64_t>(st.st_size) < limit ? 1 : 0;
    });
}

void ProfilerEnterFunction(const char* name) {
    const char* entered = name == nullptr ? "" : name;
    write_profile_line("PROFILER ENTER FUNCTION %s", entered);
    ProfilerFrame frame{};
    copy_text(frame.name, sizeof frame.name, entered);
    // Taken after the enter line has been written, so the time spent on that write is not charged
    // to the function.
    bkRTime(&frame.start);
    // Without a frame only the enter line is written.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        std::lock_guard lock(g_profiler_mutex);
        g_profiler_stack.push_back(frame);
    });
}

// Logs the milliseconds since the matching enter call. Calls should nest, because frames above the
// named one are discarded on the way to it.
void ProfilerExitFunction(const char* name) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        profiler_exit(name, [name](int32_t ms) {
            write_profile_line("PROFILER EXIT FUNCTION %s %d ms", name == nullptr ? "" : name, ms);
        });
    });
}

// Same unwinding as ProfilerExitFunction, with the caller's status added to the exit line; the
// status has no effect on the stack.
void ProfilerExitFunction2(const char* name, int32_t status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        profiler_exit(name, [name, status](int32_t ms) {
            write_profile_line("PROFILER EXIT FUNCTION %s %d ms  status=%d", name == nullptr ? "" : name, ms, status);
        });
    });
}

}  // extern "C"
