#include "imageprofile.h"

#include <array>
#include <cstdio>

#include "morix/corelog.h"
#include "morix/logmessage.h"

namespace morix {

namespace {

// One line of each log; longer messages are cut as the printers cut them.
constexpr std::size_t kToolLineSize = 256;
constexpr std::size_t kCoreLineSize = 512;

int message_type(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return MESSAGE_TYPE_DEBUG;
    case LogLevel::information: return MESSAGE_TYPE_INFO;
    case LogLevel::warning: return MESSAGE_TYPE_WARNING;
    case LogLevel::error: return MESSAGE_TYPE_ERROR;
    }
    return MESSAGE_TYPE_DEBUG;
}

}  // namespace

void tool_log_write(LogLevel level, const char* format, std::va_list args) {
    // The tool log is written only while debug messages are on; skip the
    // formatting otherwise.
    if (g_CoreEnableDebugMessage == 0) return;
    std::array<char, kToolLineSize> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    TUVOLogMessage(message_type(level), "%s", text.data());
}

void core_log_write(LogLevel level, const char* format, std::va_list args) {
    std::array<char, kCoreLineSize> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    CoreLogMessage(message_type(level), "%s", text.data());
}

void log_to(const LogSink& sink, LogLevel level, const char* format, ...) {
    if (sink.write == nullptr || format == nullptr) return;
    std::va_list args;
    va_start(args, format);
    sink.write(level, format, args);
    va_end(args);
}

}  // namespace morix
