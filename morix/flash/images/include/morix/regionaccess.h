/* Whole flash regions: reads through the adapter's region layout, retried
 * while the adapter resets, under the OS layer's critical section (which the
 * caller must not hold); writes retried the same way, without a lock; and
 * the choice of the port through which a multi-port adapter's flash is
 * written. */
#ifndef MORIX_REGIONACCESS_H
#define MORIX_REGIONACCESS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the region reads (besides 0, 8 no device and 115 no memory). */
#define REGION_READ_FAILED 36u   /* unreadable, not found by a data read, or too large for the buffer */
#define REGION_NOT_IN_LAYOUT 37u /* size query: code not listed; data read: no regions at all */
#define REGION_LAYOUT_UNREADABLE 38u

/* The region's size in `*size` (0 at entry), after one test read of the
 * whole region. A layout without regions gives 0 with size 0. */
MORIX_EXPORT uint32_t GetOptionROMRegionSize(const SDMDevice *device, uint32_t region, uint32_t *size);

/* Reads the whole region into `buffer`. On entry `*size` is the buffer's
 * capacity; on return the region's size (0 when the region was not found).
 * A region larger than the capacity gives 36 without a read. */
MORIX_EXPORT uint32_t GetOptionROMRegionData(const SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t *size);

/* Region writes: the FC library's answer, after up to 30 attempts 10 seconds
 * apart while the adapter answers busy or resetting (0x20000067,
 * 0x20000075). A null record or buffer gives 0x20000064 without a write.
 * The data's size may not exceed the region's. */

/* Through the block-aligned writer; 0x20000100 (written, not activated) is
 * handed back as it is. */
MORIX_EXPORT SDStatusCode AppUpdateOptionRomEx2(const SDMDevice *device, uint8_t *buffer, uint32_t region,
                                                uint32_t size, uint16_t disableReset);
/* As AppUpdateOptionRomEx2 with the caller's DisableReset word, read anew
 * for each attempt; on 0x20000100 the word is set to 1. A null word counts
 * as 0. */
MORIX_EXPORT SDStatusCode AppUpdateOptionRomEx3(const SDMDevice *device, uint8_t *buffer, uint32_t region,
                                                uint32_t size, uint16_t *disableReset);
/* Through the older writer; 0x20000100 is answered as 0. */
MORIX_EXPORT SDStatusCode AppUpdateOptionRomEx(const SDMDevice *device, uint8_t *buffer, uint32_t region, uint32_t size,
                                               uint16_t disableReset);

/* The port record through which the adapter's flash is written: the given
 * one, or another physical port of the same adapter (same serial number,
 * port number = the given record's DeviceFlashSequenceNumber - 1); null only
 * for null. */
MORIX_EXPORT SDMDevice *FindSDMDeviceToUpdateFlash(SDMDevice *device);
/* 0 when the candidate sits on the reference's PCI bus and device and its
 * function number is not above the reference's; else 0xFFFFFFFF. */
MORIX_EXPORT uint32_t IsReallyTheSameDevice(const SDMDevice *candidate, const SDMDevice *reference);
/* Bus (low byte of PciBusNumber), device (PciSlotNumber's low byte >> 3) and
 * function (PciSlotNumber & 7); each output may be null; 0s for no record. */
MORIX_EXPORT void GetPCIBusDevFuncNumbers(const SDMDevice *device, uint8_t *bus, uint8_t *slot, uint8_t *function);

#ifdef __cplusplus
}
#endif

#endif
