/*
 * Message output for the tools, along two separate routes. TUVOLogMessage formats a line and
 * passes it on to the library log, while TuvoPrint and PrintMessage write to g_fp or, when that is
 * null, to the standard streams. The global switches at the top steer both routes and are read at
 * each call. To print into a file, SetLogFileName has to come before TUVOInitializeLogFile, which
 * opens whatever name is stored at that moment.
 */
#include "morix/logmessage.h"

#include "log_file.h"
#include "coreutil_internal.h"
#include "morix_boundary.h"
#include "morix/corelog.h"
#include "morix/logmessage2.h"
#include "morix/prefs.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {
int32_t g_CoreEnableDebugMessage = 0;
char g_LogFileName[MORIX_TOOL_FILE_NAME_SIZE] = "";
FILE* g_fp = nullptr;
char g_TraceFileName[MORIX_TOOL_FILE_NAME_SIZE] = "";
int32_t g_EnableTraceFile = 0;
int32_t bSilent = 0;
int32_t bSysLog = 0;
}

namespace {

constexpr std::size_t kToolLineSize = 256;
constexpr std::size_t kMenuLineSize = 512;

// The tool printers' own type texts; unlike the library log they know no
// "Profile".
const char* tool_type_text(int type) {
    switch (type) {
    case MESSAGE_TYPE_INFO: return "Info";
    case MESSAGE_TYPE_WARNING: return "Warning";
    case MESSAGE_TYPE_ERROR: return "Error";
    case MESSAGE_TYPE_DEBUG: return "Debug";
    default: return "Unknown";
    }
}

}  // namespace

extern "C" {

// The debug switch gates every type here, errors included: 0 means the line was dropped, 1 that it
// was handed on. Text beyond 255 characters is cut.
int TUVOLogMessage(int type, const char* format, ...) {
    if (g_CoreEnableDebugMessage == 0) return 0;
    std::array<char, kToolLineSize> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
    }
    TUVOOSSLogMessage(type, text.data());
    return 1;
}

int TUVOOSSLogMessage(int type, const char* text) { return OSSLogMessage2(type, text); }

void TuvoPrint(int type, const char* format, ...) {
    std::array<char, kToolLineSize> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
    }
    PrintMessage(type, text.data());
}

void PrintMessage(int type, const char* text) {
    if (text == nullptr) return;
    // An open log file takes all printed types; without one, errors go to stderr and the rest to
    // stdout.
    FILE* stream = g_fp != nullptr ? g_fp : (type == MESSAGE_TYPE_ERROR ? stderr : stdout);
    // Silent mode also stops output to g_fp, unless bSysLog is set.
    if (bSilent != 0 && bSysLog == 0) return;
    switch (type) {
    case MESSAGE_TYPE_PLAIN: std::fputs(text, stream); break;
    case MESSAGE_TYPE_ERROR: std::fprintf(stream, "%s: %s", tool_type_text(type), text); break;
    case MESSAGE_TYPE_DEBUG: break;
    default:
        // In XML mode these prefixed lines are left out, while plain text and errors are still
        // written.
        if (bXmlOutPut == 0) std::fprintf(stream, "%s: %s", tool_type_text(type), text);
        break;
    }
}

// Writes to stdout whatever g_fp, bSilent and the XML switch say; only debug messages depend on a
// switch.
void TUVOMenuLogMessage(int type, const char* format, ...) {
    if (type == MESSAGE_TYPE_DEBUG && g_CoreEnableDebugMessage == 0) return;
    char* text = static_cast<char*>(CoreZMalloc(kMenuLineSize));
    if (text == nullptr) return;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, kMenuLineSize, format, args);
        va_end(args);
    }
    if (type == MESSAGE_TYPE_PLAIN)
        std::fputs(text, stdout);
    else
        std::fprintf(stdout, "%s: %s", tool_type_text(type), text);
    CoreFree(text);
}

const char* TUVOTranslateMessageTypeToString(int type) { return tool_type_text(type); }

const char* GetLogFileName(void) { return g_LogFileName; }

// A null name keeps the stored one, so the call then just reports its length. A longer name is cut
// to fit, and the result is the length actually stored.
int SetLogFileName(const char* name) {
    if (name != nullptr) {
        const std::size_t n = std::min(std::strlen(name), sizeof g_LogFileName - 1);
        // memmove allows the source to overlap the target, as when a caller passes back the
        // pointer from GetLogFileName.
        std::memmove(g_LogFileName, name, n);
        g_LogFileName[n] = '\0';
    }
    return static_cast<int>(std::strlen(g_LogFileName));
}

int32_t GetCoreEnableDebugMessage(void) { return g_CoreEnableDebugMessage; }

int32_t SetCoreEnableDebugMessage(int32_t value) {
    g_CoreEnableDebugMessage = value;
    return value;
}

// Returns 0 on success and 1 on failure. A null mode returns before the current stream is touched;
// otherwise that stream is closed first, so after a failed open g_fp is null and PrintMessage
// falls back to the standard streams.
int TUVOInitializeLogFile(const char* mode) {
    if (mode == nullptr) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        TUVOUnInitializeLogFile();
        g_fp = morix::logfile::open_stream(g_LogFileName, mode);
        return g_fp == nullptr ? 1 : 0;
    });
}

void TUVOUnInitializeLogFile(void) {
    if (g_fp != nullptr) std::fclose(g_fp);
    // Clearing the pointer makes a second call harmless and keeps PrintMessage off a closed
    // stream.
    g_fp = nullptr;
}

// Builds a time-stamped trace file name from a preference. Returns 0 once the name is stored and
// -1 when the preference file or the property is missing. Only the missing property switches
// tracing off; an unopened file leaves g_EnableTraceFile as it was.
int SetAppTraceFileName(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const char* config = TUVOGetConfigFileName();
        const morix::logfile::FilePtr stream(TUVOOpenPreferenceFile(config, 0));
        if (!stream) {
            TUVOLogMessage(MESSAGE_TYPE_WARNING, "Unable to open preference file (%s).", config);
            return -1;
        }
        const char* value = PrefGetProperty(stream.get(), "node.app.messages.trace.file");
        if (value == nullptr) {
            g_EnableTraceFile = 0;
            return -1;
        }
        g_EnableTraceFile = 1;
        const std::string_view text(value);
        const std::string stamp = CoreGetTimestamp(3);
        std::string name;
        // The last dot counts, so "app.trace.log" gets its stamp between "app.trace." and ".log".
        const auto dot = text.rfind('.');
        if (dot != std::string_view::npos) {
            // "trace.log" becomes "trace.MMDDYYYYhhmmss.log"; a value that is
            // nothing but an extension names no file.
            if (dot > 0) name = std::string(text.substr(0, dot + 1)) + stamp + "." + std::string(text.substr(dot + 1));
        } else {
            // Without a dot the extension is supplied: "trace" becomes "trace.", the stamp and
            // ".log".
            name = std::string(text) + "." + stamp + ".log";
        }
        const std::size_t n = std::min(name.size(), sizeof g_TraceFileName - 1);
        std::memcpy(g_TraceFileName, name.data(), n);
        g_TraceFileName[n] = '\0';
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAppTraceFileName: Log File=%s", g_TraceFileName);
        return 0;
    });
}

}  // extern "C"
