/* Change detection over the core device list: the event sweep, the
 * port-state sweep and the LUN-path sweep, and the skip-AEN flag. */
#ifndef MORIX_CORECHANGE_H
#define MORIX_CORECHANGE_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CORE_REBUILD_REQUESTED or 0. In single-user mode a change sets
 * g_configChange and the sweep answers 0. */
MORIX_EXPORT int32_t CoreHandleAEN(void);
MORIX_EXPORT int32_t CoreHandlePortStateChange(void);
/* Always 0. */
MORIX_EXPORT int32_t CoreHandleLunPathChange(void);
/* The skip-AEN switch (0 at load): while it is set the polling loop fetches
 * no events and the port-state sweep asks for no rebuild. */
MORIX_EXPORT void CoreSetSkipAen(int value);
MORIX_EXPORT int CoreGetSkipAen(void);

#ifdef __cplusplus
}
#endif

#endif
