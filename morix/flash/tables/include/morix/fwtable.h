/* The firmware preload table's version: the flash table (region 0x13) that
 * an adapter's firmware takes its preloaded settings from carries a
 * signature and a three-part version at a place that depends on the chip
 * type. One process-wide record keeps the last version read from an
 * adapter and the last one read from a data file. */
#ifndef MORIX_FWTABLE_H
#define MORIX_FWTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define FW_PRELOAD_VERSION_SIZE 14u

typedef struct __attribute__((packed)) _SFwPreloadVersion {
    uint32_t Signature;        /* bytes 0-3 of the last table image whose signature was taken */
    uint8_t AdapterVersion[3]; /* major, minor, subminor of the last adapter image */
    uint8_t FileVersion[3];    /* the same of the last image built from a data file */
    uint16_t SubVendorID;      /* taken with the adapter version where the table holds them */
    uint16_t SubSystemID;
} SFwPreloadVersion;

/* Statuses of the version take (besides 0, 8 no device, 115 no memory):
 * the image is too short to hold the version where the chip type keeps it. */
#define FW_PRELOAD_NO_ADAPTER_VERSION 352u
#define FW_PRELOAD_NO_FILE_VERSION 353u

/* The record, or null before the first take (or after the free). */
MORIX_EXPORT SFwPreloadVersion *GetFwPreloadVersion(void);

/* Frees the record; GetFwPreloadVersion answers null afterwards. */
MORIX_EXPORT void FreeFwPreloadVersion(void);

/* Takes the version of the `size`-byte preload table `image` of the
 * device's chip type into the record's adapter part (`fromFile` 0, with the
 * subsystem ids where the table holds them) or file part (`fromFile`
 * non-zero), creating the record when there is none. Each take overwrites
 * only its own part. 8 no device, 115 the record cannot be created, 352 or
 * 353 (adapter, file) an image too short for the version (nothing taken),
 * else 0, also for a chip type without a known place (nothing taken). */
MORIX_EXPORT uint32_t RetrieveFwPreloadVersion(const SDMDevice *device, const uint8_t *image, uint32_t size,
                                               uint32_t fromFile);

#ifdef __cplusplus
}

namespace morix {
// Whether the preload table of this chip type holds a version at all; a take
// for any other chip type leaves the record as another adapter left it.
bool fw_preload_version_has_place(int chipType);
}  // namespace morix

#include <cstddef>
static_assert(sizeof(SFwPreloadVersion) == FW_PRELOAD_VERSION_SIZE);
static_assert(offsetof(SFwPreloadVersion, AdapterVersion) == 4 && offsetof(SFwPreloadVersion, FileVersion) == 7 &&
              offsetof(SFwPreloadVersion, SubVendorID) == 10 && offsetof(SFwPreloadVersion, SubSystemID) == 12);
#endif

#endif
