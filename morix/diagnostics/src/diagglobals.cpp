// The process-wide outcome of the diagnostics tests.
#include "morix/diagglobals.h"

extern "C" {

int32_t g_iDiagResult = 0;
int32_t g_iDiagTotalErrors = 0;
int32_t g_TotalRun = 0;
int32_t g_bDiagErr = 0;

}  // extern "C"
