/* The tool's banner: its name, version, maker's notice and build; its
 * packed version; the table of its return codes. */
#ifndef MORIX_VERSIONBANNER_H
#define MORIX_VERSIONBANNER_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the banner on the console sink, one line at a time. */
MORIX_EXPORT void DisplayVersion(void);

/* 0x02050107 (major, minor, patch, build, one byte each). With a buffer,
 * also "2.5.1.7 <build date> <build time>", cut to `length` - 1 characters
 * and ended there. */
MORIX_EXPORT uint32_t GetAppVersion(char *buffer, int length);

/* The return codes of the exit-codes file as a table on the console sink
 * (after the XML report of them with XML output), pausing every 25 lines
 * in menu mode: 0 (or the XML report's result), 1 when the file cannot be
 * opened, 115 without memory. */
MORIX_EXPORT int DisplayAppExitCodes(void);

#ifdef __cplusplus
}
#endif

#endif
