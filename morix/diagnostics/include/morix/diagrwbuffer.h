/* The read/write buffer test of every target of an FC adapter port: the
 * test the unified API runs on its caller's thread, the command line's
 * entries and console loop, and the displays of the result list that the
 * FC ping and CT tests share. */
#ifndef MORIX_DIAGRWBUFFER_H
#define MORIX_DIAGRWBUFFER_H

#include "morix/diagnostics.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One test of every target of `device` that is present and not excluded:
 * WRITE BUFFER and READ BUFFER cycles (the test count, or 100 for a
 * continuous record), compared, with the target's link counters before and
 * after. Appends one entry per target to gDiagRWBufferTestResultList and
 * returns the whole list; null for a null device or record. `params` may
 * be changed: the data size cut to 128, the pattern bytes used, the
 * pattern kind switched by the on-error action. g_DiagState 1 (from any
 * thread) ends the cycles before the next one; a target whose cycles it
 * cut or skipped reads "Aborted" with result code 42. */
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *DiagnosticsReadWriteBufferTest(SDMDevice *device, DiagTestParams *params);

/* The command line's entries. The first runs the console loop on the
 * calling thread (8, 46 without targets, 45 when the exclusion list covers
 * them, else the loop's result); the second checks the exclusion list's
 * names, runs the loop on a worker through the creator, empties the
 * exclusion list and answers g_iDiagResult. */
MORIX_EXPORT uint32_t RunDiagnosticsReadWriteBufferTest(SDMDevice *device);
MORIX_EXPORT uint32_t RunDiagnosticsRwBufferTest(SDMDevice *device);
/* 0 when the test may run; 119 without targets, 46 for an excluded name
 * that is no target of the device, 45 when the exclusions name all of
 * them (shown on the console or as an XML status message). */
MORIX_EXPORT uint32_t CheckExDevicesToRunDiagnostics(SDMDevice *device);
/* The console loop (0, 8, 115, 119) and its creator (answers
 * g_DiagState once the loop has ended). */
MORIX_EXPORT uint32_t StartAdapterDiagnosticsReadWriteBufferTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateReadWriteBufferThreadTest(SDMDevice *device);

/* The settings a test of `kind` would run with (DiagTestKind; 6 from the
 * ELS echo table): 0, or 115 out of memory. */
MORIX_EXPORT uint32_t DisplayDiagnosticSettings(SDMDevice *device, uint32_t kind);
/* The result table of a pass of a test of `kind` (1 read/write buffer, 2
 * FC ping, 3 CT ping, 4 CT trace route); counts the failed entries into
 * g_iDiagTotalErrors and sets g_iDiagResult (42 once any failed, else 0).
 * Nothing for a null list or record. */
MORIX_EXPORT void PrintDiagnosticsReadWriteBufferResult(SDMDevice *device, const MORIX_ReadWriteBufferTestResult *list,
                                                        const DiagTestParams *params, uint32_t kind);
/* A per-pass form of the same: failures and mis-compares on lines of their
 * own, passed entries as a progress line. */
MORIX_EXPORT void PrintDiagnosticsReadWriteBufferResult2(SDMDevice *device, const MORIX_ReadWriteBufferTestResult *list,
                                                         const DiagTestParams *params, uint32_t kind);
/* The three-line "Press <Enter> key to Stop" banner. */
MORIX_EXPORT void PrintDiagnosticsReadWriteBufferHeader(void);

#ifdef __cplusplus
}
#endif

#endif
