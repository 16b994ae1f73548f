/* The flash-update library's update engines, one per converged family, and
 * the entry points that choose one: validate the image against the adapter,
 * combine the adapter's components into a working copy, write the regions
 * of the family's update sequence from it (boot code keeping the adapter's
 * BIOS settings) and restore the VPD with the new versions.
 *
 * Before the first region write an engine checks that every component it is
 * to write (with the layout table after boot code) fits its flash region,
 * reads the boot code whose settings it keeps, carries the settings over and
 * allocates every write buffer; a failure there leaves the adapter's flash
 * untouched. The first failed write ends the writing; regions written before
 * it stay. */
#ifndef MORIX_BKFUENGINES_H
#define MORIX_BKFUENGINES_H

#include "morix/bkflashupdate.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Progress of an update: one stage code per step. */
typedef void (*BkfuProgressCallback)(int stage);

#define BKFU_STAGE_LAYOUT_READ 1
#define BKFU_STAGE_FCOE_BOOT 2
#define BKFU_STAGE_ISCSI_BOOT 3
#define BKFU_STAGE_NIC_BOOT 4
#define BKFU_STAGE_CRBINIT 5
#define BKFU_STAGE_BOOTLOADER 6
#define BKFU_STAGE_VARNICK 7
#define BKFU_STAGE_FIRMWARE 8
#define BKFU_STAGE_NIC_VPD 9
#define BKFU_STAGE_DONE 10
#define BKFU_STAGE_FC_BOOT 11
#define BKFU_STAGE_FCOE_FIRMWARE 12
#define BKFU_STAGE_FC_FIRMWARE 13
#define BKFU_STAGE_FC_VPD_14 14
#define BKFU_STAGE_FC_VPD_16 15
#define BKFU_STAGE_MINIDUMP 16
#define BKFU_STAGE_RESET 17

/* The engines. `index` is the device's entry in gDeviceUpdateFunctions;
 * only the low 16 bits of the subsystem IDs count; at most 256 characters
 * of `model` are taken; `image` is not changed. Statuses: 0; 2 an index
 * outside the table; 1 null image or model, image size not above 0, layout callback failure (Drusa: also a
 * layout without regions); 4 allocation; 8 combining count; 9 a component
 * larger than its region; 37 no regions (K4X, Wenna); a region's error code
 * (bkfuGetUpdateErrorCode) for a failed write, an unreadable boot-code
 * region whose settings are kept, or a failed carry-over; 39, 40, 41 a
 * failed VPD restore after good region writes; any status of
 * bkfuValidateFlash. */
MORIX_EXPORT BkfuStatus bkfuFlashUpdateK4X(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                           uint32_t ssvid, uint16_t chipRevision, const char *model, int32_t imageSize,
                                           const uint8_t *image, BkfuProgressCallback progress);
MORIX_EXPORT BkfuStatus bkfuFlashUpdateWenna(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                             uint32_t ssvid, uint16_t chipRevision, const char *model,
                                             int32_t imageSize, const uint8_t *image, BkfuProgressCallback progress);
MORIX_EXPORT BkfuStatus bkfuFlashUpdateDrusa(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                             uint32_t ssvid, uint16_t chipRevision, const char *model,
                                             int32_t imageSize, const uint8_t *image, BkfuProgressCallback progress);

/* The status of a failed write of `region`: 0x72 19, 0x70 20, 0x2E 21,
 * 0x4F 22, 0x07 29 on a Wenna device else 23, 0xA2 23, 0x74/0x97 24, 0x73
 * 11, 0x01 30, 0xA4 31, 0x14/0x16/0x81 33, 0xA3 34, 0xB1 35, else 1. */
MORIX_EXPORT BkfuStatus bkfuGetUpdateErrorCode(uint32_t region, uint32_t deviceID);

/* --- entry points ------------------------------------------------------------ */

/* 0 when the family takes the chip revision (Dervaan any, K4X 0x50, 0x54,
 * 0x58 and above 0x5B, Wenna 1 and 2, Drusa any but 0); 3 when it does
 * not; 2 for a device of no family. */
MORIX_EXPORT BkfuStatus bkfuValidateChipRevision(uint32_t deviceID, uint16_t chipRevision);

/* The update of one adapter: 2 device not registered or of no family with
 * an engine; 1 null image or model (nothing written); the chip revision's
 * and the image's chip-version statuses; else the family engine's. */
MORIX_EXPORT BkfuStatus bkfuUpdateFirmwareImage(void *context, uint32_t deviceID, uint32_t chipRevision, uint32_t ssdid,
                                                uint32_t ssvid, const char *model, uint32_t imageSize,
                                                const uint8_t *image);
MORIX_EXPORT BkfuStatus bkfuUpdateFirmwareImage2(void *context, uint32_t deviceID, uint32_t chipRevision,
                                                 uint32_t ssdid, uint32_t ssvid, const char *model, uint32_t imageSize,
                                                 const uint8_t *image, BkfuProgressCallback progress);

/* The image check against an adapter, nothing written: 1 null image, 2 a
 * device of no family, else bkfuValidateFlash's status. */
MORIX_EXPORT BkfuStatus bkfuValidateFirmwareImage(uint32_t deviceID, uint32_t ssdid, uint32_t ssvid,
                                                  uint32_t chipRevision, uint32_t imageSize, const uint8_t *image);

#ifdef __cplusplus
}
#endif

#endif
