/* The management processor's configuration table of the first converged
 * family (chip type 15, region 0x41): its version record (one per thread,
 * like the preload and serdes tables'), the version read from an adapter or
 * a data file, the save of the table to a data file through its template and
 * its update from such a file on one adapter or on every eligible one. Each
 * command builds one message (printed, or in XML mode emitted as its status
 * report). */
#ifndef MORIX_MPI_H
#define MORIX_MPI_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define MPI_CFG_VERSION_SIZE 6u
/* The table's header: its last 32-bit word is the version. */
#define MPI_CFG_HEADER_BYTES 32u

typedef struct __attribute__((packed)) _SMpiCfgVersion {
    uint8_t AdapterVersion[3]; /* major, minor, subminor of the last table taken as the adapter's */
    uint8_t FileVersion[3];    /* the same of the last table built from a data file */
} SMpiCfgVersion;

/* Statuses besides the template engine's (morix/fwtableutils.h). */
#define MPI_NOT_SUPPORTED 7u
#define MPI_IMAGE_TOO_SHORT 15u /* an image that cannot hold the 32-byte header */
#define MPI_CHIP_REFUSED 121u
#define MPI_WRITTEN_RESET_REFUSED 201u
#define MPI_VIRTUAL_PORT 286u
#define MPI_WRITE_FAILED 470u
#define MPI_NO_ADAPTER_RECORD 472u
#define MPI_NO_RECORD 473u

/* The calling thread's record, or null before its first fill (or after the
 * free). */
MORIX_EXPORT SMpiCfgVersion *GetMpiCfgVersion(void);
/* Frees the calling thread's record; no effect without one. */
MORIX_EXPORT void FreeMpiCfgVersion(void);

/* Takes the version word of the `size`-byte image's header into the file
 * half (`fromFile` 1) or the adapter half (any other value) of the record,
 * creating it zero-filled when needed. 15 a null image or one shorter than
 * the header (the record is left as it was), 115 no record, else 0. */
MORIX_EXPORT uint32_t GetMpiCfgVersionFromBuffer(const uint8_t *image, uint32_t size, uint32_t fromFile);
/* Creates the record (zero-filled) when there is none; takes nothing from
 * the image. 8 no device, 115 no memory, else 0. */
MORIX_EXPORT uint32_t RetrieveMpiCfgFileVersion(const SDMDevice *device, const uint8_t *image, uint32_t fromFile);

/* Reads region 0x41 and takes its version into the adapter half. 8 no
 * device, 121 chip type not 15, the region layer's status, 115, 15 a region
 * shorter than the header, 472 no record, 0. */
MORIX_EXPORT uint32_t GetMpiCfgVersionFromAdapter(SDMDevice *device);
/* Builds the data file's table image and takes its version into the file
 * half. 8 no device, 1 no file name, 121 chip type not 15, the region
 * layer's status, the builder's status, 473 no record, 0. */
MORIX_EXPORT uint32_t GetMpiCfgVersionFromFile(SDMDevice *device, const char *fileName);
/* A heading and "\t    Current Version: %d.%02d.%02d" of the record's
 * adapter or file version ("N/A" without a record); nothing without a
 * device. */
MORIX_EXPORT void PrintMpiCfgVersionFromAdapter(const SDMDevice *device);
MORIX_EXPORT void PrintMpiCfgFileVersionFromFile(const SDMDevice *device);
/* The file version against the adapter version, major, minor, subminor as
 * numbers: positive when the file is newer, negative when older, 0 equal or
 * without a record. */
MORIX_EXPORT int CompareMpiCfgVersion(void);

/* Saves the adapter's table as a data file: 8, 7 not supported, 121 chip
 * type not 15, the region layer's status, 194 template missing, 115, 473 no
 * record, the template check's or the writer's status, 0. */
MORIX_EXPORT uint32_t SaveMpiDataToFile(SDMDevice *device, const char *fileName);
/* The save as a command with its message: 8, 286 virtual port, 7 not of the
 * first converged family (PCI device id 0x8000 or 0x8001), else the save's
 * status. */
MORIX_EXPORT uint32_t SaveAdapterMpiCfgToDatFile(SDMDevice *device, const char *fileName);
/* Builds the table from the data file over the adapter's current one and
 * writes 0x10000 bytes of it to region 0x41, with its message: 8, 286, 121,
 * 7, 1 or 13 the file cannot be opened or measured, the region layer's
 * status, 115, the builder's status, 0 written, 201 written with the reset
 * refused, 470 the write failed. */
MORIX_EXPORT uint32_t UpdateAdapterMpiCfgFromDatFile(SDMDevice *device, const char *fileName);
/* The same into `region` (its whole size) of every chip type 15 port that
 * its flash update check lets through: 1 or 13 the file cannot be opened or
 * measured, 8 when no port reached the region read, else the first failing
 * port's status (the ports after it still run), else the last port's (0 or
 * 201). */
MORIX_EXPORT uint32_t UpdateAllAdaptersWithMpiCfgFile(uint32_t region, const char *fileName);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(SMpiCfgVersion) == MPI_CFG_VERSION_SIZE && offsetof(SMpiCfgVersion, FileVersion) == 3);
#endif

#endif
