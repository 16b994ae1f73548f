/* The log sink an image-format profile carries. The format operations are
 * shared between the tool engine and the flash-update library; each side
 * hands them its own sink, so one body writes to whichever log its caller
 * keeps. */
#ifndef MORIX_IMAGEPROFILE_H
#define MORIX_IMAGEPROFILE_H

#ifdef __cplusplus

#include <cstdarg>

namespace morix {

enum class LogLevel { debug, information, warning, error };

/* A sink receives the level and the printf form with its arguments; it decides
 * itself whether the level is written at all, so a quiet log costs no
 * formatting. */
struct LogSink {
    void (*write)(LogLevel level, const char* format, std::va_list args);
};

/* Writes one message through the sink (nothing when the sink has no writer). */
void log_to(const LogSink& sink, LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* The tool engine's writers: debug goes to the debug message type, the
 * other levels to the information, warning and error types; the first writes
 * through TUVOLogMessage, the second through CoreLogMessage. */
void tool_log_write(LogLevel level, const char* format, std::va_list args);
void core_log_write(LogLevel level, const char* format, std::va_list args);

/* Constants, so that profiles holding them are set before any code runs. */
inline constexpr LogSink tool_log_sink{tool_log_write};
inline constexpr LogSink core_log_sink{core_log_write};

}  // namespace morix

#endif

#endif
