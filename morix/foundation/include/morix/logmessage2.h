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
extern uint32_t gTraceLevel;
extern char messagesfile[MORIX_LOG_PATH_SIZE];
extern char oldmessagesfile[MORIX_LOG_PATH_SIZE];

extern const char* gstrMessageTypeInfo;
extern const char* gstrMessageTypeWarning;
extern const char* gstrMessageTypeError;
extern const char* gstrMessageTypeDebug;
extern const char* gstrMessageTypeUnknown;
extern const char* gstrMessageTypeProfile;

#define MORIX_PROFILER_NAME_SIZE 128

typedef struct ProfilerFrame {
    char name[MORIX_PROFILER_NAME_SIZE];
    RTimeValue start;
    struct ProfilerFrame* next;
} ProfilerFrame;

void LogError(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogWarning(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogInfo(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogDebug(const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void LogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
int OSSLogMessage2(int type, const char* text);
const char* TranslateMessageTypeToString(int type);

/* The caller frees the result with free(). */
char* morixReFormat(const char* file, uint32_t line, const char* format);
char* morixGetTimeStamp(char* buffer, uint32_t size);

void InitializeLogMessageFile(void);
int RenameLogFile(const char* oldName, const char* newName);
int OpenCoreMessagesFile(void);
int IsFileSizeWithinLimit(const char* path, int64_t limit);

void ProfilerEnterFunction(const char* name);
void ProfilerExitFunction(const char* name);
void ProfilerExitFunction2(const char* name, int32_t status);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ProfilerFrame) == 152);
#endif

#endif
