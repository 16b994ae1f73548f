/* The tool's banner: its name, version, maker's notice and build. */
#ifndef MORIX_VERSIONBANNER_H
#define MORIX_VERSIONBANNER_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the banner on the console sink, one line at a time. */
MORIX_EXPORT void DisplayVersion(void);

#ifdef __cplusplus
}
#endif

#endif
