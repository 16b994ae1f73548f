/* The firmware of the Vitesse EDC chip that one adapter model carries behind
 * its transceiver: reached over the port's two-wire management bus, updated
 * from an Intel HEX file, its version and status read.
 *
 * The HEX file is converted into 68-byte download records: 0x06, the block
 * number (first load address >> 14, then >> 6, low 8 bits each), 64 data
 * bytes (0xFF where the file gives none) and the 8-bit sum of bytes 1-66. */
#ifndef MORIX_SFPUPD_H
#define MORIX_SFPUPD_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EDC_RECORD_SIZE 68

/* 1 when the file cannot be opened; 438 when its first line is a record
 * with load address 0x0000; otherwise 0 (an empty file, or a first line
 * that is no record, included). Only the first line is read. */
MORIX_EXPORT uint32_t checkVitessEdcHexFile(const char *path);

/* Converts one HEX line of `length` characters (its line feed included)
 * into the record being built at `record` (68 bytes). `byteCount` is the
 * number of bytes in the record, in and out; 68 when the record is
 * finished. `repeat` is set when the line did not belong to the finished
 * record and must be converted again to open the next one. 0, 430 for a
 * malformed line (nothing changed), 432 for a line checksum error. */
MORIX_EXPORT uint32_t parseline(const char *line, size_t length, uint8_t *record, uint32_t *byteCount,
                                int32_t *repeat);

/* 0 when `length` is a non-zero multiple of 68 and every record's last byte
 * is the sum of its bytes 1-66; 431 for a bad length, 432 for a bad record. */
MORIX_EXPORT uint32_t ValidateSFPBuffer(const uint8_t *image, uint32_t length);

/* Updates the port's EDC chip from the HEX file: 0, or 1, 3, 8, 15, 115,
 * 286, 430-434, 441. */
MORIX_EXPORT uint32_t UpdateAdapterEDCChipset(SDMDevice *device, uint16_t deviceAddress, const char *fileName,
                                              uint32_t fileSize);
/* Reads and shows the chip's firmware version (0, 8, 286, 434, 439) or its
 * status (0, 8, 286, 434, 435, 440). */
MORIX_EXPORT uint32_t DisplayAdapterEDCChipsetVersion(SDMDevice *device, uint16_t deviceAddress);
MORIX_EXPORT uint32_t DisplayAdapterEDCChipsetStatus(SDMDevice *device, uint16_t deviceAddress);

/* The same for every eligible port of the tool device list, with the EDC
 * options of the command line: 0, 8 (no port at all) or 34 (a port
 * failed). */
MORIX_EXPORT uint32_t UpdateEDCChipsetAllHBAs(void);
MORIX_EXPORT uint32_t DisplayEDCChipsetVersiontAllHBAs(void);
MORIX_EXPORT uint32_t DisplayEDCChipsetStatusAllHBAs(void);

/* The module's firmware image slot, and its release. */
MORIX_EXPORT uint8_t *GetEdcFirmwareBuffer(void);
MORIX_EXPORT void FreeEdcFirmwareBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
