/* The check of a LUN persistent (udev) name typed by the user. */
#ifndef MORIX_UDEVNAMECHECK_H
#define MORIX_UDEVNAMECHECK_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refusals of ValidateUdevLUNNames. */
#define UDEV_NAME_EMPTY (-1)
#define UDEV_NAME_TOO_LONG (-2)
#define UDEV_NAME_LEADING_SLASH (-4)
#define UDEV_NAME_BAD_CHARACTER (-6)

/* 0 when `name` is acceptable: 1 to `maxLength` characters, the first not
 * '/', each a letter, a digit, '_', '@', '#' or '%'. Otherwise the first
 * refusal, in that order: -1 missing or empty, -2 too long, -4 leading
 * '/', -6 another character. */
MORIX_EXPORT int ValidateUdevLUNNames(const char *name, int maxLength);

#ifdef __cplusplus
}
#endif

#endif
