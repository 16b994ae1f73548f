/* What the tool start leaves for the rest of the engine. */
#ifndef MORIX_TOOLSTART_H
#define MORIX_TOOLSTART_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the host system type is "ia64": the boot settings are then
 * the EFI host's. 0 at load; the command-line start sets it. */
MORIX_EXPORT extern int32_t g_bIsIA64Host;
/* The second EFI host flag; nothing in this system sets it, so it stays 0. */
MORIX_EXPORT extern int32_t g_MacOSXi386;

#ifdef __cplusplus
}
#endif

#endif
