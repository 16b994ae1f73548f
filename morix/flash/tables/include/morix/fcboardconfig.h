/* The FC board configuration of the later FC families (the combined FC
 * board config and serdes image, region 0xBA) written from a data file to
 * one adapter port, and the factory commands that do it for one port or for
 * every eligible port. The region is written where it was read: no copy is
 * switched and no auxiliary image status is touched. */
#ifndef MORIX_FCBOARDCONFIG_H
#define MORIX_FCBOARDCONFIG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define FCBC_NOT_SUPPORTED 7u
#define FCBC_VIRTUAL_PORT 286u
/* Written, but the driver kept the adapter from resetting. */
#define FCBC_WRITTEN_RESET_DISABLED 201u
/* A factory command that updated nothing, or whose update failed; also an
 * update that could not take the library lock (nothing written). */
#define FCBC_FACTORY_FAILED 360u

/* Reads `region`, builds it from the data file (updateWennaFCBoardCfgBuffer)
 * and writes it back to the same region with the adapter's reset disabled:
 * 8 no device, 286 virtual port, 7 not supported, 1 or 13 the file cannot
 * be opened or is empty, the region layer's status, 115, the builder's
 * status, 0 written, 201 written with the reset refused by the driver, 360
 * the library lock (held from the read to the write) could not be had, else
 * the driver's status of the failed write. Prints the progress line and
 * "Success" or "Failed". */
MORIX_EXPORT uint32_t UpdateFCBoardCfgFromDatFile(SDMDevice *device, uint32_t region, const char *fileName);

/* Factory update of region 0xBA of one port for the family code's chip
 * types: 3 with 21 or 24, 7 or 8 with 25, 9 with 27. The update's status;
 * 360 for no device, a virtual port or any other pair. */
MORIX_EXPORT uint32_t FABWERKUpdateFCBoardConfigFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                  uint32_t family);

/* Factory update of every port that is not virtual, of chip type 21 or 24
 * with family code 3 or of chip type 25 with code 7, whose subsystem device
 * id is `ssdidFilter` (0xFFFF: any) and whose flash the port may update.
 * 8 no adapters, 1 or 13 the file cannot be opened or is empty, 360 when
 * any update failed, else 0. */
MORIX_EXPORT uint32_t FABWERKUpdateFCBoardConfigFromFileToAllHBAs(const char *fileName, uint32_t family,
                                                                  uint16_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif
