/* The FC ping (SCSI INQUIRY to a target), the CT ping and the fabric trace
 * route: the single-target forms the unified API calls, the every-target
 * forms of the command line's console loops, and their command entries. */
#ifndef MORIX_DIAGPING_H
#define MORIX_DIAGPING_H

#include "morix/diagnostics.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CT command kinds. */
#define DIAG_CT_PING 1
#define DIAG_CT_TRACE_ROUTE 2

/* Pings the target whose port WWN `targetWwpnText` names (16 hex digits, or
 * 23 characters with '-', ':' or '.' between the pairs) `count` times (100
 * when negative) with SCSI INQUIRY; a failure ends the pings when
 * `stopOnError` is set, and g_DiagState 1 (an abort) before the next one.
 * Returns 0 when the last INQUIRY sent was answered, else 8, 46, 118, 132
 * or 192. Writes the outcome text into `text` (cut to textSize - 1
 * characters) and, on success, the elapsed milliseconds into `elapsedMs`,
 * when text is not null and textSize is at least 1. */
MORIX_EXPORT uint32_t DiagnosticsFCPing(SDMDevice *device, const char *targetWwpnText, int32_t count,
                                        int32_t stopOnError, uint32_t *elapsedMs, char *text, int32_t textSize);
/* The same for a CT ping (kind 1) or a fabric trace route (kind 2) over the
 * SNIA HBA API library: 0, 8, 206, 207, 208, 209 or 210. */
MORIX_EXPORT uint32_t DiagnosticsCTCommand(SDMDevice *device, const char *targetWwpnText, int32_t count,
                                           int32_t stopOnError, uint32_t *elapsedMs, char *text, int32_t textSize,
                                           int32_t kind);

/* One pass over every target of `device` that is not excluded: a new chain
 * of result entries owned by the caller (FC ping: the link counters'
 * change since the baselines kept in gDiagRWBufferTestResultList), or null.
 * The CT forms append their entries to gDiagRWBufferTestResultList and
 * return it. */
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *DiagnosticsFCPingTest(SDMDevice *device, DiagTestParams *params);
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *DiagnosticsCTPingTest(SDMDevice *device, DiagTestParams *params);
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *DiagnosticsCTFabricTraceRouteTest(SDMDevice *device,
                                                                                DiagTestParams *params);

/* The test count row against the test increment row of the standard
 * table: 1 the first name is no test count or the increment is 0, 0 a
 * count of 0 or an increment at most the count, -1 the second name is no
 * test increment, 2 the increment is above the count. */
MORIX_EXPORT int32_t CompareUserFCPingParamValue(const char *countName, const char *incrementName);

/* The command line's entries: the entry's gates, the console loop (on the
 * caller's thread) and its creator (the loop on a worker thread; answers
 * g_DiagState). */
MORIX_EXPORT uint32_t RunFCPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t StartAdapterDiagnosticsFCPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateFCPingThreadTest(SDMDevice *device);
MORIX_EXPORT uint32_t RunCTPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t StartAdapterDiagnosticsCTPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateCTPingThreadTest(SDMDevice *device);
MORIX_EXPORT uint32_t RunCTFabricTraceRouteTest(SDMDevice *device);
MORIX_EXPORT uint32_t StartAdapterDiagnosticsCTFabricTraceRouteTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateCTFabricTraceRouteThreadTest(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
