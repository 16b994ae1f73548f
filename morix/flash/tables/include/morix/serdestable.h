/* The serdes table: an FC adapter's serial-link tuning entries. Chip types 12
 * and 15 keep it alone in region 0x2B; from chip type 21 on it is the serdes
 * part of the combined FC board config image (region 0xBA, on chip type 27
 * also its second copy 0x10B), which is why every message calls it the FC
 * board config table. This is its version record (one per thread, like the
 * preload table's), its save to a data file through a template and its update
 * from such a file, for one port, every port and the factory commands. */
#ifndef MORIX_SERDESTABLE_H
#define MORIX_SERDESTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define SERDES_VERSION_SIZE 20u

typedef struct __attribute__((packed)) _SSerdesVersion {
    uint8_t FileSignature[4];    /* bytes 0-3 of the last image built from a data file */
    uint8_t AdapterSignature[4]; /* bytes 0-3 of the last image read from an adapter */
    uint16_t SubVendorID;        /* never filled; stays 0 */
    uint16_t SubSystemID;        /* never filled; stays 0 */
    uint8_t AdapterVersion[3];   /* major, minor, subminor of the last adapter image */
    uint8_t FileVersion[3];      /* the same of the last file image */
    uint16_t NumberOfEntries;    /* serdes entries of whichever image was taken last */
} SSerdesVersion;

/* Statuses besides the template engine's (morix/fwtableutils.h). */
#define SERDES_NOT_SUPPORTED 7u
#define SERDES_SAVE_REFUSED 20u     /* a save on a chip type without a serdes table */
#define SERDES_UNLISTED_FAILURE 34u /* an all-port update status without a message of its own */
#define SERDES_READ_FAILED 36u      /* the save could not read the table; an update whose active copy is unknown */
#define SERDES_CHIP_REFUSED 121u
#define SERDES_VIRTUAL_PORT 286u
#define SERDES_WRITE_FAILED 360u /* the flash write failed, or a factory command refused or failed */
#define SERDES_NO_FILE_RECORD 362u
#define SERDES_NO_ADAPTER_RECORD 363u

/* The calling thread's record, or null before its first take (or after the
 * free). */
MORIX_EXPORT SSerdesVersion *GetSerdesVersion(void);
/* Frees the calling thread's record; no effect without one. */
MORIX_EXPORT void FreeSerdesVersion(void);

/* Takes the signature, version and entry count of the `size`-byte table
 * image of the device's chip type into the record's file half (`fromFile`
 * non-zero) or adapter half, creating the record when there is none; the
 * entry count is always overwritten. 8 no device, 115 no record, 7 a chip
 * type without a known layout (12, 15, 21, 24, 25, 27 have one), 362 or 363
 * (file, adapter) an image too short to hold the entry count, 0 done. */
MORIX_EXPORT uint32_t RetrieveSerdesVersion(const SDMDevice *device, const uint8_t *image, uint32_t size,
                                            uint32_t fromFile);

/* Reads the table region (0x2B, or 0xBA from chip type 21 on; the primary
 * copy also on chip type 27) and takes the adapter version. 8 no device, 121
 * a chip type without a serdes table (below 12, 13, 17), the region layer's
 * status, RetrieveSerdesVersion's, 363 no record, 0 done. */
MORIX_EXPORT uint32_t GetSerdesVersionFromAdapter(SDMDevice *device);
/* Builds the data file's table image (checked against the adapter) and
 * takes the file version. 8, 121 (also no file name), the check's status,
 * 362 no image or no record, 0 done. */
MORIX_EXPORT uint32_t GetSerdesVersionFromFile(SDMDevice *device, const char *fileName);
/* The file version against the adapter version, major then minor as
 * numbers: positive when the file is newer, negative when older, 0 equal or
 * without a record. */
MORIX_EXPORT int CompareSerdesTableVersion(void);

/* Reads and shows the adapter's table version, then frees the record; the
 * read's status, 8 without a device ("Adapter not found!"). */
MORIX_EXPORT uint32_t DisplayAdapterSerdesTablesVersion(SDMDevice *device);
/* A heading and the record's adapter or file version ("N/A" without a
 * record or for a chip type without a serdes table). */
MORIX_EXPORT void PrintSerdesPreloadVersionFromAdapter(const SDMDevice *device);
MORIX_EXPORT void PrintSerdesPreloadVersionFromFile(const SDMDevice *device);

/* Saves the table of `region` as a data file: 8, 7 not supported, 20 chip
 * type without a serdes table, 36 the region cannot be read, 115, 194
 * template missing, the template check's or the writer's status, 0. */
MORIX_EXPORT uint32_t SaveSerdesParametersToDatFile(SDMDevice *device, uint32_t region, const char *fileName);
/* The save command with its message: 8 ("No compatible HBA(s) found in
 * current system !"), 286 virtual port, else the save's status. The region
 * follows the chip type: 0xBA (21, 24, 25), the active copy (27), else 0x2B. */
MORIX_EXPORT uint32_t SaveAdapterSerdesRegionToFile(SDMDevice *device, const char *fileName);

/* Builds the table from the data file over the current content of `region`
 * and writes it, with the adapter reset disabled. On chip type 27 the copy
 * that is not active is written and then made active; an active copy that
 * is neither 0xBA nor 0x10B gives 36 before any write. 8, 286, 7, 1 or 13
 * the file cannot be opened or measured, 121 a region other than 0x2B,
 * 0xBA, 0x10B, the region layer's status, 115, the builder's status, 360
 * the write failed or the library lock (held from the copy query to the
 * switch) could not be had, the image status update's status, 0 (also when
 * the driver refused only the reset). */
MORIX_EXPORT uint32_t UpdateSerdesTableFromDatFile(SDMDevice *device, uint32_t region, const char *fileName);
/* The update command with its message: 8, 121 chip type other than 12, 15,
 * 21, 24, 25, 27, 286, 36, the update's status where it has a message of
 * its own, else 360. The region follows the chip type alone. */
MORIX_EXPORT uint32_t UpdateAdapterSerdesRegionFromFile(SDMDevice *device, const char *fileName);
/* The update for every port of the device list that takes it: 8 empty list,
 * 1 or 13 the file cannot be opened or measured, the first failing port's
 * status (34 for one without a message of its own), else 0. */
MORIX_EXPORT uint32_t UpdateSerdesTableToAllHBAsFromFile(const char *fileName);

/* Factory commands: family code 3 on chip type 12 only; 360 for anything
 * refused and, for all ports, when any port failed. */
MORIX_EXPORT uint32_t FABWERKUpdateFCSerdesAreaFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                 uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateFCSerdesAreaFromFileToAllHBAs(const char *fileName, uint32_t family,
                                                                 uint16_t subsystemDeviceId);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(SSerdesVersion) == SERDES_VERSION_SIZE);
static_assert(offsetof(SSerdesVersion, AdapterSignature) == 4 && offsetof(SSerdesVersion, SubVendorID) == 8 &&
              offsetof(SSerdesVersion, AdapterVersion) == 12 && offsetof(SSerdesVersion, FileVersion) == 15 &&
              offsetof(SSerdesVersion, NumberOfEntries) == 18);
#endif

#endif
