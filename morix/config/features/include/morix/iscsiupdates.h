/* Manufacturing writes of a converged adapter's iSCSI areas from text data
 * files: the factory defaults (region 0x6F) with the iSCSI firmware control
 * block made from them (region 0x69), and the iSCSI parameters (region
 * 0x65). Each function's IQN or MAC address comes from the board
 * configuration (region 0x71) and each area gets a fresh checksum; data made
 * for another board is refused. Every operation reports on the console sink
 * or as an XML status and returns a command-line status. */
#ifndef MORIX_ISCSIUPDATES_H
#define MORIX_ISCSIUPDATES_H

#include "morix/iscsiconfigs.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Results of the iSCSI area writes. */
#define ISCSI_FACTORY_DEFAULTS_WRITE_FAILED 1900u /* K4X: also the control block after them */
#define ISCSI_PARAMETERS_WRITE_FAILED 1901u
#define ISCSI_CONTROL_BLOCK_WRITE_FAILED 1902u /* written or populated */
#define ISCSI_FACTORY_DEFAULTS_BAD_SIGNATURE 1903u
#define ISCSI_FACTORY_DEFAULTS_BAD_CHECKSUM 1904u

/* A port's control block: two 768-byte function blocks. */
#define ISCSI_PORT_CONTROL_BLOCK_SIZE 1536u
/* Where port 2's control block starts in region 0x69; the region must hold
 * it whole (34,304 bytes). */
#define ISCSI_PORT2_CONTROL_BLOCK_OFFSET 32768u
#define ISCSI_CONTROL_BLOCK_MIN_SIZE (ISCSI_PORT2_CONTROL_BLOCK_OFFSET + ISCSI_PORT_CONTROL_BLOCK_SIZE)

/* Factory defaults and control block from a hex32 data file: K4X family
 * (chip types 16-18) and Wenna family (21, 24, 26). 0 written; 201 (K4X)
 * written, not yet activated; 1 file cannot be opened (or template); 2 read
 * error; 6 file of the wrong size; 7 (K4X) port not supported; 8 no
 * device; 13 file corrupted or made for another board; 14 checksum wrong;
 * 15 invalid data; 36 a region unreadable or too short; 115 no memory; 121
 * chip type not accepted; 286 virtual port; 1900 factory-defaults write (or
 * K4X control block) failed; 1902 (Wenna) control block not populated or
 * its write failed; else the region layer's status. */
MORIX_EXPORT uint32_t UpdateAdapterIscsiFactoryDefaultsFromDatFile(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile(SDMDevice *device, const char *fileName);

/* Parameters from an NVRAM definition data file, statuses as above with
 * 1901 for a failed write. */
MORIX_EXPORT uint32_t UpdateAdapterIscsiParametersFromDatFile(SDMDevice *device, const char *fileName);
MORIX_EXPORT uint32_t UpdateWennaAdapterIscsiParametersFromDatFile(SDMDevice *device, const char *fileName);

/* The control block of a Wenna-family port (chip types 21, 24) rebuilt from
 * the factory defaults in its flash: 0; 8, 121, 286 as above; 36 a region
 * unreadable; 115 no memory; 1902 not populated or not written; 1903
 * signature wrong; 1904 checksum wrong. */
MORIX_EXPORT uint32_t PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults(SDMDevice *device);

/* The control-block image from the factory defaults: function blocks 0-1
 * (record bytes 32-1567) at offset 0, blocks 2-3 (1568-3103) at 32768. An
 * image of fewer than ISCSI_CONTROL_BLOCK_MIN_SIZE bytes or a null pointer
 * is left as it was; the Wenna form then answers -1, else 0. */
MORIX_EXPORT void PopulateIFCBfromIscsiFactoryDefaults(const iSCSI_Factory_Defaults *record, uint8_t *image,
                                                       uint32_t length);
MORIX_EXPORT int32_t PopulateWennaIFCBfromIscsiFactoryDefaults(const iSCSI_Factory_Defaults *record, uint8_t *image,
                                                               uint32_t length);
/* ISCSI_PORT_CONTROL_BLOCK_SIZE; the record is not read. */
MORIX_EXPORT uint32_t GetFCBSizeFromISCSIFactoryDefault(const iSCSI_Factory_Defaults *record);

#ifdef __cplusplus
}
#endif

#endif
