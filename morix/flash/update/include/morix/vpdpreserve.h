/* The VPD steps at the end of a converged or newer-family flash update: the
 * version keywords of a VPD region rewritten from the new image's versions
 * and the region written back (the first converged family's pairs of copies,
 * a blank primary copy rebuilt from the secondary one; the newer families'
 * regions read with retries and verified after the write), the validity
 * check the dual-image updaters run before they touch a VPD region, and the
 * cell that keeps the last VPD step's status. */
#ifndef MORIX_VPDPRESERVE_H
#define MORIX_VPDPRESERVE_H

#include "morix/flashversions.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the VPD steps besides 0, 8 (no adapter), 115 (no memory), the
 * region read's and size query's own statuses, the VPD field statuses of
 * morix/vpd.h (160 no start or end tag, 162 checksum, 164 keyword absent,
 * 166 blank) and an FC library status of a failed region write (0x20000100,
 * written with the reset disabled, counts as written everywhere). */
#define VPD_PRESERVE_NOT_NIC_REGION 26u  /* UpdateNicVpdRegion: not 0x2C or 0x2D */
#define VPD_PRESERVE_REGION_REFUSED 36u  /* region not taken (or no version record), or unreadable in 18 attempts */
#define VPD_PRESERVE_NO_IMAGE_TABLE 450u /* the combined image holds no layout table header */
#define VPD_PRESERVE_VERIFY_FAILED 161u  /* read back other than written; check: no start or end tag */
#define VPD_PRESERVE_VV_FAILED 168u      /* the "VV" keyword could not be rewritten */

/* Read attempts of the newer families' VPD regions and the pause after each
 * failed one. */
#define VPD_PRESERVE_READ_ATTEMPTS 18
#define VPD_PRESERVE_READ_PAUSE_SECONDS 5

/* The first converged family's NIC VPD copy 0x2C or 0x2D: "RM" (or, failing
 * that, "V9") gets the multi-boot version of the layout table at the start
 * of `image` (`imageSize` bytes); the first `size` bytes (at most 512, or
 * 1024 above chip type 15) are written back and, when `save` is given,
 * copied into it (it holds `size` bytes). */
MORIX_EXPORT uint32_t UpdateNicVpdRegion(SDMDevice *device, const uint8_t *image, uint32_t imageSize, uint32_t region,
                                         uint32_t size, uint8_t *save, uint16_t options);
/* Both NIC VPD copies; `size` is the layout's size of 0x2C. 0 also when copy
 * 1 is blank (a single-port adapter); a blank copy 0 is rebuilt from the
 * updated copy 1 (166 when that cannot be done). */
MORIX_EXPORT uint32_t UpdateAndRestoreNicVpds(SDMDevice *device, const uint8_t *image, uint32_t imageSize,
                                              uint32_t size, uint16_t options);

/* The first converged family's FC VPD copy 0x14 or 0x16: "V1", "V3", "V4",
 * "V5" where present, then "RM" or "V9" from `versions`; written back and
 * saved as above (`size` bytes, uncapped). */
MORIX_EXPORT uint32_t UpdateFCVpdRegion(SDMDevice *device, const SCnaFlashImageVersions *versions, uint32_t region,
                                        uint32_t size, uint8_t *save, uint16_t options);
/* Both FC VPD copies, as UpdateAndRestoreNicVpds; `size` is the layout's
 * size of 0x14. */
MORIX_EXPORT uint32_t UpdateAndRestoreFCVpds(SDMDevice *device, const SCnaFlashImageVersions *versions, uint32_t size,
                                             uint16_t options);

/* A VPD region of the newer families (0x14, 0x16, 0x81, 0xD4, 0xD6, 0x50,
 * 0x52, 0xD8, 0xDA, 0x10C, 0x10E, 0x110, 0x112), `size` bytes read with up
 * to 18 attempts 5 seconds apart (36 when all fail): below chip type 13
 * "V1", "V3", "V4", "V5", then "RM" or "V9" and "VV" where present; written
 * back, read back (161 when it differs) and copied into `save` when given
 * (also after 161). A region of no bytes holds no VPD: 166. */
MORIX_EXPORT uint32_t UpdateK4XVpdRegion(SDMDevice *device, const SCnaFlashImageVersions *versions, uint32_t region,
                                         uint32_t size, uint8_t *save, uint16_t options);
/* UpdateK4XVpdRegion on region 0x81. */
MORIX_EXPORT uint32_t UpdateAndRestoreK4XVPD(SDMDevice *device, const SCnaFlashImageVersions *versions, uint32_t size,
                                             uint16_t options);
/* UpdateK4XVpdRegion on the caller's region; a blank region gives 0. */
MORIX_EXPORT uint32_t UpdateAndRestoreWennaFcVPD(SDMDevice *device, const SCnaFlashImageVersions *versions,
                                                 uint32_t size, uint32_t region, uint16_t options);

/* Reads only: 0 a VPD with start and end tag, 166 blank, 161 a tag
 * missing; 8, 36 for a region not taken (the list above) or unreadable in
 * 18 attempts, or the region size query's failure. A `size` of 0 gives 0
 * after the size query. */
MORIX_EXPORT uint32_t CheckForValidVpdRegion(SDMDevice *device, uint32_t region, uint32_t size);

/* The status of the last VPD step of an update, 0 until one is stored. Safe
 * from any thread. */
MORIX_EXPORT void UpdateVpdRetCode(uint32_t status);
MORIX_EXPORT uint32_t GetVpdUpdateRetCode(void);

#ifdef __cplusplus
}
#endif

#endif
