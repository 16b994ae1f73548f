/* The D-Port (diagnostic port) test: the single-shot runs the unified API
 * calls on its own thread (one record filled per run), the retry loops
 * around the driver access library's D-Port entries, the result display
 * and the command line's console run with its creator. */
#ifndef MORIX_DPORTTEST_H
#define MORIX_DPORTTEST_H

#include "morix/dportresult.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_diag.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the D-Port option of the port's current NVRAM image is on, else 0
 * (also for no device). */
MORIX_EXPORT uint32_t CheckAdapterDPortOption(SDMDevice *device);

/* Runs the test once (first version: the driver arms it, waits 90 seconds
 * and fetches the result) and fills `result`: the port's identity, start
 * and stop times, the mailbox words and, on success, the result data; on a
 * failure HBAOveralTestResult tells why. Sets g_iDiagResult. Returns
 * `result`; null for a null `result` or device. */
MORIX_EXPORT DPortTestResult *DPortDiagnosticTest(SDMDevice *device, DPortTestResult *result);
/* The same with the second version, which adds the optical powers. */
MORIX_EXPORT DPortTestResult *DPortDiagnosticTestV2(SDMDevice *device, DPortTestResult *result);

/* Up to ten attempts of the library's D-Port entry, 5 seconds apart while
 * the switch answers busy; g_DiagState set to 1 by another thread ends
 * them before the next attempt. Return the status of the last attempt. */
MORIX_EXPORT SDStatusCode AppRunDportDiagTestEx(SDMDevice *device, PDPORT_DATA data);
MORIX_EXPORT SDStatusCode AppRunDportDiagTestEx2(SDMDevice *device, PDPORT_DATA_V2 data);
/* The same around the legacy entry, with the caller's buffer of `size`
 * bytes. */
MORIX_EXPORT SDStatusCode AppRunDportDiagTest(SDMDevice *device, uint8_t *buffer, uint32_t size);

/* Shows a run's record (console, or the XML report when XML output is on)
 * and returns the test's result code: 0 passed, 71 failed or refused by
 * the adapter, 56 to 59, 77 or 78 by the failure reason; 0 for a null
 * record. */
MORIX_EXPORT uint32_t DisplayAdapterDPortDiagnosticResult(SDMDevice *device, DPortTestResult *result);

/* The command line's D-Port test: the entry's gates, then the console run. */
MORIX_EXPORT uint32_t RunDPortDiagnosticTest(SDMDevice *device);
/* The console run: the port's gates, the test, its display. */
MORIX_EXPORT uint32_t StartAdapterDPortDiagnosticsTest(SDMDevice *device);
/* The console run on a worker thread; returns g_iDiagResult. */
MORIX_EXPORT uint32_t CreateDPortDiagnosticThreadTest(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
