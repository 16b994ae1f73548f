/* The first converged family's (chip type 15) flash update: a multi-boot
 * image file checked against the adapter, combined for its card type and
 * written region by region (NIC side first, FC side last), then the version
 * keywords of the FC and NIC VPD copies rewritten. Nothing is written until
 * every check that needs no write has passed. */
#ifndef MORIX_CNAUPDATE_H
#define MORIX_CNAUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Entries of the region write order. */
#define CNA_FLASH_UPDATE_SEQUENCE_LENGTH 6

/* The answer of a write gate that refuses a write (a region it does not
 * serve, a request for another region, no adapter or buffer). */
#define CNA_WRITE_REFUSED 8u

/* Updates the adapter from the image file. 0 also when a region writer
 * answered 0x20000100 (written, reset disabled) and when a VPD step failed
 * (the message tells); otherwise the tool status of the refusal or of the
 * failed region write. `disableReset` goes to every write and VPD step and
 * chooses the completion message. */
MORIX_EXPORT uint32_t CNAOptionROMRegionUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* The region write order: 0x2E, 0x41, 0x45, 0x40, 0x07, 0x01 into the six
 * entries of `sequence` (nothing for null). */
MORIX_EXPORT void InitCNAFlashUpdateSequence(uint32_t *sequence);

/* The NIC-side write gate: for a request of all regions (0xFF) and region
 * 0x2E, 0x40, 0x45 or 0x41, the block-aligned writer's answer (0x20000100
 * handed back as it is); otherwise CNA_WRITE_REFUSED without a write. */
MORIX_EXPORT SDStatusCode EthernetUpdateOptionRom(SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size,
                                                  uint16_t options);

/* The FC-side write gate: for a request of all regions and region 0x07 or
 * 0x01, or for the one region a request names (not 0xFF), the older
 * writer's answer (0x20000100 answered as 0); otherwise CNA_WRITE_REFUSED
 * without a write. */
MORIX_EXPORT SDStatusCode FCUpdateOptionRom(SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size,
                                            uint16_t options);

#ifdef __cplusplus
}
#endif

#endif
