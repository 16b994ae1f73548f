/* Where the templates of the flash configuration tables are found: under
 * the installation folder's "nvramdefs", first in the adapter's own folder
 * (x<vendor>/x<device>, or only x<device> for the maker's vendor id), then
 * in the common folder. Only a regular file counts as found. */
#ifndef MORIX_TEMPLATEFOLDERS_H
#define MORIX_TEMPLATEFOLDERS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the callers' path buffers. */
#define TEMPLATE_PATH_SIZE 256
/* The status of a template found in neither folder. */
#define TEMPLATE_FILE_MISSING 194u
/* The maker's own PCI vendor id. */
#define TEMPLATE_MAKER_VENDOR_ID 0x1E6Bu

/* Template names by index (0 "fwarea.dat" ... 11 "fbc_t27.dat"; index 4
 * and any index past 11 have none); null when the index has no name. */
MORIX_EXPORT const char *FWAreaTemplateName(int index);

/* 0 with the template's path in `path` (TEMPLATE_PATH_SIZE bytes); 194
 * when the index has no name or neither folder holds the file, `path` then
 * holding the common-folder path tried. */
MORIX_EXPORT uint32_t FindFWAreaTemplateDir(char *path, uint16_t subsystemDeviceId, uint16_t subsystemVendorId,
                                            int index);

/* The MPI template of the chip type (15 "mpicfg1.dat", 17 "k4xcfg1.dat",
 * else "wennacfg1.dat"), looked up in the common folder only: 0 or 194.
 * The subsystem ids are not used. */
MORIX_EXPORT uint32_t FindMpiTemplateDir(char *path, uint16_t subsystemDeviceId, uint16_t subsystemVendorId,
                                         int chipType);

#ifdef __cplusplus
}
#endif

#endif
