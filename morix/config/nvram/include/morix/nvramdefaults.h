/* A port's NVRAM put back to its factory defaults: from the default image
 * the boot BIOS carries (chip types 0 to 26), from the port's own default
 * region of the flash (chip type 27), or from the port's NVRAM definition
 * file; the one-port report and the walk over every port. */
#ifndef MORIX_NVRAMDEFAULTS_H
#define MORIX_NVRAMDEFAULTS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the restore besides 0, 8, 115, 121 and the commit's codes. */
#define MORIX_RESTORE_ID_MISMATCH 10     /* the default image is for other subsystem ids */
#define MORIX_RESTORE_INVALID_IMAGE 35   /* no valid signature or checksum */
#define MORIX_RESTORE_AREA_UNREADABLE 36 /* the BIOS region cannot be read */
#define MORIX_RESTORE_FAILED 63          /* no default image found, or it was not written */
#define MORIX_RESTORE_INBOX_DRIVER 120   /* the platform vendor's inbox driver */
#define MORIX_RESTORE_UNSUPPORTED 121    /* preference key off, or chip type not supported */
#define MORIX_RESTORE_PENDING 201        /* written, takes effect after a reboot */
#define MORIX_RESTORE_VIRTUAL_PORT 286

/* The preference key that allows the BIOS restore where it is optional. */
#define NVRAM_SETDEFAULT_KEY "node.hba.nvram.setdefault.enable"

/* The restore itself, without a report. Chip types 0 to 26 take the image
 * after the first "MEYDQ " marker of the BIOS area (512 bytes from two
 * bytes after it; its subsystem ids at bytes 504-507 must be the port's;
 * chip types 0 to 7 commit its first 256 bytes) and commit it keeping the
 * port's identity; chip type 27 restores from flash. Returns 0, 8, 10, 36,
 * 63 (no marker, or too few bytes after it), 115, 120, 121,
 * RestoreNVRAMDefaultFromFlash's result or the commit's. */
MORIX_EXPORT uint32_t RestoreNVRAMDefault(SDMDevice *device);

/* Chip type 27: writes and activates the port's default region (0x191,
 * 0x193, 0x195, 0x197 by port index, 0x191 for any other index) whole.
 * 0 (reboot flag 1), 201 (activation pending, flag 0), 8, 63 (invalid
 * image, a region of size 0, or a failed write), 115, 121, or the size
 * query's code. */
MORIX_EXPORT uint32_t RestoreNVRAMDefaultFromFlash(SDMDevice *device);

/* 0 when the port can be restored (always below chip type 27; on 27 when
 * its default region holds a valid image); else 8, 35, 115, 121 or the
 * size query's code. */
MORIX_EXPORT uint32_t IsNvramRestoreDefaultFromFlashSupport(SDMDevice *device);

/* 0 for an image with the NVRAM signature and a zero word sum, 35
 * otherwise, 8 without a device. */
MORIX_EXPORT uint32_t ValidateNvramData(SDMDevice *device, const uint8_t *image, uint32_t size);

/* Restores from the port's NVRAM definition file, whose path is left in
 * the caller's buffer. 0, 1, 7, 8, 13, 115, the packer's code or the
 * commit's result. */
MORIX_EXPORT uint32_t LoadNVRAMDefaultToSpecificHBA(SDMDevice *device, char *path, uint32_t pathSize);

/* One port, reported as text or XML: 0, 8, 10, 63, 81, 115, 120, 121 or
 * 286. */
MORIX_EXPORT uint32_t RestoreDefaultNVRAM(SDMDevice *device);

/* Every physical port of the tool's device list: 0, 8 (no ports, or only
 * virtual ones) or 63 (a port failed). */
MORIX_EXPORT uint32_t RestoreNVRAMDefaultAllHBAs(void);

#ifdef __cplusplus
}
#endif

#endif
