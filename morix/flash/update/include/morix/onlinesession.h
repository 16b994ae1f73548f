/* The engine's side of an online flash update: whether an adapter can take
 * one, the new firmware's attributes that the FC library compares with the
 * running firmware's, the online activation and its retries, and the flash
 * layout queries of the dual-image families. */
#ifndef MORIX_ONLINESESSION_H
#define MORIX_ONLINESESSION_H

#include "morix/morix_types.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* CheckFlashUpdateCapabilities: the adapter cannot take an online update. */
#define ONLINE_UPDATE_UNAVAILABLE 1203u
/* GetFirmwareAttribute: no buffer, or one shorter than the firmware header. */
#define FIRMWARE_ATTRIBUTE_NO_HEADER 520u
/* GetOptionRomRegionLayout: the layout could not be read. */
#define REGION_LAYOUT_NOT_READ 36u
/* GetOptionRomRegionLayout: no adapter. */
#define REGION_LAYOUT_NO_ADAPTER 0xFFFFFFFFu

/* The supported-device words of the firmware headers the online updates
 * take: the 32 Gb and the 64 Gb family. */
#define FIRMWARE_SUPPORTS_PELKO 0x40u
#define FIRMWARE_SUPPORTS_VINT 0x80u

/* The outage duration the online updates send with the attributes. */
#define ONLINE_UPDATE_OUTAGE 400u

/* 0 when the adapter's running firmware supports online activation (the
 * library's capability word is 2, 4 or 8); 1203 when it does not or the query
 * failed; 8 for a null adapter. The word is stored through `capability`
 * (when not null) in every case but the null adapter. The query switches the
 * FC library to online mode, which SDEndFlashUpdate ends. */
MORIX_EXPORT uint32_t CheckFlashUpdateCapabilities(SDMDevice *device, uint64_t *capability);

/* Reads the RISC firmware header at the start of the `length` bytes at
 * `firmware`. When its supported-device word equals `supportedDevice`,
 * *attributes = (extended attribute word << 32) | attribute word; otherwise
 * *attributes is left as it was. 0; 520 for a null buffer or output, or
 * fewer than 120 bytes. */
MORIX_EXPORT uint32_t GetFirmwareAttribute(const uint8_t *firmware, uint32_t length, uint32_t supportedDevice,
                                           uint64_t *attributes);

/* Activates the flashed firmware online; the library's last answer. While the
 * adapter answers that it is resetting (0x20000067, 0x20000075) it is asked
 * again after 20 seconds, 30 times in all (the last answer waited out too);
 * 0x20000100 (flashed, not activated) and every other answer return at once.
 * A null adapter gives 0x20000064 without a call. */
MORIX_EXPORT SDStatusCode AppActivateOnlineFlashUpdate(SDMDevice *device);

/* Allocates (CoreZMalloc) and fills the adapter's region layout in *layout;
 * the caller frees it with CoreFree, also after a failure. *size takes the
 * size of the first region with code `region` (unchanged when the layout has
 * none). 0 (also when the code is absent); 36 when the layout cannot be read;
 * 115 without memory; 0xFFFFFFFF for a null adapter or layout output.
 * *layout is set only once the buffer is allocated; its NoOfRegions never
 * counts more entries than were allocated. */
MORIX_EXPORT uint32_t GetOptionRomRegionLayout(SDMDevice *device, SDM_OPT_ROM_LAYOUT **layout, uint32_t region,
                                               uint32_t *size);

/* 1 when the adapter's chip type is 25 or later and its layout holds the
 * primary image-status region 0x95; otherwise 0, also for a null adapter. */
MORIX_EXPORT uint32_t isSecuredFlashUpdateSupported(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
