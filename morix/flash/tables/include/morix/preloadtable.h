/* The firmware preload table as an operator handles it: saved from an
 * adapter to a data file through its template, written back from such a
 * file to one adapter, to every adapter whose payload file is newer, and by
 * the factory commands. Each command builds one message (printed, or in XML
 * mode emitted as the command's status report). */
#ifndef MORIX_PRELOADTABLE_H
#define MORIX_PRELOADTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses besides the template engine's (morix/fwtableutils.h). */
#define PRELOAD_CHIP_REFUSED 121u
#define PRELOAD_VIRTUAL_PORT 286u
#define PRELOAD_NOT_SUPPORTED 7u
/* Written, but the driver kept the adapter from resetting. */
#define PRELOAD_WRITTEN_RESET_DISABLED 201u
#define PRELOAD_WRITE_FAILED 350u
#define PRELOAD_NO_ADAPTERS 215u
/* The active image set of a dual-set adapter is neither the first nor the
 * second: nothing is written. */
#define PRELOAD_ACTIVE_COPY_UNKNOWN 36u

/* Saves the adapter's preload table as a data file: 8 no device, 7 adapter
 * not supported, 121 chip type below 12, 13 or 17, the region layer's
 * status, 115, 194 template missing (1 for a chip type without one), the
 * template check's or the writer's status, 353 no version record, 0. */
MORIX_EXPORT uint32_t SaveFwAreaDataToFile(SDMDevice *device, const char *fileName);
/* The save as a command, with its message: 8 ("No compatible HBA(s) found
 * in current system !"), 286 for a virtual port, else the save's status. */
MORIX_EXPORT uint32_t SaveAdapterFirmwareTableToFile(SDMDevice *device, const char *fileName);
/* Converts a binary image file of region 0x13, 0x2B or 0xBA into a data
 * file: 8, 7, 115 (also a region without a known image size), 1 the binary
 * file cannot be opened, 6 its size is not the image's, 194, the writer's
 * status. */
MORIX_EXPORT uint32_t SaveDbgFwAreaDataToFile(SDMDevice *device, uint32_t region, const char *binaryFileName,
                                              const char *fileName);

/* Writes the preload table built from a data file to the adapter, with its
 * message: 8, 286, 121 chip type not 12, 15, 21, 24, 25 or 27, 7, 1 or 13
 * the file cannot be opened or measured, 36 a dual-set adapter whose active
 * set is unknown, the region layer's status, 115, the file check's or
 * builder's status, 0 written, 201 written with the reset disabled, 350
 * the write failed. On chip type 15 bytes 148-163 of the adapter's table
 * are kept (and the checksum made anew). */
MORIX_EXPORT uint32_t UpdateAdapterFirmwareTableFromFile(SDMDevice *device, const char *fileName);

/* Bytes 148-163 of `currentTable` into `newImage`: -1 for a null pointer,
 * else 0. */
MORIX_EXPORT int PreserveFirmwarePreloadData(uint8_t *newImage, const uint8_t *currentTable);
/* The later families' kept bytes (128-159 on chip type 21, 5440-5471 on 24,
 * 25 and 27, none on others); 0. */
MORIX_EXPORT int PreserveWennaFirmwarePreloadData(int chipType, uint8_t *newImage, const uint8_t *currentTable);

/* Updates every eligible adapter (not virtual, chip type 12 or above,
 * `family` 1, 3, 5, 7 or 8, `subsystemDeviceId` 0xFFFF or its own) from its
 * payload file `fileName` when that is newer; an equal or older file counts
 * as done. 0 all done, 350 otherwise (also a missing payload file), 1 or 13
 * at the first payload file that cannot be opened or measured, 215 no
 * adapters. */
MORIX_EXPORT uint32_t UpdateFWPreloadTableToAllHBAs(const char *fileName, uint32_t family, uint16_t subsystemDeviceId);

/* Factory commands; `family` is the factory family code, `subsystemDeviceId`
 * 0xFFFF serves every adapter. */
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                         uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(const char *fileName, uint32_t family,
                                                                         uint16_t subsystemDeviceId);
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToWennaHBAPort(SDMDevice *device, const char *fileName,
                                                                              uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToFCHBAPort(SDMDevice *device, const char *fileName,
                                                                           uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllWennaHBAs(const char *fileName, uint32_t family,
                                                                              uint16_t subsystemDeviceId);
MORIX_EXPORT uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllFCHBAs(const char *fileName, uint32_t family,
                                                                           uint16_t subsystemDeviceId);

#ifdef __cplusplus
}
#endif

#endif
