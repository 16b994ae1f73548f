/* The FCoE function of a converged adapter: the DCBX parameters it
 * exchanged with its link partner, decoded field by field and bit field by
 * bit field or shown as raw bytes, and the port's general FCoE information
 * (firmware versions per flash region, VN-port MAC address, VLAN, frame
 * size and addressing mode). */
#ifndef MORIX_CNADCBXPARAMETERS_H
#define MORIX_CNADCBXPARAMETERS_H

#include "morix/morix_types.h"
#include "morix/orvelstattable.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row markers of the DCBX table besides STAT_FIELD_TITLE and
 * STAT_FIELD_END: the date-and-time row and the XML group rows. */
#define DCBX_FIELD_DATE_TIME 0xFFFDu
#define DCBX_FIELD_GROUP_OPEN 0xFFFCu
#define DCBX_FIELD_GROUP_CLOSE 0xFFFBu

#define DCBX_TABLE_ROWS 115
/* Bytes the DCBX read asks for, and of them the bytes the decoder shows. */
#define DCBX_READ_SIZE 128
#define DCBX_SHOWN_SIZE 120

/* The DCBX TLVs: three copies of the priority-group, priority-flow-control
 * and application TLVs. */
MORIX_EXPORT extern const StatFieldTable DCBXParametersTable[DCBX_TABLE_ROWS];

/* Reads and shows the port's DCBX parameters (decoded, or as hex bytes when
 * `raw` is 1): 0 (also for an adapter that is not converged), 8 without a
 * device, 286 for a virtual port, 490 when the read fails. The header and
 * footer flags open and close the XML report. */
MORIX_EXPORT int GetCnaDcbxParametersInfo(SDMDevice *device, int raw, int xmlHeader, int xmlFooter);
/* Shows a DCBX buffer of `size` bytes decoded or raw. */
MORIX_EXPORT void PrintCnaDcbxParametersInfo(SDMDevice *device, const uint8_t *buffer, uint32_t size, int raw,
                                             int xmlHeader, int xmlFooter);
/* Decodes a buffer through a table of the DCBX row layout; the walk ends
 * at the end row, at a row whose offset is not below the size and at a
 * field that would reach beyond the buffer. */
MORIX_EXPORT void PrintDcbxParams(const uint8_t *buffer, uint32_t size, const StatFieldTable *table);
/* Shows one field row of width 1 or 2 (the caller checks the buffer holds
 * it). */
MORIX_EXPORT void CNA_PrintByteData(const StatFieldTable *row, const uint8_t *buffer, uint16_t width);
/* The value of bit field `index` of the row's one-byte resp. two-byte
 * field; 0 without row, buffer or such a field. */
MORIX_EXPORT uint32_t CNA_GetByteFieldData(const StatFieldTable *row, const uint8_t *buffer, uint16_t width,
                                           uint32_t index);
MORIX_EXPORT uint32_t CNA_GetTwoByteFieldData(const StatFieldTable *row, const uint8_t *buffer, uint16_t width,
                                              uint32_t index);
/* Hex dump, eight bytes a line. */
MORIX_EXPORT void PrintRawHexData(const uint8_t *buffer, uint32_t size);

/* Reads and shows the port's FCoE general information: 0, 8 without a
 * device or for a chip that is not converged, or the FC library's status
 * of the region version read. */
MORIX_EXPORT int DisplayCNAGeneralInfo(SDMDevice *device, int xmlHeader, int xmlFooter);
/* Its console form; `mac` is 6 bytes, each version three numbers. */
MORIX_EXPORT void PrintFCoEGenInfo(SDMDevice *device, uint32_t vlanId, uint32_t fabricParam, const uint8_t *mac,
                                   const uint16_t *mpiVersion, const uint16_t *edcVersion);
/* Copies the adapter's MAC words (8 bytes at byte 36) of a DCBX region
 * image from the flash image into the new one. */
MORIX_EXPORT void PreserveDCBXMACData(uint8_t *newImage, const uint8_t *flashImage);

/* The K4X converged adapters' DCBX (E-port) regions 0x76 and 0x85, written
 * from a template data file into their slots of a 4096-byte work image
 * (0x76 at 0, 0x85 at 1024), each region's MAC words kept from flash. Only
 * regions of 1024 bytes are taken (else 1700, nothing read or written). */

/* Reads the region, builds its image from the file in the work image and
 * writes it with the adapter's reset disabled: 0, 201 (written; reboot
 * needed), 8 without a device, 115, 1700, or the status of the flash read,
 * the template parser or the write. */
MORIX_EXPORT uint32_t UpdateK4XAdapterDCBXConfigFromFile(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                         uint32_t region, uint32_t regionSize);
/* Checks the port (no device 121, virtual port 286, chip type other than
 * 16-18 121, with their messages), the region's size (1700) and the file
 * (1, 13), then updates the region; without a file name 0, nothing
 * written. */
MORIX_EXPORT uint32_t UpdateK4XDCBXParametersFromDatFile(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                         uint32_t region);
/* Updates both regions of one port of adapter type 2 and reports the
 * outcome in words: both regions are read and built before either is
 * written, the first failing status stays the result, and a write that
 * needs a reboot is a success. 0, 491 (port not eligible or not found),
 * 115, 1700 or a status of the message table. */
MORIX_EXPORT uint32_t FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(SDMDevice *device, const char *dataFile,
                                                                      uint32_t adapterType);
/* Checks the file (1, 13 with their messages) and the port ("Adapter not
 * found!", 491), then runs the port command for adapter type 2 (0 for any
 * other type). */
MORIX_EXPORT uint32_t FABWERKUpdateDCBXParametersFromFileToHBAPort(SDMDevice *device, const char *dataFile,
                                                                   uint32_t adapterType);
/* The port command on every eligible port of the device list whose
 * subsystem device id is `subsystemId` (0xFFFF: any) and that carries its
 * board's flash updates: 491 without ports or when any port failed, 1 or 13
 * for the file, else the last port's status (0 when none ran). */
MORIX_EXPORT uint32_t FABWERKUpdateDCBXParametersFromFileToAllK4XHBAs(const char *dataFile, uint32_t adapterType,
                                                                      uint16_t subsystemId);
/* As above after the device list (8 when empty) and file checks, for
 * adapter type 2 (0 for any other type). */
MORIX_EXPORT uint32_t FABWERKUpdateDCBXParametersFromFileToAllHBAs(const char *dataFile, uint32_t adapterType,
                                                                   uint16_t subsystemId);

#ifdef __cplusplus
}
#endif

#endif
