/* The one path by which a changed NVRAM image reaches a port (the commit),
 * the HBA parameters record written into and read from NVRAM images, the
 * re-read after a change, and the console operations that apply the
 * user's pending parameter settings. */
#ifndef MORIX_NVRAMCOMMIT_H
#define MORIX_NVRAMCOMMIT_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the NVRAM operations (besides 0, 8 and SD statuses). */
#define MORIX_NVRAM_NOT_ENABLED 7      /* port not enabled for parameter changes */
#define MORIX_NVRAM_NOT_READABLE 81    /* the NVRAM cannot be read */
#define MORIX_NVRAM_UPDATE_FAILED 82   /* write, auxiliary image status or activation failed */
#define MORIX_NVRAM_PRESERVE_FAILED 83 /* the carry-over from the port's images failed */

/* Bytes of a port's NVRAM image: 256 on chip types 0 to 7, 512 above. */
MORIX_EXPORT uint32_t GetNvramImageSize(const SDMDevice *device);

/* Commits a complete image of `size` bytes to the port. The port's
 * identity (option nonzero) or identity and boot settings (option 0) are
 * carried over into a copy of the image, the copy is written, on chip type
 * 27 the NVRAM component of the auxiliary image status is switched, and
 * with reload nonzero the firmware is asked to take the image over; the
 * reboot flag tells whether it did. After a successful write the caller's
 * image holds what was written and DeviceCurrentNVRAM what the adapter
 * reports; after a failure both are as they were. Returns 0, 8, 81, 82,
 * 83, or the failed write's SD status (0x20000064 for a null image or a
 * size of 0 or above 512). */
MORIX_EXPORT uint32_t updateNVRam(SDMDevice *device, uint8_t *image, uint32_t size, uint32_t option, uint16_t reload);

/* Writes the record's general settings into a copy of DeviceCurrentNVRAM and
 * commits it without carry-over and without re-reading. Once the adapter
 * holds the new image DeviceCurrentNVRAM does too; a failed write or
 * auxiliary image status leaves it and the reboot flag as they were.
 * Returns 0, 8, 82, or a failed activation's SD status (other than
 * 0x20000100). */
MORIX_EXPORT uint32_t UpdateHBAParameters(SDMDevice *device, const HBAParamsInfo *record);

/* Re-reads the port's NVRAM into DeviceCurrentNVRAM (untouched when the read
 * fails): 0, 8, or the read's SD status. */
MORIX_EXPORT uint32_t PostVerifyHBAParameter(SDMDevice *device);

/* Writes the record's general settings into the caller's image (of the
 * port's image size) and commits it with updateNVRam(option, reload 1).
 * Returns 8 or the commit's result. */
MORIX_EXPORT uint32_t SaveAdapterNVRAMSettings(SDMDevice *device, uint8_t *image, const HBAParamsInfo *record,
                                               uint32_t option);

/* Fills the record from the caller's image (of the port's image size): the
 * general settings and the boot part. 0, or 8 without a device. */
MORIX_EXPORT uint32_t GetAdapterNVRAMSettings(SDMDevice *device, const uint8_t *image, HBAParamsInfo *record);

/* Console operations: apply the command line's pending HBA parameter
 * settings to one port or to every port of the tool's device list; the
 * selector chooses which of the port's copies GetHBAParamsInfo reads into.
 * SetAdapterNVRAM returns 0, 7, 8, 81, 82 or UpdateUserNVRAMConfig's code;
 * SetAllAdapterNVRAM 0, 7, 8, 81 or 82 (the last failure of the walk). */
MORIX_EXPORT uint32_t SetAdapterNVRAM(SDMDevice *device, uint32_t selector);
MORIX_EXPORT uint32_t SetAllAdapterNVRAM(uint32_t selector);

#ifdef __cplusplus
}
#endif

#endif
