/* The failover control calls of the device inventory. */
#ifndef MORIX_ISDFO_H
#define MORIX_ISDFO_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISDFO_CAP_LUN_FAILOVER 0x30000004u
#define ISDFO_CAP_NONE 0x30000002u
#define ISDFO_SYSPARAMS_SIZE 64u
/* Values for the Statistics word of FO_SYSPARAMS; on is 2, so comparing the word with 1 would miss
   it. */
#define ISDFO_STATISTICS_ON 2u
#define ISDFO_STATISTICS_OFF 0u

/* The driver's 64-byte failover system parameter record; the third word is
 * the statistics switch. */
typedef struct _FO_SYSPARAMS {
    uint32_t Reserved0;
    uint32_t Reserved1;
    uint32_t Statistics;
    /* Fills the record up to its fixed size: 3 * 4 + 13 * 4 = 64 bytes. A new named field must
       take its room from here. */
    uint32_t Reserved[13];
} FO_SYSPARAMS;

/* Made of byte arrays only, so no padding is added: 3 + 32 = 35 bytes. */
typedef struct _FO_DRIVER_VERSION {
    uint8_t Version[3];
    char VersionText[32];
} FO_DRIVER_VERSION;

MORIX_EXPORT uint32_t ISDFoGetSysParams(int handle, FO_SYSPARAMS *params, uint32_t reserved);
MORIX_EXPORT uint32_t ISDFoSetSysParams(int handle, const FO_SYSPARAMS *params, uint32_t reserved);
MORIX_EXPORT uint32_t ISDFoGetFoCapability(int handle, uint32_t *capability);
MORIX_EXPORT uint32_t ISDFoGetApiVersion(char *buffer, uint32_t size);
MORIX_EXPORT uint32_t ISDFoGetFoDriverVersion(int handle, FO_DRIVER_VERSION *version);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Checked only when a C++ source includes the header. */
static_assert(sizeof(FO_SYSPARAMS) == 64);
static_assert(sizeof(FO_DRIVER_VERSION) == 35);
#endif

#endif
