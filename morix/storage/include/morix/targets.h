/* Discovered targets of the tool device list's ports. */
#ifndef MORIX_TARGETS_H
#define MORIX_TARGETS_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* After a rebuild of the device database: every LUN's selection to be
 * saved (LunNewData) starts as its current selection (LunData). */
MORIX_EXPORT void CoreInitializeTargets(void);

#ifdef __cplusplus
}
#endif

#endif
