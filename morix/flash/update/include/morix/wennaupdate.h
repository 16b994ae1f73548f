/* The Wenna flash update (chip types 21 and 24: the converged adapters and
 * the 16 Gb FC adapters): a multi-boot image written into the one copy of
 * each flash region of a Wenna adapter.
 *
 * It runs under the flash update lock in three steps: read (the image file
 * whole, the flash layout, the running FC and FCoE boot code the new ones
 * take the adapter's BIOS defaults from), build (validation, combining,
 * every region buffer with its component, the layout table behind boot code
 * and the defaults carried in; no flash I/O), write (the ten image regions
 * in sequence order, five seconds apart, then the Flash Memo Block and the
 * version keywords of the NIC/CNA VPD and both FC VPD copies). Nothing
 * reaches the flash unless the whole build succeeded. */
#ifndef MORIX_WENNAUPDATE_H
#define MORIX_WENNAUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Entries of the Wenna flash update sequence (ten image regions, then the
 * NIC/CNA VPD and the two FC VPD copies), and the image regions a whole
 * update writes at most. */
#define WENNA_SEQUENCE_LENGTH 13u
#define WENNA_REQUIRED_REGIONS 10u

/* Writes the image file into the adapter's flash; `disableReset` 1 asks the
 * FC library not to reset the adapter after each region write (a write the
 * library answers "written, reset disabled" makes every later one ask the
 * same). A tool status: 0 (flash written; a VPD that could not be updated
 * changes only the message), 1, 8, 33, 34 (a region write failed, more than
 * ten region writes, a request for other than all regions, a component
 * longer than its region, or with the layout table behind boot code longer
 * than its region or the 256 KiB boot-code buffer), 36 (the running FC or
 * FCoE boot code unreadable, or larger than 256 KiB), 37, 38, 115, 286,
 * 450-453, 458, 505-507 and any other status a validator gives. */
MORIX_EXPORT uint32_t CNAWennaOptionROMRegionUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* Clears the first `count` entries of `sequence`, then writes the thirteen
 * codes of the sequence (0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4,
 * 0x01, 0x97, 0x81, 0x14, 0x16) whatever `count` is: the array holds at
 * least thirteen entries. The chip revision is not used. Nothing for a null
 * array. */
MORIX_EXPORT void InitWennaPFlashUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision);

/* Writes `size` bytes of `buffer` to flash region `region` of the port
 * (options word 0). 19 without a device or buffer; 0 also when the FC
 * library answers 0x20000100 (written, reset disabled); else the library's
 * answer. */
MORIX_EXPORT uint32_t FCUpdateWennaOptionRom(SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
