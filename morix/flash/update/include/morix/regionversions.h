/* The versions of single flash components, read where the adapter family
 * keeps them, as records, as text and as displays: the multi-boot version
 * of an image file, the CRBInit version (region 0x70), the on-board
 * processor (Duv) board-configuration version (region 0xCF or its active
 * copy), the family firmware version of the Flash Memo Block and the
 * Varnick PCIe tuning-data version (region 0x73). The multi-boot version of
 * an adapter's flash is read by the operations of flashversions.h.
 *
 * The text readers take the caller's buffer and its size; they clear it
 * and write at most size - 1 characters and a terminator. The displays
 * write console text, or in XML mode the version element of the report
 * output; a display returns the status of its read. */
#ifndef MORIX_REGIONVERSIONS_H
#define MORIX_REGIONVERSIONS_H

#include "morix/brdcfg.h"
#include "morix/flashversions.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the version readers (besides those of flashversions.h). */
#define REGION_VERSION_FILE_UNOPENED 1u   /* image file cannot be opened */
#define REGION_VERSION_FILE_UNREADABLE 2u /* image file cannot be measured or read */
#define REGION_VERSION_NOT_VALID 22u      /* CRBInit or Duv board-config region not valid */
#define REGION_VERSION_NO_BLOCK 1201u     /* no "ZMBV" block at 0xBFFC0 of the image file */

/* The new multi-boot version of the record from the 64-byte "ZMBV" block at
 * offset 0xBFFC0 of the image file. 0; 1201 (version set to 0.0.0) when the
 * block is not there, the file ending before its last byte included;
 * 1, 2, 115; 135 for a null record. */
MORIX_EXPORT uint32_t getMBImageVersionInFirmwareFromFile(const char *path, SCnaFlashImageVersions *versions);

/* The new multi-boot version and, from an image layout table of version 4
 * or above, the new family firmware version (major, minor, build,
 * subminor), both cleared first. A file without a layout table gives the
 * version of its "ZMBV" block at 0xBFFC0, or 0.0.0 with status 0 without
 * one. 0, 1, 2, 115; 135 for a null record. */
MORIX_EXPORT uint32_t getImageVersionInFromFile(const char *path, SCnaFlashImageVersions *versions);

/* The file's multi-boot version as "%02d.%02d.%02d". 0, 135 (null text or a
 * size below 1), or the status of getImageVersionInFromFile. */
MORIX_EXPORT uint32_t RetrieveFirmwareMBImageVersionFromFile(const char *path, char *text, int size);

/* Shows the file's multi-boot version, or "Unable to read multiboot version
 * from image file %s". */
MORIX_EXPORT uint32_t DisplayMBImageVersionFromFile(const char *path);

/* Shows the adapter's multi-boot version (RetrieveMBIVersionFromAdapter
 * above chip type 12, RetrieveFirmwareMBImageVersionFromAdapter up to it),
 * or "Unable to read MBI version of HBA ...". 8 for a null adapter, nothing
 * shown. */
MORIX_EXPORT uint32_t DisplayMBImageVersionFromAdapter(SDMDevice *device);

/* The existing CRBInit version of the record from region 0x70 (chip types
 * 17 and up). 0; 22 (record untouched) when the region is not a valid
 * CRBInit, also when shorter than 0x4000 bytes; 286 virtual port; 8 null
 * adapter or record, chip type 16 or below, or the region cannot be sized
 * or read; 115 no memory. */
MORIX_EXPORT uint32_t getCRBInitVersionFromAdapter(SDMDevice *device, SCnaFlashImageVersions *versions);

/* That version as "%d.%02d.%02d". 0, 135, or the status above. */
MORIX_EXPORT uint32_t RetrieveCRBInitVersionFromAdapter(SDMDevice *device, char *text, int size);

/* "CRBInit Version: %s" on chip types 17, 21 and 24; the failure text, or
 * "Command not supported  with HBA %u (%s)" on other chip types (result 0). */
MORIX_EXPORT uint32_t DisplayCRBInitVersionFromAdapter(SDMDevice *device);

/* The adapter version of the record from the Duv board-config region: 0xCF
 * on chip type 25, on chip type 27 its copy in the active image set (0x106
 * while set 2 is active). 0; 22 (region not valid); 286 virtual port; 8
 * null adapter or record, other chip types, or the region cannot be sized
 * or read; 115 no memory. */
MORIX_EXPORT uint32_t getDUVBrdCfgVersionFromAdapter(SDMDevice *device, DuvBrdCfgVersionRecord *record);

/* The Duv board-config version of the data file (as the payload reader
 * builds it for the adapter's chip type) against the adapter's, major
 * first: 0x8002 the file's is newer, 0x8001 equal, 0x8000 the file's is
 * older, or either version cannot be read (no adapter, no file). */
MORIX_EXPORT uint16_t CompareDUVBoardConfigVersion(SDMDevice *device, const char *file);

/* That version as "%d.%d.%d.%d". 0, 135, or the status above. */
MORIX_EXPORT uint32_t RetrieveDUVBrdCfgVersionFromAdapter(SDMDevice *device, char *text, int size);

/* "HBA %u (%s): DUV board cfg version=%s" on chip types 25 and 27, or the
 * failure text; other chip types: nothing shown, 0. */
MORIX_EXPORT uint32_t DisplayDUVBrdCfgVersionFromAdapter(SDMDevice *device);

/* The family firmware version of the adapter's Flash Memo Block as
 * "%02d.%02d.%02d" (major, minor, subminor). With `checkMbi` non-zero the
 * block's multi-boot version is compared with the adapter's
 * (RetrieveMBIVersionFromAdapter, shown "%c%c.%c%c.%c%c"), which replaces
 * the text when the two differ or the block is not valid; the adapter's
 * status is returned when its version cannot be read (text empty).
 * 0; 8 null adapter; 35 chip type below 24, or no valid block without
 * `checkMbi`; 37 region size unknown or 0; 115 no memory for the region;
 * 135 bad text buffer; the status of a failed region read. */
MORIX_EXPORT uint32_t RetrieveFFVVersionFromAdapter(SDMDevice *device, char *text, int size, int checkMbi);

/* Shows that version on chip types 24 and up, or "Unable to read FFV
 * version of HBA instance %u (%s)"; 0 without showing anything on others. */
MORIX_EXPORT uint32_t DisplayFFVVersionFromAdapter(SDMDevice *device, int checkMbi);

/* "Varnick version: %d.%02d.%02d" of region 0x73 on chip types 17, 21 and
 * 24 ("N/A" when all three parts are 0 or the region is shorter than
 * 0x20000 bytes; a wrong signature or sum is only logged); other chip
 * types: "Command not supported  with HBA %u (%s)", 0. The status of a
 * failing size query (nothing shown), 0 for a region of size 0 (nothing
 * shown), or the status of the read (N/A shown when it failed). */
MORIX_EXPORT uint32_t DisplayVarnickVersionFromAdapter(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
