/* The E-port parameter sections of the converged families after the first:
 * one section of 1 KB per port in regions 0x76, 0x85, 0xA7 and 0xA8, each
 * beginning with the signature 0x58424344 ("DCBX") and carrying a 32-bit
 * checksum at byte 4. A data file describes the sections of all ports one
 * after another; the builders lay it over a 4096-byte E-port image (four
 * 1 KB slots, one per region), and the region updates and factory commands
 * write the region of each port from its slot. */
#ifndef MORIX_EPORTPARAMS_H
#define MORIX_EPORTPARAMS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The E-port regions, one per port in port order. */
#define EPORT_REGION_PORT1 0x76u
#define EPORT_REGION_PORT2 0x85u
#define EPORT_REGION_PORT3 0xA7u
#define EPORT_REGION_PORT4 0xA8u

/* The E-port image: four slots of one section each. */
#define EPORT_SECTION_SIZE 1024u
#define EPORT_IMAGE_SIZE 4096u

/* Factory family codes. */
#define EPORT_FAMILY_WENNA 3u
#define EPORT_FAMILY_DRUSA 6u

#define EPORT_NOT_SUPPORTED 121u
#define EPORT_VIRTUAL_PORT 286u
/* The update failed (also: a region that is not an E-port region, a region
 * whose size is unknown or is not one section, an unserved family code). */
#define EPORT_UPDATE_FAILED 1700u

/* Builds the region's section from the data file into its slot of `image`
 * (EPORT_IMAGE_SIZE bytes) and renews the slot's checksum. Writing starts
 * with the section whose Signature field is the region's (the first for
 * 0x76, the second for 0x85, ...) and goes on to the end of the file, into
 * the slots that follow; the subsystem ids are checked in every section.
 * 0 built; 1 the file cannot be opened; 2 read error; 8 no device; 11 a
 * subsystem id does not fit the adapter (vendor id 0xFFFF and device id 0
 * stand for the adapter's own); 13 empty or unreadable; 15 a line or value
 * that cannot be taken, or fields passing the 4096-byte image; 35 a
 * Signature field other than "DCBX", or no section for the region; 115 no
 * memory, also for an empty file; 1700 not an E-port region. `regionSize`
 * is not used. */
MORIX_EXPORT uint32_t UpdateWennaEPortParametersBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                       uint32_t regionSize, uint32_t region);

/* The K4X builder: as above, but the file's first section is written at
 * byte 0 of the image whatever the region; the region only chooses the
 * slot whose checksum is renewed, so a file with fewer sections than the
 * region's index still succeeds. */
MORIX_EXPORT uint32_t UpdateK4XEPortParametersBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                     uint32_t regionSize, uint32_t region);

/* Reads the region (which must be one section, `regionSize` 1024: else
 * 1700, nothing read or written), builds its section with
 * UpdateWennaEPortParametersBuffer in its slot of `image` and writes the
 * region back with the adapter's reset disabled: 8 no device, 115, the
 * region read's SD status, the builder's status (nothing written), else the
 * writer's status unchanged. */
MORIX_EXPORT uint32_t UpdateWennaAdapterEportConfigFromFile(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                            uint32_t region, uint32_t regionSize);

/* Checks the file (1, 13 without a message), the device ("Adapter not
 * found!", 8), the port (virtual: 286) and the chip type (21 or 24; the
 * Drusa form 26; else 121) with their messages, gets the region's size
 * (failure: 1700) and updates the region. */
MORIX_EXPORT uint32_t UpdateWennaAdapterEPortsConfig(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                     uint32_t region);
MORIX_EXPORT uint32_t UpdateDrusaAdapterEPortsConfig(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                     uint32_t region);

/* Factory updates of the four E-port regions of one port (family code 3
 * with chip types 21 and 24, 6 with 26), in port order, every region
 * whatever the others gave; the first failing region's status is the
 * command's. A status of the message table is returned with its message;
 * any other, a missing device and a port that does not qualify give 1700. */
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToWennaHBAPort(SDMDevice *device, const char *dataFile,
                                                                     uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToDrusaHBAPort(SDMDevice *device, const char *dataFile,
                                                                     uint32_t family);

/* The port command on every qualifying port whose subsystem device id is
 * `ssdidFilter` (0xFFFF: any) and whose flash update check lets it through:
 * 8 without devices, 1 or 13 for the file, 1700 when any port failed, else
 * 0. Messages on the console only. */
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToAllWennaHBAs(const char *dataFile, uint32_t family,
                                                                     uint16_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToAllDrusaHBAs(const char *dataFile, uint32_t family,
                                                                     uint16_t ssdidFilter);

/* By family code (3 Wenna, 6 Drusa; any other 1700). The port form checks
 * the file first (1, 13) and answers a missing device or a virtual port
 * with "Adapter not found!" and 1700; the all-ports form answers an empty
 * device list with 8. */
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToHBAPort(SDMDevice *device, const char *dataFile,
                                                                uint32_t family);
MORIX_EXPORT uint32_t FABWERKUpdateEportParamsFromFileToAllHBAs(const char *dataFile, uint32_t family,
                                                                uint16_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif /* MORIX_EPORTPARAMS_H */
