/* "key=value" preference files. */
#ifndef MORIX_PREFS_H
#define MORIX_PREFS_H

#include "morix/morix_types.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest line of a preference file, newline included, without the
 * terminating zero. */
#define PREF_MAX_LINE 511

/* The read open of the agent preference file: always null. */
MORIX_EXPORT FILE *PrefOpenPreferenceFile(const char *path);
/* Opens (creates or empties) the file for reading and writing. */
MORIX_EXPORT FILE *PrefOpenPreferenceFileWriteMode(const char *path);
MORIX_EXPORT int PrefClosePreferenceFile(FILE *stream);
/* The value of `key`, pointing into a static buffer valid until the next
 * call; null when absent. */
MORIX_EXPORT char *PrefGetProperty(FILE *stream, const char *key);
MORIX_EXPORT int PrefSetProperty(FILE *stream, const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif
