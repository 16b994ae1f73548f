/* The Drusa (chip type 26) flash update: a multi-boot image written into
 * the one copy of each flash region of a converged Drusa adapter.
 *
 * It runs under the flash update lock in three steps: read (the image file
 * whole, the flash layout, the running FCoE boot code the new one takes the
 * adapter's BIOS defaults from), build (validation, combining, the length
 * of every component against its region, every region buffer; no flash
 * I/O), write (the nine image regions in sequence order, then the NIC/CNA
 * VPD's version keywords). Nothing reaches the flash unless the whole build
 * succeeded; the FCoE firmware the image may carry is combined but never
 * written. */
#ifndef MORIX_DRUSAUPDATE_H
#define MORIX_DRUSAUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Entries of the Drusa flash update sequence (nine image regions, then the
 * NIC/CNA VPD), and the image regions a whole update writes at most. */
#define DRUSA_SEQUENCE_LENGTH 10u
#define DRUSA_REQUIRED_REGIONS 9u

/* Writes the image file into the adapter's flash; `disableReset` 1 asks
 * the FC library not to reset the adapter after each region write. A tool
 * status: 0 (flash written; a VPD that could not be updated changes only
 * the message), 1, 8, 33, 34 (a region write failed, a request for other
 * than all regions, a component longer than its region, or a validation
 * status without a message of its own), 36, 37, 38, 115, 286, 450-453,
 * 458, 505-507. */
MORIX_EXPORT uint32_t CNADrusaOptionROMRegionUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* Clears the first `count` entries of `sequence`, then writes the ten codes
 * of the sequence (0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97,
 * 0x81) whatever `count` is: the array holds at least ten entries. The chip
 * revision is not used. Nothing for a null array. */
MORIX_EXPORT void InitDrusaFlashUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision);

#ifdef __cplusplus
}
#endif

#endif
