/* The personality of the dual-personality converged adapters (chip types 21
 * and 24): FC or converged (CNA). It lives in the feature configuration area
 * (flash region 0xA6); whether the end user may change it is one bit of the
 * board configuration (region 0x71). Readers, the writer, and the engine's
 * display and change commands for one port or for all. */
#ifndef MORIX_PERSONALITY_H
#define MORIX_PERSONALITY_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Flash region of the feature configuration area. */
#define FEATURE_CONFIG_REGION 0xA6u
/* Bytes of the area the personality operations use and checksum. */
#define FEATURE_CONFIG_AREA_SIZE 256u
/* Bytes of the area its factory update rewrites from a data file. */
#define FEATURE_CONFIG_FACTORY_SIZE 4096u

/* The personality change option of the board configuration. */
#define WENNA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE 0u
#define WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE 1u

/* Statuses of the personality operations. */
#define PERSONALITY_NOT_FIELD_CHANGEABLE 800u /* the feature mask's code is not 2 */
#define PERSONALITY_CHANGE_FAILED 801u        /* the change command's write failed */
#define PERSONALITY_NOT_USER_CHANGEABLE 802u  /* the change option is off */
#define PERSONALITY_ALREADY_SET 803u          /* the adapter has the requested personality */
/* The library-wide lock could not be had: nothing was written. */
#define PERSONALITY_LOCK_NOT_HAD 0x20000067u

/* The personality byte (the low byte of the area's control word) into
 * `personality`. 0; 8 without a device; the feature mask read's status (121
 * for chip types other than 21 and 24); 115 no memory; 36 an area shorter
 * than 256 bytes; else the region size or read status. The feature mask's
 * code does not matter to a read. */
MORIX_EXPORT uint32_t GetAdapterFeatureConfigArea(const SDMDevice *device, uint8_t *personality);

/* Applies a personality request to the area's control word (0 clears bit 0,
 * 1 sets it, 3 sets bit 4, 4 sets bits 0 and 4, others change nothing),
 * recomputes the area's checksum and writes the whole region back, under
 * the library-wide lock from the read to the write. 0 (also when the driver
 * answers that the region was written without a reset); 8; 121; 800 the
 * code is not 2 (nothing read or written); 115; 36 an area shorter than 256
 * bytes; 0x20000067 the lock not had; else the region layer's status. */
MORIX_EXPORT uint32_t SetAdapterFeatureConfigArea(const SDMDevice *device, uint8_t request);

/* The personality change option from bit 4 of byte 64 of the board
 * configuration into `option` (1 enabled, 0 disabled). 0; 8; 121; 115; 36
 * a region shorter than 65 bytes; else the region size or read status. */
MORIX_EXPORT uint32_t GetWennaAdapterFeatureExclusivityMask(const SDMDevice *device, uint8_t *option);

/* The change option: 1 enabled, 0 disabled or not readable. */
MORIX_EXPORT uint8_t CheckWennaPersonalityChangeOption(const SDMDevice *device);

/* The engine's display of a port's personality, on the console or as XML.
 * 0; 8; 7 port not enabled; 121; 802 the option is off; else the read's. */
MORIX_EXPORT uint32_t DisplayAdapterActiveFeatureConfig(const SDMDevice *device, int withHeader, int withFooter);
/* The display over every chip type 21/24 physical port; the last failing
 * port's status, 0 when none failed, 8 without a device list. */
MORIX_EXPORT uint32_t DisplayAllAdapterActiveFeatureConfig(void);

/* The engine's personality change of a port. 0; 8; 7; 121; 802; 803 the
 * personality is already the requested one; 801 the write failed; else the
 * read's status. */
MORIX_EXPORT uint32_t ChangeAdapterActiveFeatureConfig(const SDMDevice *device, int request, int withHeader,
                                                       int withFooter);
/* The change over every chip type 21/24 physical port, as the display's
 * loop. */
MORIX_EXPORT uint32_t ChangeAllAdaptersActiveFeatureConfig(int request);

/* The factory rewrite of the area's first 4096 bytes from a hex32 data
 * file, with the adapter's memory type and subsystem ids checked and its
 * MAC entries 0-7 kept, under the library-wide lock from the region read to
 * the write. 0 (also when the driver answers that the region was written
 * without a reset); 1 file cannot be opened; 5 the file does not fit this
 * adapter; 7 port not supported; 8 no device; 13 file corrupted; 14
 * checksum error; 15 invalid data (also a value past the region); 36 a
 * region shorter than 4096 bytes; 115 no memory; 121 chip type not 21 or
 * 24; 286 virtual port; 470 the write failed or the lock was not had; else
 * the builder's or the region layer's status. Reported on the console sink
 * or as an XML status. */
MORIX_EXPORT uint32_t UpdateAdapterFeatureConfigFromDatFile(SDMDevice *device, const char *fileName);

#ifdef __cplusplus
}
#endif

#endif
