/* Public records and entry points of port QoS. */
#ifndef BKSDM_SD_QOS_H
#define BKSDM_SD_QOS_H

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef SD_ERR_REGION_NOT_FOUND
#define SD_ERR_REGION_NOT_FOUND 0x200000ADu
#endif

/* One QoS entry: a virtual port of the physical port named by its WWPN,
 * with the QoS type and value; `Status` is the driver's per-entry status on
 * reading. The library passes every field through unchanged. */
typedef struct _SDM_QOS_ENTRY {
    SD_UINT8 Type;
    SD_UINT8 Val;
    SD_UINT8 Status;
    SD_UINT8 Reserved;
    SD_UINT8 WWPN[8];
    SD_UINT8 Reserved2[20];
} SDM_QOS_ENTRY, *PSDM_QOS_ENTRY;

/* `NumEntries` is on input the number of `Entry` elements the caller
 * provides, on output the number of entries returned (or, with "Buffer too
 * small", the number needed). */
typedef struct _SDM_QOS_CONFIG {
    SD_UINT16 NumEntries;
    SD_UINT16 QoSVendor;
    SDM_QOS_ENTRY Entry[1];
} SDM_QOS_CONFIG, *PSDM_QOS_CONFIG;

SD_EXPORT SDStatusCode SDGetQoS(int Device, SDM_QOS_CONFIG *pConfig);
SD_EXPORT SDStatusCode SDSetQoS(int Device, SDM_QOS_CONFIG *pConfig);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(SDM_QOS_ENTRY) == 32);
static_assert(offsetof(SDM_QOS_ENTRY, WWPN) == 4);
static_assert(offsetof(SDM_QOS_CONFIG, Entry) == 4);
static_assert(sizeof(SDM_QOS_CONFIG) == 36);
#endif

#endif
