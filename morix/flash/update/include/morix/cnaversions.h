/* The version record of the converged adapters and the newer FC families:
 * the versions the adapter holds now (from its VPD, its firmware region or
 * its Flash Memo Block), the multi-boot version and build date an image
 * file would bring, their comparison before an update, and the displays. */
#ifndef MORIX_CNAVERSIONS_H
#define MORIX_CNAVERSIONS_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the image-file reader (besides 0, 8 and 115). */
#define CNA_VERSIONS_FILE_UNOPENED 1u    /* the image file cannot be opened */
#define CNA_VERSIONS_FILE_UNREADABLE 13u /* its end cannot be reached, or it ends before it */
#define CNA_VERSIONS_NO_LAYOUT_TABLE ILT_STATUS_SIGNATURE_MISMATCH

/* Results of GetFlashImageVersionPreUpdateInfo. */
#define CNA_PRE_UPDATE_SAME_VERSION 0
#define CNA_PRE_UPDATE_OTHER_VERSION 1
#define CNA_PRE_UPDATE_FILE_UNOPENED (-1)
#define CNA_PRE_UPDATE_FAILED (-2)

/* Fills the existing side of `versions`: chip types 10-12 the multi-boot
 * version of the firmware region, 25 and up that of the Flash Memo Block,
 * every other chip type the VPD's versions. 8 for a null adapter or record,
 * else the status of the multi-boot version's source (0 when found; 164 when
 * no multi-boot keyword is in the VPD). */
MORIX_EXPORT uint32_t GetExistingCNAFlashImageVersions(SDMDevice *device, SCnaFlashImageVersions *versions);

/* The existing side (when `device` is not null; its status only logged),
 * then the new multi-boot version and build date of the image file at
 * `path`, after any PLDM package header. 0; 1 the file cannot be opened;
 * 13 its end cannot be reached or it ends early; 115 no memory; 450 no image
 * layout table (also an image shorter than the table's header, or a package
 * header longer than the file); 8 null record. */
MORIX_EXPORT uint32_t GetExistingAndNewFlashImageVersions(SDMDevice *device, const char *path,
                                                          SCnaFlashImageVersions *versions);

/* The new multi-boot version "%02d%02d%02d" compared as text with the
 * existing one: negative, 0 or positive when the new one sorts before, equal
 * to or after it. 0 for a null record. */
MORIX_EXPORT int CompareCNAFlashImageVersion(const SCnaFlashImageVersions *versions);

/* 1 when the image at `path` brings another multi-boot version than the
 * adapter's (older ones too), 0 the same; -1 the file cannot be opened; -2
 * any other failure of GetExistingAndNewFlashImageVersions. */
MORIX_EXPORT int GetFlashImageVersionPreUpdateInfo(SDMDevice *device, const char *path,
                                                   SCnaFlashImageVersions *versions);

/* Prints the adapter's existing multi-boot version (chip type 15 only). */
MORIX_EXPORT void PrintCNAFlashImageVersionFromAdapter(SDMDevice *device);

/* Print the new side of the record; 0 (nothing printed for null). */
MORIX_EXPORT uint32_t DisplayFlashComponentVersions(const SCnaFlashImageVersions *versions);
MORIX_EXPORT uint32_t DisplayCNAK4XFlashComponentVersions(const SCnaFlashImageVersions *versions);

#ifdef __cplusplus
}
#endif

#endif
