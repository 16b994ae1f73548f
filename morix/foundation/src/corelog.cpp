/*
 * Formats printf-style messages into a fixed 512-byte buffer, so text past 511 characters is cut,
 * and renders the current local time. CoreLogMessage hands its text to the OS log without looking
 * at the quiet mode, while CorePrint drops its text when that mode is nonzero. All timestamps
 * share one static buffer, so each call overwrites the text returned by the one before.
 */
#include "morix/corelog.h"

#include "brenik/timeseam.h"
#include "morix/corestruc.h"
#include "ossimpl_internal.h"
#include "morix_boundary.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
constexpr std::size_t kCoreLineSize = 512;
char g_timestamp[32];
}  // namespace

extern "C" {

int CoreLogMessage(int type, const char* format, ...) {
    std::array<char, kCoreLineSize> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
    }
    OSSLogMessage(type, text.data());
    return 0;
}

int CorePrint(int type, const char* format, ...) {
    if (CoreGetQuietMode() != 0) return 0;
    std::array<char, kCoreLineSize> text{};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
    }
    std::fputs(text.data(), type == MESSAGE_TYPE_ERROR ? stderr : stdout);
    return 0;
}

char* CoreGetTimestamp(int kind) {
    // Cleared first, so a failed time conversion yields an empty string instead of the previous
    // timestamp.
    g_timestamp[0] = '\0';
    return morix::at_c_boundary<brenik::StatusOutcomes<char*, g_timestamp>>([&]() -> char* {
        const std::time_t now = brenik::timeseam::now();
        struct tm local {};
        if (::localtime_r(&now, &local) == nullptr) return g_timestamp;
        const char* format = "%m/%d/%Y %H:%M:%S";
        // Kinds other than 0, 1 and 3 keep date and time.
        if (kind == 0)
            format = "%m/%d/%Y";
        else if (kind == 1)
            format = "%H:%M:%S";
        else if (kind == 3)
            format = "%m%d%Y%H%M%S";
        if (std::strftime(g_timestamp, sizeof g_timestamp, format, &local) == 0) g_timestamp[0] = '\0';
        return g_timestamp;
    });
}

}  // extern "C"
