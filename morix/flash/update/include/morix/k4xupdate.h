/* The K4X converged family's (chip type 17) flash update from a multi-boot
 * image file: seven regions, one copy of each, written in a fixed order
 * (FCoE, iSCSI and NIC boot code, CRBInit, boot loader, Varnick, then the
 * firmware of the adapter's chip revision), then the version keywords of
 * the VPD region 0x81.
 *
 * The update runs under the flash update lock in three steps: read (the
 * image file whole, the flash layout, the adapter's FCoE boot code whose
 * BIOS defaults the new one keeps), build (validation, combining and every
 * region buffer; no flash I/O) and write. The flash holds one copy of each
 * region, so an image the build refuses leaves the adapter as it was. */
#ifndef MORIX_K4XUPDATE_H
#define MORIX_K4XUPDATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Entries of the update sequence: the seven regions the update writes, then
 * the VPD region, which the VPD step rewrites after them. */
#define K4X_SEQUENCE_LENGTH 8u
#define K4X_REQUIRED_REGIONS 7u

/* The write gates' answers when they write nothing. */
#define K4X_FC_GATE_REFUSED 19u
#define K4X_ETHERNET_GATE_REFUSED 8u

/* Updates the adapter whose flash is written through `device` from the
 * image file. 0 when all seven regions were written (a VPD step that failed
 * shows only in the final message); otherwise 1, 8, 33, 34 (a request for
 * other than all regions, a region or component that does not fit or is
 * missing, the BIOS defaults that cannot be kept, or a failed region
 * write: "(n of 7)"), 36, 37, 38, 115, 286, 450, 451, 452, 453, 505, 506,
 * 507. */
MORIX_EXPORT uint32_t CNAK4ORevA0ptionROMRegionUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* Clears the first `count` entries, then stores 0x07, 0x4F, 0x2E, 0x70,
 * 0x72, 0x73, the firmware region of the chip revision (0x74 on revision
 * 0x54, 0x97 on every other) and 0x81 in the first eight, whatever `count`
 * is: the list holds at least eight entries. Nothing for null. */
MORIX_EXPORT void InitK4XFlashUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision);

/* The write gates, the update's only way to the region writer
 * (AppUpdateOptionRomEx2): they write only the family's regions and answer
 * the reset-disabled answer 0x20000100 as 0.
 * FCUpdateK4XOptionRom, for a request of all regions (0xFF): 0x07, 0x4F,
 * 0x70, 0x72, 0x73, 0x81 and the firmware region of the adapter's chip
 * revision; for a request of one region: that region alone. 19 for no
 * device, no buffer or a region it does not write.
 * EthernetUpdateK4XOptionRom, for a request of all regions only: 0x2E, 0x7A
 * and 0x7B. 8 for no device, no buffer or a region it does not write. */
MORIX_EXPORT uint32_t FCUpdateK4XOptionRom(SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size,
                                           uint16_t disableReset);
MORIX_EXPORT uint32_t EthernetUpdateK4XOptionRom(SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size,
                                                 uint16_t disableReset);

#ifdef __cplusplus
}
#endif

#endif
