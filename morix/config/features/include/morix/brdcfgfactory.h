/* The factory commands of the converged adapters' board configuration
 * (region 0x71): a board-configuration data file applied to one port or to
 * every matching adapter, and the Wenna family's board configuration (0x71)
 * or FC board configuration (0xBA) saved to files. HBA types: 2 K4X (chip
 * types 16-18), 3 Wenna (21, 24), 6 Drusa (26). Each adapter is handled once,
 * through the port the flash update status check chooses. Messages go to
 * the console only. */
#ifndef MORIX_BRDCFGFACTORY_H
#define MORIX_BRDCFGFACTORY_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Failure of the update commands: nothing updated, or a port failed. */
#define BRDCFG_FACTORY_UPDATE_FAILED 1801u
/* Failure of the save commands. */
#define BRDCFG_FACTORY_SAVE_FAILED 360u

/* One port by HBA type, after the file check (1 cannot be opened, 13
 * corrupted); no port, a virtual port or an unknown HBA type: 1801;
 * otherwise the family command's status. */
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                         uint32_t hbaType);
/* One port of the family: 1801 for no port, a virtual port, another HBA
 * type or chip type; otherwise the board configuration update's status. */
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToK4XHBAPort(SDMDevice *device, const char *file,
                                                                            uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                              uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                              uint32_t hbaType);

/* Every adapter of the HBA type whose subsystem device id is the filter
 * (0xFFFF: every one): 8 without adapters; 1 or 13 from the file check;
 * 1801 when a port failed, no port was updated or the HBA type is unknown;
 * else 0. */
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(const char *file, uint32_t hbaType,
                                                                         uint32_t ssdidFilter);
/* The family's loop, without a file check of its own. */
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllK4XHBAs(const char *file, uint32_t hbaType,
                                                                            uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs(const char *file, uint32_t hbaType,
                                                                              uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllDrusaHBAs(const char *file, uint32_t hbaType,
                                                                              uint32_t ssdidFilter);

/* A Wenna-family port's region 0x71 (CNA) or 0xBA (FC) saved to the file:
 * 360 for no port, a virtual port, another HBA type or chip type; otherwise
 * the save's status. */
MORIX_EXPORT uint32_t FABWERKSaveCNABoardConfigToFile(SDMDevice *device, const char *file, uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKSaveFCBoardConfigToFile(SDMDevice *device, const char *file, uint32_t hbaType);

/* Every Wenna-family adapter saved to "<model>_<instance>_<name>" in the
 * folder of the given name (model characters other than letters, digits,
 * '.', '_' and '-' become '_'): 8 without adapters or when none was saved;
 * 360 when a port failed (a name over 255 characters fails its port);
 * else 0. */
MORIX_EXPORT uint32_t FABWERKSaveAllCNABoardConfigToFiles(const char *baseFileName, uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKSaveAllFCBoardConfigToFiles(const char *baseFileName, uint32_t hbaType);

#ifdef __cplusplus
}
#endif

#endif
