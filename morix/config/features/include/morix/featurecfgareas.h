/* The converged adapters' configuration areas rewritten from template-syntax
 * data files, and their factory (FABWERK) commands: the feature
 * configuration area (region 0xA6; Wenna chip types 21 and 24, Drusa 26),
 * the user-information area (0x80; K4X 16-18, Wenna, Drusa) and the active
 * (0x93) and default (0x91) configuration areas (K4X, Wenna, Drusa).
 *
 * A writer reads the region whole, lays the data file over a copy of it
 * (the builders of "morix/featurecfg.h"), and writes it back once, with
 * options 0 and no read-back: 64 KiB of 0xA6, 3072 bytes of 0x80, the whole
 * region of 0x93 and 0x91. It reports on the console sink or as the XML
 * status element: "Success" (XML: status 0 with the reboot flag) for 0 and
 * 201, else its failure's message. Statuses: 0; 201 written, the adapter
 * not reset; 1 the file cannot be opened; 8 no device; 13 the file is empty
 * or cannot be sized; 36 the region cannot be read, or is shorter than the
 * writer's fixed length (or empty); 37, 38 the region layer's; 115 no
 * memory; 121 a chip type the writer does not serve; 286 a virtual port;
 * the builder's 2, 11, 15, 35; the area's write failure below.
 *
 * Factory commands. Family codes: 2 K4X, 3 Wenna, 6 Drusa. A port command
 * takes a physical port of its own family code and chip types and runs the
 * family's writer; otherwise it answers the area's failure code ("Adapter
 * not found!" on the console for no port). The general port command checks
 * the file first (1, 13) and picks the family's port command; no port, a
 * virtual port or an unknown family code: the failure code. A walk runs
 * every port of the family whose subsystem device id passes the filter
 * (0xFFFF takes all), once per adapter (the port the flash update status
 * check chooses): 8 without adapters, then the file check; the failure code
 * when a port failed. The all-adapter command picks the family's walk; an
 * unknown family code: the failure code. Their messages go to the console
 * only. */
#ifndef MORIX_FEATURECFGAREAS_H
#define MORIX_FEATURECFGAREAS_H

#include "morix/morix_types.h"
#include "morix/personality.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The areas' flash regions (the feature configuration area's is
 * FEATURE_CONFIG_REGION). */
#define USER_INFO_AREA_REGION 0x80u
#define ACTIVE_CONFIG_AREA_REGION 0x93u
#define DEFAULT_CONFIG_AREA_REGION 0x91u

/* Bytes the writers write of the feature configuration and user-information
 * areas. */
#define FEATURECFG_AREA_WRITE_SIZE 0x10000u
#define USER_INFO_AREA_WRITE_SIZE 3072u

/* The areas' failure codes: the write failed, a command took no port, or a
 * walk had a failing port (the Drusa walk of the feature configuration area
 * answers the active area's code). */
#define FEATURECFG_AREA_WRITE_FAILED 1802u
#define USER_INFO_AREA_WRITE_FAILED 1600u
#define ACTIVE_CONFIG_AREA_WRITE_FAILED 1803u
#define DEFAULT_CONFIG_AREA_WRITE_FAILED 1804u

/* ---- feature configuration area (0xA6) ---------------------------------
 * Held under the library-wide lock from the region read to the write (the
 * lock not had: 1802, nothing written). */
MORIX_EXPORT uint32_t UpdateWennaAdapterFeatureConfigAreaFromFile(SDMDevice *device, const char *file);
MORIX_EXPORT uint32_t UpdateDrusaAdapterFeatureConfigAreaFromFile(SDMDevice *device, const char *file);

/* Family 3 (Wenna) and 6 (Drusa). The Wenna walk does not count a port
 * refused with 11 as failed when the command line's OEM type is 3; its
 * failure is 1802, the Drusa walk's 1803. A walk without failures answers
 * the last port's status, 0 when it ran on none. */
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                           uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                           uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                      uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllWennaHBAPort(const char *file, uint32_t family,
                                                                              uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllDrusaHBAPort(const char *file, uint32_t family,
                                                                              uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllHBAs(const char *file, uint32_t family,
                                                                      uint32_t ssdidFilter);

/* ---- user-information area (0x80) ----------------------------------------
 * Wenna and Drusa chip types (21, 24, 26); K4X chip types (16-18). */
MORIX_EXPORT uint32_t UpdateAdapterUserInfoAreaFromFile(SDMDevice *device, const char *file);
MORIX_EXPORT uint32_t UpdateAdapterUserInfoAreaFromFileForK4X(SDMDevice *device, const char *file);

/* Families 2, 3, 6; every failure 1600. A walk without failures answers the
 * last port's status, 0 when it ran on none. */
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToK4XHBAPort(SDMDevice *device, const char *file,
                                                                      uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                        uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                        uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                   uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToAllK4XHBAs(const char *file, uint32_t family,
                                                                      uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToAllWennaHBAs(const char *file, uint32_t family,
                                                                        uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToAllDrusaHBAs(const char *file, uint32_t family,
                                                                        uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateUserInfoRegionFromFileToAllHBAs(const char *file, uint32_t family,
                                                                   uint32_t ssdidFilter);

/* ---- active (0x93) and default (0x91) configuration areas ----------------
 * `region` 0x93 or 0x91 (the write failure of any other is 1804). Wenna and
 * Drusa chip types (21, 24, 26); K4X chip types (16-18). */
MORIX_EXPORT int UpdateAdapterActiveConfigAreaFromFile(SDMDevice *device, const char *file, uint32_t region);
MORIX_EXPORT int UpdateAdapterActiveConfigAreaFromFileForK4X(SDMDevice *device, const char *file, uint32_t region);

/* Families 2, 3, 6; failure 1803 (active) or 1804 (default). A walk counts
 * 201 as a success and answers 0 without failures. */
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToK4XHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToWennaHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToDrusaHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToAllK4XHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToAllWennaHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToAllDrusaHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateActiveCfgFromFileToAllHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);

MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToK4XHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToWennaHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToDrusaHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToHBAPort(SDMDevice *device, const char *file, uint32_t family);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToAllK4XHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToAllWennaHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToAllDrusaHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);
MORIX_EXPORT int FABWERKUpdateDefaultCfgFromFileToAllHBAs(const char *file, uint32_t family, uint32_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif
