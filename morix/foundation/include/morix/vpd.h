/* Vital product data: reading an adapter's VPD image, tag and checksum
 * checks, keyword look-ups, displays and keyword rewrites. */
#ifndef MORIX_VPD_H
#define MORIX_VPD_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record tags of an image. */
#define VPD_TAG_ID_STRING 0x82
#define VPD_TAG_READ_ONLY 0x90
#define VPD_TAG_READ_WRITE 0x91
#define VPD_TAG_END 0x78

/* Image sizes read from an adapter (chip types above 15 use the larger). */
#define VPD_SIZE_SMALL 512u
#define VPD_SIZE_LARGE 1024u

/* Results. */
#define VPD_OK 0
#define VPD_NO_START_TAG 1
#define VPD_NO_END_TAG 2
#define VPD_MALFORMED 160
#define VPD_CORRUPTED 161
#define VPD_BAD_CHECKSUM 162
#define VPD_NO_OUTPUT 163
#define VPD_NOT_FOUND 164
#define VPD_NOT_SUPPORTED 165
#define VPD_BLANK 166

MORIX_EXPORT int verifyVpdStartTag(const uint8_t *buffer, uint32_t size);
MORIX_EXPORT int verifyVpdEndTag(const uint8_t *buffer, uint32_t size);
MORIX_EXPORT int IsBlankVpd(const uint8_t *buffer, uint32_t size);
MORIX_EXPORT int verifyVpdChecksum(const uint8_t *buffer, uint32_t size);
MORIX_EXPORT int checkVpdCheckSum(const SDMDevice *device);

MORIX_EXPORT int retrieveSpecificVpdField(const SDMDevice *device, const char *keyword, char *output,
                                          uint32_t outputSize);
MORIX_EXPORT int getSerialNoFromVPD(const uint8_t *buffer, uint32_t size, char *output, uint32_t outputSize);
MORIX_EXPORT char *getVpdTagField(const uint8_t *keyword, const uint8_t *data, uint32_t length, char *output,
                                  uint32_t outputSize);

/* `data` holds the new value; it is copied up to its terminator (at most the
 * record's length) and the rest of the record is zero-filled. */
MORIX_EXPORT int UpdateVpdField(uint8_t *buffer, uint32_t size, const char *keyword, const char *data);

MORIX_EXPORT int GetHBAVPDData(const SDMDevice *device);
MORIX_EXPORT int GetAllHBAsVPDData(void);
MORIX_EXPORT void DisplayVpdInfo(const SDMDevice *device, const uint8_t *buffer, uint32_t size);
MORIX_EXPORT void printVpdFieldData(const uint8_t *record, const uint8_t *data, uint32_t length, int hideVersions);
MORIX_EXPORT void printVpdField(const uint8_t *record, const uint8_t *data, uint32_t length);
MORIX_EXPORT int parseVPD(uint8_t *buffer, uint32_t size);
/* The walks without a size expect a verified image and stop at its end tag. */
MORIX_EXPORT void printVdp(const uint8_t *buffer);
MORIX_EXPORT void DumpVpd(const uint8_t *buffer, uint32_t size);
MORIX_EXPORT void printTags(const uint8_t *buffer);
MORIX_EXPORT void printVdp2(const uint8_t *buffer);
MORIX_EXPORT void printField(const uint8_t *record, const uint8_t *data, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
