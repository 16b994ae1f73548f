// Print sinks of the tool engine.
#include "morix/print.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "brenik/text_format.h"
#include "brenik/timeseam.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"

namespace {

// Atomic so that a hook can be installed or cleared while other threads print.
std::atomic<ZefxCaptureHook> g_capture_hook{nullptr};

constexpr std::size_t kStampSize = 128;     // 127 characters
constexpr std::size_t kMessageSize = 256;   // 255 characters
constexpr std::size_t kStdPrintSize = 512;  // 511 characters
constexpr int kDebugPrintLevelLimit = 3;

// The hook is loaded once into a local, so clearing it between the null test and the call cannot
// lead to a null call. Text is formatted only when a hook is set; otherwise the message is
// dropped.
void capture(int sink, const char* format, va_list args) {
    const ZefxCaptureHook hook = g_capture_hook.load();
    if (hook == nullptr || format == nullptr) return;
    // A test hook must not unwind through the C callers.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { hook(sink, brenik::vformat_text(format, args).c_str()); });
}

}  // namespace

extern "C" {

void zefxPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    capture(ZEFX_SINK_PRINT, format, args);
    va_end(args);
}

void zefxDiagnosticsPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    capture(ZEFX_SINK_DIAGNOSTICS, format, args);
    va_end(args);
}

void zefxSetCaptureHook(ZefxCaptureHook hook) { g_capture_hook.store(hook); }

// Accepts and discards its arguments, so callers get 0 and no output.
int BK_Unicode_DBGPrint(const char* /*format*/, ...) { return 0; }

void debugPrint(int level, const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Starts empty, so a failed time conversion still prints the message, just without a time
        // before the colon.
        char stamp[kStampSize] = "";
        const std::time_t now = brenik::timeseam::now();
        struct tm local {};
        if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%b %d %H:%M:%S %p ", &local);
        char message[kMessageSize];
        std::vsnprintf(message, sizeof message, format, args);
        // Levels 0 to 2 pass and 3 or more are dropped. The return leaves only the lambda, so
        // va_end below still runs.
        if (level >= kDebugPrintLevelLimit || bSilent != 0) return;
        std::FILE* stream = g_fp != nullptr ? g_fp : stdout;
        std::fprintf(stream, "%s: %s\n", stamp, message);
        std::fflush(stream);
    });
    va_end(args);
}

// Returns the number of characters kept, not the number needed: a 600-character result is cut to
// 511 and reported as 511. Null or a formatting error gives 0.
int BK_Unicode_StdPrint(const char* format, ...) {
    if (format == nullptr) return 0;
    char text[kStdPrintSize];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (needed < 0) return 0;
    const std::size_t length = std::char_traits<char>::length(text);
    // Written as plain bytes, so a percent sign in the finished text is not taken as a format
    // again.
    std::fwrite(text, 1, length, stdout);
    return static_cast<int>(length);
}

}  // extern "C"
