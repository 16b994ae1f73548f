/* A port's HBA parameters: read from its NVRAM into an HBAParamsInfo
 * record, shown as console lines, and the user's requested value of one
 * parameter. */
#ifndef MORIX_HBAPARAMS_H
#define MORIX_HBAPARAMS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Work buffer the displays hand to GetHBAParamsInfo (not used by it). */
#define HBA_PARAMS_WORK_BUFFER_SIZE 96

/* Reads the port's NVRAM into its initial (imageSelector 0) or current (1)
 * copy and fills the record's general fields from it. Returns 0; 8 for no
 * device; 61 for the excluded 4 Gb chip (nothing read); 0x20000064 for any
 * other selector (nothing read); else the status of the NVRAM read, the
 * record untouched. `workBuffer` is not used. */
MORIX_EXPORT uint32_t GetHBAParamsInfo(SDMDevice *device, HBAParamsInfo *record, void *workBuffer,
                                       uint32_t imageSelector);
/* The record as console lines after the adapter header; nothing for no
 * device. `imageSelector` changes nothing in the lines. */
MORIX_EXPORT void PrintHBAParamsInfo(SDMDevice *device, const HBAParamsInfo *record, uint32_t imageSelector);
/* Every physical FC port of the tool list: 0, or 81 when a port's read
 * failed. */
MORIX_EXPORT uint32_t DisplayAllHBAParamsInfo(void);
/* One port by port name (8 bytes) or instance: 0, 81 when its parameters
 * cannot be read, 8 when no port matches. */
MORIX_EXPORT uint32_t DisplayHBAParamsInfoByDevWWPN(const uint8_t *wwpn);
MORIX_EXPORT uint32_t DisplayHBAParamsInfoByDevNum(uint32_t instance);
/* The requested value of the first User_NVRam_Entry row whose long name or
 * alias equals `name` ignoring case; -1 when no row matches. */
MORIX_EXPORT int32_t SearchUserNVRAMConfig(const char *name);

#ifdef __cplusplus
}
#endif

#endif
