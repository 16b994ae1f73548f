/* Text helpers of the EDif configuration reader that the flash image
 * updaters share. */
#ifndef MORIX_EDIFCONFIG_H
#define MORIX_EDIFCONFIG_H

#include "morix/morix_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new text holding the last n characters of text (all of it when n is
 * longer); null for a null text or when allocation fails. Release the copy
 * with CoreFree. */
MORIX_EXPORT char *RightTrim(const char *text, size_t n);

#ifdef __cplusplus
}
#endif

#endif
