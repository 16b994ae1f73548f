/* Chip-type queries on a device-database record. */
#ifndef MORIX_CHIPTYPE_H
#define MORIX_CHIPTYPE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One byte wide, while the other queries on a record return 32-bit values; keeping one of those
   results in this type would drop everything above its low 8 bits. */
typedef uint8_t CoreYdqType;

MORIX_EXPORT CoreYdqType CoreGetYDQType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ4GbType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ8GbType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ16GbType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ32GbType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ64GbType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQKarvoType(const SDMDevice *device);
/* 1 for the converged 80xx chips (FCoE, K4X and Wenna converged ids and the
 * converged 4 Gb chip), else 0. */
MORIX_EXPORT uint32_t CoreGetYDQ80xxType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetCNAType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreGetYDQ16GbOstlinType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsK4X(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsWenna(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsDrusa(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsWendra(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsSarnoth(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsPelko(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsVint(const SDMDevice *device);
/* Signed, as is FindWhichYDQ2GType, while the neighbouring queries return unsigned values. Keep
   the result in a signed variable, or a negative value would turn into a large positive one and
   fail a test for less than zero. */
MORIX_EXPORT int32_t Get4GbAnd8GbYDQType(const SDMDevice *device);
MORIX_EXPORT uint32_t GetSpecificYDQ4GbType(const SDMDevice *device);
MORIX_EXPORT int32_t FindWhichYDQ2GType(const SDMDevice *device);
MORIX_EXPORT uint32_t CoreIsHostSystemType(const char *text);
/* Takes neither a record nor a text, so unlike CoreIsHostSystemType, which is given the text to
   examine, its answer cannot depend on anything the caller passes. */
MORIX_EXPORT uint32_t CoreIsHostSystemEFISupportedType(void);

#ifdef __cplusplus
}
#endif

#endif
