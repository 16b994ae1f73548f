/* The process-wide outcome of the diagnostics tests, read by the callers
 * of a test and written by the tests and their reports. */
#ifndef MORIX_DIAGGLOBALS_H
#define MORIX_DIAGGLOBALS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result code of the last test (0 passed). */
MORIX_EXPORT extern int32_t g_iDiagResult;
/* Target errors of the read/write buffer family counted so far in this
 * process; 0 at load. Only the diagnostics code starts it again. */
MORIX_EXPORT extern int32_t g_iDiagTotalErrors;
/* Pass counter of the diagnostics console loops. */
MORIX_EXPORT extern int32_t g_TotalRun;
/* 1 once a test found a target failure the on-error action acts on; the
 * diagnostics console loops clear it when they start. */
MORIX_EXPORT extern int32_t g_bDiagErr;

#ifdef __cplusplus
}
#endif

#endif
