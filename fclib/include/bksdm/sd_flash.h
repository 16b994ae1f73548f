/* Public records and entry points of flash, option-ROM and version access. */
#ifndef BKSDM_SD_FLASH_H
#define BKSDM_SD_FLASH_H

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the option-ROM entries. */
#define SD_ERR_OPTION_ROM_TOO_BIG 0x20000084u
#define SD_ERR_OPTION_ROM_INVALID_REGION 0x20000109u

/* Region codes the library treats on their own (16-bit flash region numbers). */
#define SDM_OPT_ROM_REGION_RISC_FW 0x01u
#define SDM_OPT_ROM_REGION_BOOT_CODE 0x07u
#define SDM_OPT_ROM_REGION_VPD0 0x14u
#define SDM_OPT_ROM_REGION_NVRAM0 0x15u
#define SDM_OPT_ROM_REGION_IMAGE_STATUS_PRI 0x95u
#define SDM_OPT_ROM_REGION_IMAGE_STATUS_SEC 0x96u
#define SDM_OPT_ROM_REGION_ALL 0xFFu

typedef struct _SDM_OPT_ROM_REGION {
    SD_UINT32 Region; /* the 16-bit region code, zero-extended */
    SD_UINT32 Size;   /* bytes */
} SDM_OPT_ROM_REGION, *PSDM_OPT_ROM_REGION;

/* `NoOfRegions` is on input the number of `Region` elements the caller
 * provides, on output the number of regions of the adapter. */
typedef struct _SDM_OPT_ROM_LAYOUT {
    SD_UINT32 Size;
    SD_UINT32 NoOfRegions;
    SDM_OPT_ROM_REGION Region[1];
} SDM_OPT_ROM_LAYOUT, *PSDM_OPT_ROM_LAYOUT;

/* Which copy of each dual region is active: 1 primary, 2 secondary, 0 none. */
typedef struct _SD_ACTIVE_REGIONS {
    SD_UINT8 ActiveGlobalRegions;
    SD_UINT8 ActiveBoardConfig;
    SD_UINT8 ActiveVpdNvram;
    SD_UINT8 ActiveNpivConfig01;
    SD_UINT8 ActiveNpivConfig23;
    SD_UINT8 ActiveNVMeParameters;
    SD_UINT8 Reserved[31];
} SD_ACTIVE_REGIONS, *PSD_ACTIVE_REGIONS;

SD_EXPORT SDStatusCode SDGetOptionRomLayout(int Device, SD_UINT16 HbaDevPortNum, SDM_OPT_ROM_LAYOUT *pLayout);
SD_EXPORT SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8 *pBuffer, SD_UINT32 BufferSize,
                                        SD_UINT32 Region);
SD_EXPORT SDStatusCode SDUpdateOptionRomEx(int Device, SD_UINT16 DisableReset, SD_UINT8 *pBuffer, SD_UINT32 BufferSize,
                                           SD_UINT32 Region);
SD_EXPORT SDStatusCode SDUpdateOptionRomEx2(int Device, SD_UINT16 DisableReset, SD_UINT8 *pBuffer, SD_UINT32 BufferSize,
                                            SD_UINT32 Region);
SD_EXPORT SDStatusCode SDGetActiveRegions(int Device, SD_UINT16 HbaDevPortNum, PSD_ACTIVE_REGIONS pActiveRegions);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(SDM_OPT_ROM_REGION) == 8);
static_assert(offsetof(SDM_OPT_ROM_LAYOUT, Region) == 8 && sizeof(SDM_OPT_ROM_LAYOUT) == 16);
static_assert(sizeof(SD_ACTIVE_REGIONS) == 37 && offsetof(SD_ACTIVE_REGIONS, Reserved) == 6);
#endif

#endif
