/* The tool engine's debug log and console printers. */
#ifndef MORIX_LOGMESSAGE_H
#define MORIX_LOGMESSAGE_H

#include <stdint.h>
#include <stdio.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares message printers keyed by an integer type, together with the process-wide logging state
   they sit beside. That state is plain globals; the log file name and the debug switch also have
   getters and setters, and a direct write bypasses the setter. */
MORIX_EXPORT extern int32_t g_CoreEnableDebugMessage;
MORIX_EXPORT extern char g_LogFileName[MORIX_TOOL_FILE_NAME_SIZE];
MORIX_EXPORT extern FILE* g_fp;
MORIX_EXPORT extern char g_TraceFileName[MORIX_TOOL_FILE_NAME_SIZE];
MORIX_EXPORT extern int32_t g_EnableTraceFile;
/* Output switches of the command-line front end (XML output: bXmlOutPut). */
MORIX_EXPORT extern int32_t bSilent;
MORIX_EXPORT extern int32_t bSysLog;

/* The attribute makes the compiler check arguments from position 3 against the format at position
   2. Pass outside text through "%s", or its percent signs are read as conversions. */
MORIX_EXPORT int TUVOLogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT int TUVOOSSLogMessage(int type, const char* text);
MORIX_EXPORT void TuvoPrint(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT void PrintMessage(int type, const char* text);
MORIX_EXPORT void TUVOMenuLogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT const char* TUVOTranslateMessageTypeToString(int type);

MORIX_EXPORT const char* GetLogFileName(void);
MORIX_EXPORT int SetLogFileName(const char* name);
MORIX_EXPORT int32_t GetCoreEnableDebugMessage(void);
MORIX_EXPORT int32_t SetCoreEnableDebugMessage(int32_t value);

MORIX_EXPORT int TUVOInitializeLogFile(const char* mode);
MORIX_EXPORT void TUVOUnInitializeLogFile(void);
MORIX_EXPORT int SetAppTraceFileName(void);

#ifdef __cplusplus
}
#endif

#endif
