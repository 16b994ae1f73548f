/* The command line's option switches that the tool engine reads. The
 * command line sets them; every other part of the library only reads them. */
#ifndef MORIX_OPTIONSTATE_H
#define MORIX_OPTIONSTATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while the interactive menu mode runs (displays pause per port). */
MORIX_EXPORT extern int32_t bMenu;
/* Nonzero while a command runs over all adapters: each adapter's report then
 * leaves the document's main header and footer to the command. */
MORIX_EXPORT extern int32_t bAllHBA;
/* Family switches of the command line; the adapter-entry build honours them. */
MORIX_EXPORT extern int32_t bEnableWenna;
MORIX_EXPORT extern int32_t bEnableK4X;

#ifdef __cplusplus
}
#endif

#endif
