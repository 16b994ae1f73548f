/* The FC binding of the flash-update library: the callbacks through which
 * the library reaches the FC functions of the converged adapters, and the
 * translation of library statuses into the unified API's. The device
 * context is the port's device record (SDMDevice, or a copy beginning with
 * the same fields). */
#ifndef MORIX_FCBKFU_H
#define MORIX_FCBKFU_H

#include <stdint.h>

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"
#include "morix/morixstatus.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the FC functions 0x8021, 0x8031, 0x8041, 0x2031 and 0x8044, each
 * once however often it is called; an ID already in the table stays as it
 * is, and nothing is appended past the table's 100 entries. */
MORIX_EXPORT void fcBKFUInit(void);

/* Callbacks; 0 on success, 1 on any failure (a null record or out-argument
 * included). */
MORIX_EXPORT uint32_t fcBKFUReadFlashRegion(void *device, uint32_t region, uint32_t size, uint8_t *buffer);
MORIX_EXPORT uint32_t fcBKFUWriteFlashRegion(void *device, uint32_t region, uint32_t size, uint8_t *buffer);
/* The table is allocated with malloc and handed over with its byte size,
 * (regions + 1) x 8; on failure the out-arguments are null and 0. */
MORIX_EXPORT uint32_t fcBKFUGetFlashLayoutTable(void *device, SDM_OPT_ROM_LAYOUT **table, uint32_t *size);
/* Levels 0 to 3 go to the library log's debug, information, warning and
 * error entries as finished text; other levels are dropped. */
MORIX_EXPORT void fcBKFULogMsg(int32_t level, const char *text);
/* The three point-separated decimal numbers of the running firmware's
 * version text; 1 when fewer are there (the numbers read stay stored). */
MORIX_EXPORT uint32_t fcBKFUGetRunningFirmwareVersion(void *device, uint32_t *major, uint32_t *minor, uint32_t *sub);

MORIX_EXPORT MorixStatus fcBKFUStatusToCNAStatus(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif
