/* The EDif configuration folder as the command-line tool records it, and the
 * test of an adapter's EDif (FC authentication and encryption) support. */
#ifndef MORIX_EDIFPATH_H
#define MORIX_EDIFPATH_H

#include "morix/morix_types.h"

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The EDif configuration file inside its folder. */
#define EDIF_CONFIG_FILE_NAME "auth-els.conf"
/* Tool property keys naming the folder, in the order they are tried. */
#define EDIF_CONFIG_PATH_KEY "node.agent.edif.config.path"
#define EDIF_SOURCE_PATH_KEY "node.agent.edif.source.path"

/* 1 when "<folder>/auth-els.conf" fits 259 characters and names a regular
 * file (the folder is a path of the system), else 0; 0 for null. */
MORIX_EXPORT int EDifFolderHoldsConfigFile(const char *folder);

/* Records the EDif folder that the tool property file's keys name (the
 * first one holding a regular "auth-els.conf"): 0, or -1 with nothing
 * recorded. */
MORIX_EXPORT int TUVOSetEDiffConfigPath(void);

/* 1 when the port's subsystem ids mark an EDif-capable adapter, else 0;
 * 0 for null. */
MORIX_EXPORT int CoreIsAdapterWithEncryption(const SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
