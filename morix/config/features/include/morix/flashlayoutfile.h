/* Factory replacement of one flash region from a file: the flash layout
 * table (region 0x1C) rebuilt from a template-syntax data file, and any
 * region copied from a binary file over its start.
 *
 * The layout table writers read region 0x1C whole, lay the data file over
 * it (updateFlashLayoutTableBuffer, which stores the table's checksum) and
 * write it back once with options 0. They report on the console sink or as
 * the XML status element: "Success" (XML: status 0 with the reboot flag)
 * for 0 and 201, else the failure's message.
 *
 * HBA types: 2 K4X (chip types 16-18), 3 Wenna (21, 24), 7 and 8 (25), 9
 * (27), 6 Drusa (26). The factory commands handle each adapter once, through
 * the port the flash update status check chooses; the subsystem device id
 * filter 0xFFFF takes every adapter. Their own messages go to the console
 * only. */
#ifndef MORIX_FLASHLAYOUTFILE_H
#define MORIX_FLASHLAYOUTFILE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The flash layout table's region. */
#define FLASH_LAYOUT_TABLE_REGION 0x1Cu

/* The layout table was not written: the write failed, or a port command
 * took no port (the Drusa family has no layout table writer). */
#define FLASH_LAYOUT_TABLE_UPDATE_FAILED 1805u
/* A walk in which some port failed, or an HBA type no walk serves; also the
 * binary update's answer for a port it does not take. */
#define FLASH_LAYOUT_FACTORY_WALK_FAILED 360u

/* The binary update's write failures by region: the reset sequence (0xB1),
 * the mini-dump templates (0xA3), the Duv soft ROM (0xD2), any other. */
#define RESET_SEQUENCE_UPDATE_FAILED 1400u
#define MINIDUMP_TEMPLATES_UPDATE_FAILED 1500u
#define DUV_SOFT_ROM_UPDATE_FAILED 212u
#define FLASH_REGION_UPDATE_FAILED 1202u

/* The binary update's file statuses: it cannot be opened for reading, it
 * was shorter than its size when read or is longer than the region, no data
 * could be read from it. */
#define BINARY_FILE_NOT_OPENED 2u
#define BINARY_FILE_WRONG_SIZE 6u
#define BINARY_FILE_NO_DATA 17u

/* Region 0x1C from a layout table data file. 0 written; 201 (K4X) written,
 * the adapter kept from resetting (the Wenna writer answers 0); 1 the file
 * cannot be opened; 7 port not supported; 8 no device; 13 the file is
 * empty or corrupted; 115 no memory; 121 a chip type the writer does not
 * serve (Wenna 21, 24, 25, 27; K4X 16-18); 286 virtual port; 1805 the write
 * failed; else the region layer's status (36, 37, 38) or the builder's (2,
 * 15 also for a file without a checksum field). */
MORIX_EXPORT uint32_t UpdateWennaFlashLayoutTableFromDatFile(SDMDevice *device, const char *file);
MORIX_EXPORT uint32_t UpdateK4XFlashLayoutTableFromDatFile(SDMDevice *device, const char *file);

/* One port of the family ("Adapter not found!" for no port): 1805 for no
 * port, a virtual port or a pair of HBA type and chip type the family does
 * not take, else the family's writer's status. The Drusa command takes type
 * 6 with chip type 26 and answers 1805 too. */
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayOutTableFromFileToK4XHBAPort(SDMDevice *device, const char *file,
                                                                        uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayOutTableFromFileToWennaHBAPort(SDMDevice *device, const char *file,
                                                                          uint32_t hbaType);
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayOutTableFromFileToDrusaHBAPort(SDMDevice *device, const char *file,
                                                                          uint32_t hbaType);

/* Every adapter of the family that the filter lets through: 8 without
 * adapters; 1 or 13 from the file check; 360 when a port failed; else the
 * last port's status, 0 when none ran. */
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllK4XHBAs(const char *file, uint32_t hbaType,
                                                                        uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs(const char *file, uint32_t hbaType,
                                                                          uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllDrusaHBAs(const char *file, uint32_t hbaType,
                                                                          uint32_t ssdidFilter);

/* One port by HBA type, after the file check (1, 13): 1805 for no port, a
 * virtual port ("Adapter not found!") or an HBA type no family takes;
 * else the family command's status (types 3, 7, 8 and 9 the Wenna one). */
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayOutTableFromFileToHBAPort(SDMDevice *device, const char *file,
                                                                     uint32_t hbaType);
/* Every adapter of HBA type 2, 3 or 6: 8 without adapters, then the file
 * check; 360 for any other type; else the family walk's status. */
MORIX_EXPORT uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllHBAs(const char *file, uint32_t hbaType,
                                                                     uint32_t ssdidFilter);

/* A binary file copied over the start of `region` of one port, the rest of
 * the region written back as read; through the FC library directly,
 * without retries. The port must pair its HBA type with its chip type (3
 * with 21 or 24, 7 with 25, 9 with 27). 0 written; 1 the file cannot be
 * opened, 13 corrupted (checked first); 2 it cannot be opened for reading;
 * 6 shorter than its size when read, or longer than the region (nothing
 * written); 8 no device; 17 no file data (also an empty file); 36 the
 * layout cannot be read; 37 the layout has no such region; 115 no memory;
 * 360 a virtual port or a port of another HBA type; 1202 the region cannot
 * be read; the region's write failure (1400, 1500, 212, 1202). */
MORIX_EXPORT uint32_t FABWERKUpdateFromBinaryFileToHBAPort(SDMDevice *device, const char *file, uint32_t region,
                                                           uint32_t hbaType);
/* Every adapter of the HBA type: 8 without adapters; 1 or 13 from the file
 * check; the region's write failure code when a port failed; 360 for an
 * HBA type the update does not take; else the last port's status, 0 when
 * none ran. `ignored` is not used. */
MORIX_EXPORT uint32_t FABWERKUpdateFromBinaryFileToAllHBAs(const char *file, uint32_t region, uint32_t hbaType,
                                                           uint32_t ignored);

#ifdef __cplusplus
}
#endif

#endif
