/* Millisecond real-time values, their arithmetic and a millisecond sleep. */
#ifndef MORIX_BKTIME_H
#define MORIX_BKTIME_H

#include <stdint.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Two signed 64-bit fields, so a value takes 16 bytes without padding, which the assertion below
   pins. */
typedef struct RTimeValue {
    int64_t seconds;
    int64_t nanoseconds;
} RTimeValue;

MORIX_EXPORT void bkRTime(RTimeValue* value);
MORIX_EXPORT void bkIncRTime(RTimeValue* value, int32_t milliseconds);
MORIX_EXPORT int32_t bkCompRTime(const RTimeValue* a, const RTimeValue* b);
/* The result is 32-bit, so it can express at most 2,147,483,647 ms, about 24.8 days, although the
   two values can lie much further apart. */
MORIX_EXPORT int32_t bkMSDiffRTime(const RTimeValue* a, const RTimeValue* b);
MORIX_EXPORT int bkmsleep(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(RTimeValue) == 16);
#endif

#endif
