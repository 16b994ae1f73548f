/* The tool engine's debug log and console printers. */
#ifndef MORIX_LOGMESSAGE_H
#define MORIX_LOGMESSAGE_H

#include <stdint.h>
#include <stdio.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_CoreEnableDebugMessage;
extern char g_LogFileName[MORIX_TOOL_FILE_NAME_SIZE];
extern FILE* g_fp;
extern char g_TraceFileName[MORIX_TOOL_FILE_NAME_SIZE];
extern int32_t g_EnableTraceFile;
/* Output switches of the command-line front end (XML output: bXmlOutPut). */
extern int32_t bSilent;
extern int32_t bSysLog;

int TUVOLogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
int TUVOOSSLogMessage(int type, const char* text);
void TuvoPrint(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintMessage(int type, const char* text);
void TUVOMenuLogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* TUVOTranslateMessageTypeToString(int type);

const char* GetLogFileName(void);
int SetLogFileName(const char* name);
int32_t GetCoreEnableDebugMessage(void);
int32_t SetCoreEnableDebugMessage(int32_t value);

int TUVOInitializeLogFile(const char* mode);
void TUVOUnInitializeLogFile(void);
int SetAppTraceFileName(void);

#ifdef __cplusplus
}
#endif

#endif
