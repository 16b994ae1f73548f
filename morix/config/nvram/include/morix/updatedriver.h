/* The process-wide reboot flag of NVRAM changes. */
#ifndef MORIX_UPDATEDRIVER_H
#define MORIX_UPDATEDRIVER_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>

/* 1 when the last NVRAM commit took effect without a reboot (the NVRAM was
 * reloaded and the firmware re-initialised); 0 at load and while a reboot
 * is still needed. C++ sees it as an atomic: a commit on one thread and a
 * reader on another never tear or race. The atomic has the layout of the
 * plain 32-bit integer that C sees under the same unmangled name. */
extern "C" MORIX_EXPORT std::atomic<int32_t> bNoRebootReq;
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && alignof(std::atomic<int32_t>) == alignof(int32_t) &&
              std::atomic<int32_t>::is_always_lock_free);

extern "C" {
#else
MORIX_EXPORT extern int32_t bNoRebootReq;
#endif

/* Stores `value` in bNoRebootReq. */
MORIX_EXPORT void SetNoRebootRequired(int32_t value);
/* The value of bNoRebootReq. */
MORIX_EXPORT int32_t IsNoRebootRequired(void);

#ifdef __cplusplus
}
#endif

#endif
