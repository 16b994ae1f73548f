/* Print sinks of the tool engine. The console sinks discard their text in
 * this library; a test may install a capture hook to see it. */
#ifndef MORIX_PRINT_H
#define MORIX_PRINT_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

MORIX_EXPORT void zefxPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
MORIX_EXPORT void zefxDiagnosticsPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
MORIX_EXPORT int BK_Unicode_DBGPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
MORIX_EXPORT void debugPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT int BK_Unicode_StdPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Which sink a captured text came from. */
enum ZefxSink { ZEFX_SINK_PRINT = 0, ZEFX_SINK_DIAGNOSTICS = 1 };
/* Test hook: receives the formatted text of zefxPrint and
 * zefxDiagnosticsPrint; null (the default) discards it. */
typedef void (*ZefxCaptureHook)(int sink, const char* text);
MORIX_EXPORT void zefxSetCaptureHook(ZefxCaptureHook hook);

#ifdef __cplusplus
}
#endif

#endif
