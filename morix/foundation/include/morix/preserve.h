/* Carrying an adapter's own values into new flash images before they are
 * written (board configuration, boot-code chip defaults and subsystem id),
 * recognising PLDM firmware-update packages, and writing a version record
 * into the blade adapter's two-wire VPD. The caller owns every buffer;
 * nothing here allocates or frees one. */
#ifndef MORIX_PRESERVE_H
#define MORIX_PRESERVE_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes the PLDM checks may read: the fixed package header (36 bytes) and
 * up to 15 characters of its version string. */
#define CORE_PLDM_HEADER_READ_SIZE 51u

/* The smallest board-configuration image the preservation accepts: it
 * reaches the flags byte of the fourth port. */
#define CORE_FBC_MIN_IMAGE_SIZE 3703u

/* 1 when the buffer starts a PLDM firmware-update package, else 0 (also for
 * null). The buffer must hold CORE_PLDM_HEADER_READ_SIZE readable bytes. */
MORIX_EXPORT int CoreIsPLDMFwImage(const uint8_t *buffer);
/* The package header size of a PLDM package, else 0 (also for null). Same
 * buffer rule as CoreIsPLDMFwImage. */
MORIX_EXPORT uint16_t CoreGetPLDMFwImageHeaderSize(const uint8_t *buffer);

/* Copies the adapter's transceiver polling, credit-recovery and FEC settings
 * and its subsystem ids into the new board-configuration image and
 * recomputes its checksum. 0 on success, -1 on failure; every failure before
 * the copy leaves the new image unchanged. */
MORIX_EXPORT int CorePreserveFCBrdCfgData(SDMDevice *device, const uint8_t *current, uint32_t currentLength,
                                          uint8_t *image, uint32_t imageLength);
/* Copies the adapter's subsystem id and chip-defaults block into every x86
 * image of the new boot code. 0 when the chain's last image is reached, -1
 * otherwise; images patched before a failing one stay patched. */
MORIX_EXPORT int CorePreserveYDQDefaults(SDMDevice *device, const uint8_t *current, uint32_t currentLength,
                                         uint8_t *image, uint32_t imageLength);

/* Kind 20 with a version text: writes "V:<version>,D:<date>,A:Y,T:M" (36
 * bytes) into the two-wire VPD and pulses bit 4 of the status register.
 * Returns the status of the last transfer, 0 when nothing was done. */
MORIX_EXPORT SDStatusCode CoreUpdateVersionInI2cVpdOverAll(int handle, uint16_t port, const char *version,
                                                           const char *date, uint32_t kind);
/* The same on port 0. */
MORIX_EXPORT SDStatusCode CoreHandleVersionInI2cVpdOverAll(int handle, uint32_t kind, const char *version,
                                                           const char *date);

#ifdef __cplusplus
}
#endif

#endif
