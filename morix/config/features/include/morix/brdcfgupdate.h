/* The board configuration (flash region 0x71) of the K4X, Wenna and Drusa
 * families: its checksums and MAC table carry-over, its rewrite from a
 * board-configuration data file with the adapter's identity and MAC
 * addresses kept, and its save to a data file through the family's
 * template. */
#ifndef MORIX_BRDCFGUPDATE_H
#define MORIX_BRDCFGUPDATE_H

#include "morix/brdcfg.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* K4X layout: dword 1023 makes the 1024 dwords sum to 0. Sets bytes
 * 4092-4095 to 0 and returns the two's complement of the sum of the size/4
 * dwords; a size under 4096 holds no checksum dword and nothing past it is
 * touched. */
MORIX_EXPORT uint32_t ComputeBrdConfigChecksum(uint8_t *buffer, uint32_t size);
/* 0 when the K4X checksum dword (byte 4092) is 0 or the size/4 dwords sum
 * to 0; else that sum (a size under 4096 is summed without the checksum
 * dword's exception). The buffer is not changed. */
MORIX_EXPORT uint32_t ValidateBrdConfigChecksum(const uint8_t *buffer, uint32_t size);
/* Wenna and Drusa layout: stores the correct checksum at `offset` and
 * returns 0 when the stored one equalled it, else the correct checksum. */
MORIX_EXPORT uint32_t ValidateWennaBrdConfigChecksum(uint8_t *buffer, uint32_t size, uint32_t offset);
/* The subsystem's 32-bit checksum: the field at `offset` counted as 0, the
 * words starting below `size` summed, the two's complement stored at
 * `offset` and returned. */
MORIX_EXPORT uint32_t ComputeFeatureConfigAreaChecksum(uint8_t *buffer, uint32_t size, uint32_t offset);

/* The adapter's MAC entries from the current image into the new one: K4X
 * entries 0-7 (logged), Wenna and Drusa all 16. */
MORIX_EXPORT void PreserveBrdConfigData(uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT void PreserveBrdConfigData_wenna(uint8_t *newImage, const uint8_t *currentImage);

/* Region 0x71 rewritten from a board-configuration data file, the
 * adapter's identity and MAC addresses kept. 0 done; 1 file cannot be
 * opened; 2 read error; 5 the image does not fit this adapter; 7 port not
 * supported; 8 no device; 13 file corrupted; 14 checksum error; 15 invalid
 * data; 36 a region shorter than the family's image; 115 no memory; 121
 * chip type not of the family; 286 virtual port; 470 (K4X) or 1801 (Wenna,
 * Drusa) write failed; else the flash layer's status. Reported on the
 * console sink or as an XML status. */
MORIX_EXPORT uint32_t UpdateAdapterBrdCfgFromDatFile(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateK4XAdapterBrdCfgFromDatFile(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateWennaAdapterBrdCfgFromDatFile(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateDrusaAdapterBrdCfgFromDatFile(SDMDevice *device, const char *fileName);

/* The K4X template "nvramdefs/brdcfg.dat" under the installation folder
 * into `path` (at most pathSize bytes): 0; 19 chip type not 16-18; 194 the
 * file does not open; 0xFFFFFFFF null path. */
MORIX_EXPORT uint32_t FindBrdCfgTemplateDir(char *path, uint16_t subsystemDeviceId, uint16_t subsystemVendorId,
                                            int chipType, uint32_t pathSize);
/* Region 0x71 of a K4X-family port saved as a data file; logs only. */
MORIX_EXPORT uint32_t SaveBrdCfgDataToFile(SDMDevice *device, const char *fileName);
/* The same, with its outcome reported. */
MORIX_EXPORT uint32_t SaveAdapterBrdCfgToDatFile(SDMDevice *device, const char *fileName);
/* Region 0x71 or 0xBA of a Wenna-family port saved as a data file, the
 * outcome reported. */
MORIX_EXPORT uint32_t SaveWennaAdapterBrdCfgToDatFile(SDMDevice *device, const char *fileName, uint32_t region);

#ifdef __cplusplus
}
#endif

#endif
