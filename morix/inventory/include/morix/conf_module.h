/* The persistent store's text mirrored into the "OPTIONS" variable of the
 * configuration table inside the FC driver's companion "<module>_conf"
 * kernel module object, rewritten in place. */
#ifndef MORIX_CONF_MODULE_H
#define MORIX_CONF_MODULE_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The store text with its terminator, at most. */
#define BKAPI_OPT_VALS_SIZE 300000u

/* Copies the "OPTIONS" value of the module's table into `content`
 * (BKAPI_OPT_VALS_SIZE bytes, always terminated). 0; 1 on any failure. */
MORIX_EXPORT int bkapi_get_opt_vals(const char *module, char *content);
/* Writes the current text of the store file "/etc/<module>.conf" into the
 * "OPTIONS" value of the module's table; `content` is not used. 0, also
 * when the object holds no "<module>_conf" table; 1 on failure. */
MORIX_EXPORT int bkapi_set_opt_vals(const char *module, const char *content);

#ifdef __cplusplus
}
#endif

#endif
