/* The firmware preload table's version: the flash table (region 0x13) that
 * an adapter's firmware takes its preloaded settings from carries a
 * signature and a three-part version at a place that depends on the chip
 * type. A record per thread keeps the last version read from an adapter and
 * the last one read from a data file: a caller fills, reads, compares and
 * frees it on one thread, and never sees another thread's adapter. The same
 * table holds the adapter's RISC core clock. */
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

/* The calling thread's record, or null before its first take (or after the
 * free). */
MORIX_EXPORT SFwPreloadVersion *GetFwPreloadVersion(void);

/* Frees the calling thread's record; GetFwPreloadVersion answers null
 * afterwards. */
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

/* Stores bytes 0-3 of `image` (little-endian) in the record's one signature
 * field, for adapter and file images alike, creating the record when
 * needed. 8 no device, 115 no record, 352 or 353 an image under 4 bytes,
 * else 0. */
MORIX_EXPORT uint32_t RetrieveFwPreloadSignature(const SDMDevice *device, const uint8_t *image, uint32_t size,
                                                 uint32_t fromFile);

/* The record's signature field (the last signature taken, from an adapter
 * or a file); 0 without a record. */
MORIX_EXPORT uint32_t GetFwPreloadSignatureFromFile(void);

/* Reads the adapter's whole preload region (0x13; on chip type 27 the copy of
 * the active image set: 0x13 for set 1, else 0x107) and takes its version
 * into the adapter half. 8 no device, 121 chip type below 12, 13 or 17, the
 * region layer's status (36, 37, 38, 115), RetrieveFwPreloadVersion's, 352
 * no record after the read, 0 done. A failed read marks the adapter half
 * unread. */
MORIX_EXPORT uint32_t GetFwPreloadVersionFromAdapter(SDMDevice *device);

/* Builds the preload data file's table image for region 0x13 (0x10000
 * bytes on chip type 12, 0x40000 on the others), checked against the adapter
 * (ValidateFirmwareDataFile), and takes its version into the file half and
 * its signature into the signature field. 8 no device, 1 no file name or it
 * cannot be opened, 121 chip type other than 12, 15, 21, 24, 25, 27, the
 * check's status (11, 12, 13, 14, 15, 35, 354, 115), 353 no image or no
 * record, 0 done. Anything but 0 marks the file half unread. */
MORIX_EXPORT uint32_t GetFwPreloadVersionFromFile(SDMDevice *device, const char *fileName);

/* The adapter version against the file version as numbers (major, then
 * minor, then subminor): -1 the file is newer, 1 the adapter is, 0 equal.
 * 0 as well unless the last reads of both halves succeeded (no record, or
 * a half never read or whose last read failed). */
MORIX_EXPORT int CompareFwPreloadVersion(void);

/* Console lines (nothing in XML mode): a heading and "\tCurrent Version:
 * %d.%02d.%02d" with the record's adapter or file version, "N/A" without a
 * record; for a chip type the adapter read refuses, an "N/A" line before the
 * record's; for a chip type whose data files are refused, only "N/A". */
MORIX_EXPORT void PrintFwPreloadVersionFromAdapter(const SDMDevice *device);
MORIX_EXPORT void PrintFwPreloadVersionFromFile(const SDMDevice *device);

/* Reads the adapter's version, shows it ("Fw preload area version of HBA
 * instance %u (%s) is %d.%02d.%02d (%x.%x.%x)", or "Unable to query fw
 * preload area version of HBA instance %u (%s)"; nothing in XML mode) and
 * frees the record. The read's status; 8 without a device ("Adapter not
 * found!", in XML mode as a failed status). */
MORIX_EXPORT uint32_t DisplayAdapterFwPreloadTablesVersion(SDMDevice *device);

/* Shows the adapter's RISC core clock, bytes 88-91 of its preload table
 * ("RISC Clock (Mhz): %u", "*" for 0, "Unknown" when the table has no
 * signature bytes), after the adapter header. The table passes through a
 * new private file in <root>/var/tmp, removed before the return. 8 no device
 * (with "No compatible HBA(s) found in current system !"), 121 chip type
 * below 12, 13 or 17, the region layer's status, 1 the dump file cannot be
 * created or written, 2 not read back, 352 no record, else 0. The two
 * further arguments are not used. Leaves the signature and the adapter
 * version in the calling thread's record. */
MORIX_EXPORT uint32_t GetAdapterCoreSpeedInfo(SDMDevice *device, uint32_t reserved1, uint32_t reserved2);

/* GetAdapterCoreSpeedInfo for the first physical port of every adapter of
 * the tool device list; the last non-zero status, else 0. 136 in XML mode
 * (nothing shown). */
MORIX_EXPORT uint32_t DisplayAllAdaptersCoreSpeedInfo(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(SFwPreloadVersion) == FW_PRELOAD_VERSION_SIZE);
static_assert(offsetof(SFwPreloadVersion, AdapterVersion) == 4 && offsetof(SFwPreloadVersion, FileVersion) == 7 &&
              offsetof(SFwPreloadVersion, SubVendorID) == 10 && offsetof(SFwPreloadVersion, SubSystemID) == 12);
#endif

#endif
