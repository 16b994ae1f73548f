/* Factory NVRAM of adapter ports: a definition file packed into a fresh
 * image, the port's identity carried over from the image its region holds,
 * the checksums recomputed and the region written once; FC ports load the
 * file through the NVRAM file load. */
#ifndef MORIX_NVRAMFACTORY_H
#define MORIX_NVRAMFACTORY_H

#include "morix/morix_types.h"

#include "bksdm/sd_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Byte places of a factory image. */
#define FACTORY_ENODE_MAC_OFFSET 64u
#define FACTORY_MAC_SIZE 6u
#define FACTORY_SECOND_MAC_OFFSET 352u
#define FACTORY_NVRAM_IMAGE_SIZE 512u

/* `uNVRAMType` 1: the FCoE NVRAM of a converged port; any other its FC NVRAM. */
#define FACTORY_NVRAM_FCOE 1u

/* What ComputeNVRAMDataChecksum answers for a size it cannot sum: the FC
 * library's "buffer too small". */
#define FACTORY_CHECKSUM_BAD_SIZE SD_ERR_BUFFER_TOO_SMALL

/* ---- The factory image --------------------------------------------------- */

/* Packs the definition file into `newImage` (size bytes, zeroed by the
 * caller); the port's subsystem ids come from `currentImage`. 0, 1, 2, 5
 * (id mismatch with the check on), 6 (file shorter than size), 8 (no
 * device), 13 (a field passes size, or the fields do not fill it), 15 (parse
 * error, a line over 4096 bytes, a serial field not whole bytes, no checksum
 * field at byte 2 or later on an image other than 256 bytes), 115. */
MORIX_EXPORT uint32_t FABWERKUpdateNvramBuffer(SDMDevice *device, const char *file, uint8_t *newImage,
                                               const uint8_t *currentImage, uint32_t size, int skipIdCheck);
/* Carries the port name, node-name option and name, and the firmware,
 * alternate-name and MAC areas the port's chip keeps. Returns 0. */
MORIX_EXPORT uint32_t FABWERKPreserveNvramData(SDMDevice *device, uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT uint32_t FABWERKPreserveMACAddressNVRAMData(uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT uint32_t FABWERKPreserveAltWWNNVRAMData(uint8_t *newImage, const uint8_t *currentImage);
MORIX_EXPORT uint32_t FABWERKPreserveFirmwareNVRAMData(uint32_t subType, uint8_t *newImage,
                                                       const uint8_t *currentImage);
/* 1 when bytes 64 to 69 are all 0, else 0 (0 without an image). */
MORIX_EXPORT uint32_t FABWERKIsNvramENodeMACAddressZero(const uint8_t *image);
/* The six bytes into bytes 64 to 69. Returns 0. */
MORIX_EXPORT uint32_t FABWERKUpdateNvramENodeMACAddressFromBoardCfgMACAdress(uint8_t *image, const uint8_t *mac);
/* Stores and returns the checksum: 256 bytes: byte 255; 512 or more: the
 * word at 508; another size 0x20000072; no image 0. */
MORIX_EXPORT uint32_t ComputeNVRAMDataChecksum(uint8_t *image, uint32_t size);

/* ---- Factory update of adapter ports --------------------------------------
 * Converged ports: 0, 36 (layout unreadable, region not listed, region
 * unreadable), 82 (pack or write failed), 115, or the family's preset result
 * for a missing or foreign port: 82 for K4X, 8 for Wenna and Drusa. */
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToK4XHBAPort(SDMDevice *device, const char *file, uint32_t uNVRAMType,
                                                             uint32_t uHBAType);
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToWennaHBAPort(SDMDevice *device, const char *file, uint32_t uNVRAMType,
                                                               uint32_t uHBAType);
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToDrusaHBAPort(SDMDevice *device, const char *file, uint32_t uNVRAMType,
                                                               uint32_t uHBAType);
/* FC ports (5, 12), (7, 25), (9, 27) with `uNVRAMType` 0: the NVRAM file
 * load's result, else 8. */
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToFCHBAPort(SDMDevice *device, const char *file, uint32_t uNVRAMType,
                                                            uint32_t uHBAType);
/* One port by family code: 2 K4X, 3 Wenna, 5, 7 and 9 FC, 6 Drusa; 8 for a
 * missing or virtual port or another code. */
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToHBAPort(SDMDevice *device, const char *file, uint32_t uNVRAMType,
                                                          uint32_t uHBAType);
/* Every matching port once per adapter, `ssdidFilter` 0xFFFF taking all:
 * 0, 1, 13, 82 when any port failed; an empty list 82 (K4X, Drusa) or 8. */
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToAllK4XHBAs(const char *file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                             uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToAllWennaHBAs(const char *file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                               uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToAllDrusaHBAs(const char *file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                               uint32_t ssdidFilter);
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToAllFCHBAs(const char *file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                            uint32_t ssdidFilter);
/* All ports by family code: 2 K4X, 3 Wenna, 5 and 7 FC, 6 Drusa; 1 does
 * nothing (0); any other code "Option is unsupported with selected HBA!"
 * and 8. An empty list 8; file errors 1 and 13. */
MORIX_EXPORT uint32_t FABWERKUpdateNVRAMFromFileToAllHBAs(const char *file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                          uint32_t ssdidFilter);

#ifdef __cplusplus
}
#endif

#endif
