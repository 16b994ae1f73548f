/* Payload files of the 32 Gb and 64 Gb FC adapters (chip types 25 and 27):
 * the on-board processor (Duv) board configuration and the FC board
 * configuration shipped as data files beside the firmware. Which file is
 * newer than what the adapter holds, the updates of one port and of every
 * port (with the payload file looked up by subsystem ids), and the factory
 * writer of the Duv board configuration with its commands.
 *
 * HBA types: 7 and 8 name chip type 25, 9 chip type 27; each operation
 * states the pairs it serves. */
#ifndef MORIX_PAYLOADFILES_H
#define MORIX_PAYLOADFILES_H

#include "morix/brdcfg.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Version comparison results (file against adapter). */
#define PAYLOAD_ADAPTER_NEWER 0x8000u /* or a version could not be read */
#define PAYLOAD_SAME_VERSION 0x8001u
#define PAYLOAD_FILE_NEWER 0x8002u

/* Statuses of these operations, besides the shared ones (0, 1, 7, 8, 13,
 * 22, 115, 121, 201, 286). */
#define PAYLOAD_NO_FILE 135u
#define PAYLOAD_DUV_UPDATE_FAILED 211u
#define PAYLOAD_ADAPTER_VERSION_NEWER 213u /* not updated */
#define PAYLOAD_VERSION_UP_TO_DATE 214u    /* not updated */
#define PAYLOAD_PORT_SKIPPED 215u          /* not the port that updates the flash, or no device list */
#define PAYLOAD_FC_UPDATE_FAILED 360u
/* The Duv board configuration's copy on chip type 27 while image set 2 runs. */
#define DUV_BRDCFG_REGION 0xCFu
#define DUV_BRDCFG_REGION_SET2 0x106u

/* The version of a whole (DUV_BRDCFG_IMAGE_SIZE-byte) Duv board-config image
 * built from a file into record->FileVersion (major, minor, sub-minor,
 * build): 0, or 22 when the image does not start with the "_TL_" signature.
 * The signature decides; the word sum is only logged. A null image or
 * record gives 0 with nothing written. `value` is not used. */
MORIX_EXPORT uint32_t GetDuvBrdCfgVersionFromFile(const uint8_t *image, DuvBrdCfgVersionRecord *record, uint16_t value);

/* Builds the 128 KiB Duv board-config image of the data file (over zeroes,
 * for region 0xCF) and takes its file version. 8 no device; 121 chip type
 * not 25 or 27 (reported); 135 no file; 1 or 13 the file cannot be opened
 * or sized (reported); 115 no memory; the builder's status; 22. `value` is
 * not used. */
MORIX_EXPORT uint32_t ReadDuvBoardConfigBufferFromFile(SDMDevice *device, const char *file,
                                                       DuvBrdCfgVersionRecord *record, uint32_t value);

/* The FC board-config (serdes) version of the file against the adapter's,
 * major, minor, then sub-minor: PAYLOAD_FILE_NEWER, PAYLOAD_SAME_VERSION,
 * or PAYLOAD_ADAPTER_NEWER (also without a device or file, or when either
 * version cannot be read). Refreshes the thread's SSerdesVersion. */
MORIX_EXPORT uint16_t CompareFCBoardConfigVersion(SDMDevice *device, const char *file);

/* Updates one port from the file when it is newer than the adapter's table
 * (or at once, without any message, with the force option): 0 or 201
 * written; 8 no device or file, a virtual port or a pair outside 7, 8, 9
 * with chip type 25 or 27 (Duv), 7 or 8 with 25 or 27 (FC); 215 the port is
 * not the one `portOption` lets update the flash; 213 the adapter's version
 * is newer or unknown; 214 equal; else the writer's status (FC: any status
 * without a message of its own becomes 360, also when the library lock
 * around the comparison and write cannot be had). One message by status. */
MORIX_EXPORT uint32_t UpdateAdapterDuvBoardConfigFromFile(SDMDevice *device, const char *file, uint32_t portOption,
                                                          uint32_t hbaType);
MORIX_EXPORT uint32_t UpdateAdapterFCBoardConfigFromFile(SDMDevice *device, const char *file, uint32_t portOption,
                                                         uint32_t hbaType);

/* Every physical port of the HBA type's pairs (Duv: as the one-port update;
 * FC: 7 or 8 with chip type 25, 9 with 27) with its payload file `name`
 * found by its subsystem ids gets the one-port update. 215 no device list;
 * 1 or 13 a found file that cannot be opened or sized (the walk stops); 0
 * when every matching port has a file and ended with 0, 214 or 215; else
 * 211 (Duv) or 360 (FC), also when a port's version is newer than its
 * file's. */
MORIX_EXPORT uint32_t UpdateDuvBoardConfigFromFileToAllHBAs(const char *name, uint32_t hbaType);
MORIX_EXPORT uint32_t UpdateFCBoardConfigFromFileToAllHBAs(const char *name, uint32_t hbaType);
/* The same walk over the ports of HBA types 7 or 8 with chip type 25 or 27,
 * each given `file` itself. */
MORIX_EXPORT uint32_t UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(const char *file, uint32_t hbaType);

/* The factory writer: reads the Duv board-config region (0xCF; on chip type
 * 27 the copy of the running image set, 0x106 for set 2), builds it from
 * the data file and writes it whole. 0; 201 written, the reset refused; 8
 * no device; 286 virtual port; 121 chip type not 25 or 27; 7 not supported;
 * 1, 13; 36 on chip type 27 when the running set is unknown (nothing read);
 * the region layer's status; 115; the builder's status; 211 the write
 * failed. Reported on the console sink or as an XML status. */
MORIX_EXPORT uint32_t UpdateDuvBrdCfgFromDatFile(SDMDevice *device, const char *file);

/* The writer for HBA type 7 or 8 with chip type 25, 9 with 27; 211 for no
 * device, a virtual port or another pair. */
MORIX_EXPORT uint32_t FABWERKUpdateDuvBoardConfigFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                   uint32_t hbaType);

/* The writer over every physical port of HBA type 7 with chip type 25 or 9
 * with 27, of subsystem device id `ssdidFilter` (0xFFFF: any), that updates
 * its adapter's flash. 8 no device list; 1, 13; 211 when any port failed;
 * else 0 (also when no port was written). Console only. */
MORIX_EXPORT uint32_t FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(const char *file, uint32_t hbaType,
                                                                   uint16_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif
