/* The agent core's console log. */
#ifndef MORIX_CORELOG_H
#define MORIX_CORELOG_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

MORIX_EXPORT int CoreLogMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
MORIX_EXPORT int CorePrint(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* kind 0 date, 1 time, 3 digits only, any other date and time. The text
 * lives in one static buffer overwritten by each call. */
MORIX_EXPORT char* CoreGetTimestamp(int kind);

#ifdef __cplusplus
}
#endif

#endif
