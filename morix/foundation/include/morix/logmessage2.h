/* The library log and the function profiler. */
#ifndef MORIX_LOGMESSAGE2_H
#define MORIX_LOGMESSAGE2_H

#include <stdint.h>

#include "morix/bktime.h"
#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit 0x1 lets Info lines through, 0x2 Warning, 0x4 Error. */
MORIX_EXPORT extern uint32_t gTraceLevel;
MORIX_EXPORT extern char messagesfile[MORIX_LOG_PATH_SIZE];
MORIX_EXPORT extern char oldmessagesfile[MORIX_LOG_PATH_SIZE];

/* The pointers themselves are not const, so code can redirect them, but the text cannot be written
   through them. */
MORIX_EXPORT extern const char* gstrMessageTypeInfo;
MORIX_EXPORT extern const char* gstrMessageTypeWarning;
MORIX_EXPORT extern const char* gstrMessageTypeError;
MORIX_EXPORT extern const char* gstrMessageTypeDebug;
MORIX_EXPORT extern const char* gstrMessageTypeUnknown;
MORIX_EXPORT extern const char* gstrMessageTypeProfile;

#define MORIX_PROFILER_NAME_SIZE 128

/* Frames chain through next, and each holds its name inline, up to 127 characters plus the
   terminator, so it need not outlive the caller's string. */
typedef struct ProfilerFrame {
    char name[MORIX_PROFILER_NAME_SIZE];
    RTimeValue start;
    struct ProfilerFrame* next;
} ProfilerFrame;

/* File and line come first, which puts the format at position 3 and the checked arguments at 4: in
   LogError(file, 12, "%s", text), text is argument 4. */
MORIX_EXPORT void LogError(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MORIX_EXPORT void LogWarning(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MORIX_EXPORT void LogInfo(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MORIX_EXPORT void LogDebug(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* Without file and line parameters the format moves to position 2, hence the different attribute
   numbers. */
MORIX_EXPORT void LogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT int OSSLogMessage2(int type, const char* text);
MORIX_EXPORT const char* TranslateMessageTypeToString(int type);

/* The caller frees the result with free(). */
MORIX_EXPORT char* morixReFormat(const char* file, uint32_t line, const char* format);
MORIX_EXPORT char* morixGetTimeStamp(char* buffer, uint32_t size);

MORIX_EXPORT void InitializeLogMessageFile(void);
MORIX_EXPORT int RenameLogFile(const char* oldName, const char* newName);
MORIX_EXPORT int OpenCoreMessagesFile(void);
MORIX_EXPORT int IsFileSizeWithinLimit(const char* path, int64_t limit);

MORIX_EXPORT void ProfilerEnterFunction(const char* name);
MORIX_EXPORT void ProfilerExitFunction(const char* name);
MORIX_EXPORT void ProfilerExitFunction2(const char* name, int32_t status);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* With 8-byte pointers, 128 name bytes plus 8 for next leave 16 for start, making 152. A change to
   the name size or the time type that alters the total stops C++ builds; C builds skip the check. */
static_assert(sizeof(ProfilerFrame) == 152);
#endif

#endif
