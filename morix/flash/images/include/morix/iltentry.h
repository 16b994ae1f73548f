/* The image layout table at the start of a multi-boot image file: a
 * 32-byte header, one 32-byte entry per image component, a 32-byte time
 * stamp, then the card-type lists. The table comes from an image file, so
 * every accessor takes the length of the buffer that holds it, and a record
 * that does not lie wholly within that length is absent (null, 0, or no
 * match) however the table's counts read. All fields are little-endian. */
#ifndef MORIX_ILTENTRY_H
#define MORIX_ILTENTRY_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's version records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;

#define ILT_HEADER "ZFIM"    /* the first layout */
#define ILT_HEADER_V2 "ZILT" /* the second layout */
#define ILT_SIGNATURE_SIZE 4u
#define ILT_IMAGE_HEADER_SIZE 22u
#define ILT_MAX_TABLE_VERSION 5u
#define ILT_RECORD_SIZE 32u
/* Status of the build-date read when the table is not an image layout table. */
#define ILT_STATUS_SIGNATURE_MISMATCH 450u
/* Answer of the component copy when it copies nothing. */
#define ILT_COMPONENT_REFUSED 0xFFFFFFFFu

typedef struct __attribute__((packed)) _ILT_Header_t {
    uint8_t signature[4]; /* ILT_HEADER or ILT_HEADER_V2, no terminator */
    uint16_t tableVersion;
    uint16_t tableLength;   /* bytes from offset 0 that the checksum covers */
    uint16_t tableChecksum; /* the 16-bit word sum over tableLength bytes is 0 */
    uint16_t numEntries;    /* region entries plus the time stamp */
    uint8_t reserved1;
    uint8_t imageVersion[3]; /* major, minor, sub-minor */
    uint8_t buildMonth;
    uint8_t buildDay;
    uint16_t buildYear;
    uint8_t reserved2;
    uint8_t ffvVersion[4];
    uint8_t actCompLevel; /* from table version 5 on */
    uint8_t reserved3[6];
} ILT_Header_t;

typedef struct __attribute__((packed)) _ILT_Region_t {
    uint16_t regionCode;
    uint8_t versionLength;
    uint8_t regionVerMajor;
    uint8_t regionVerMinor;
    uint8_t regionVerSubMinor;
    uint16_t offsetLow;
    uint16_t offsetHigh;
    uint16_t lengthLow;
    uint16_t lengthHigh;
    uint16_t swapModeCardType; /* bits 0-14 card-type mask (0: every type), bit 15 swap mode */
    uint16_t chipRevision;     /* 0: every revision */
    uint8_t reserved[14];
} ILT_Region_t;

typedef struct __attribute__((packed)) _ILT_Timestamp_t {
    uint8_t reserved1[6];
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t zero;    /* written as 0 */
    uint8_t century; /* written as 20 */
    uint8_t reserved2[18];
} ILT_Timestamp_t;

#ifdef __cplusplus
static_assert(sizeof(ILT_Header_t) == 32 && offsetof(ILT_Header_t, numEntries) == 10 &&
                  offsetof(ILT_Header_t, imageVersion) == 13 && offsetof(ILT_Header_t, buildYear) == 18 &&
                  offsetof(ILT_Header_t, ffvVersion) == 21 && offsetof(ILT_Header_t, actCompLevel) == 25,
              "image layout table header");
static_assert(sizeof(ILT_Region_t) == 32 && offsetof(ILT_Region_t, offsetLow) == 6 &&
                  offsetof(ILT_Region_t, lengthLow) == 10 && offsetof(ILT_Region_t, swapModeCardType) == 14 &&
                  offsetof(ILT_Region_t, chipRevision) == 16,
              "image layout table region entry");
static_assert(sizeof(ILT_Timestamp_t) == 32 && offsetof(ILT_Timestamp_t, year) == 6 &&
                  offsetof(ILT_Timestamp_t, century) == 13,
              "image layout table time stamp");
#endif

/* Header accessors. Each answers 0 when the 32-byte header does not lie
 * within `size` bytes (or `table` is null). */
MORIX_EXPORT uint16_t ILT_Header_GetImageHeaderSize(void);
MORIX_EXPORT uint32_t ILT_Header_CompareSignature(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t ILT_Header_GetTableVersion(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint32_t ILT_Header_IsTableVersionMatched(const uint8_t *table, uint32_t size, uint16_t limit);
MORIX_EXPORT uint16_t ILT_Header_GetTableLength(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t ILT_Header_GetTableCheckSum(const uint8_t *table, uint32_t size);
MORIX_EXPORT uint16_t ILT_Header_GetNumOfRegionEntries(const uint8_t *table, uint32_t size);

/* "%02d.%02d.%02d" of the image version into `text` of `text_size` bytes:
 * at most text_size - 1 characters and a terminator. An absent header
 * gives the empty text. Returns `text`. */
MORIX_EXPORT char *ILT_Header_GetImageVersion(const uint8_t *table, uint32_t size, char *text, size_t text_size);
/* The digits "%02d%02d%02d" of the image version, without a terminator, at
 * most `text_size` bytes of them (callers pass a zero-filled buffer).
 * Nothing is written for an absent header. Returns 0. */
MORIX_EXPORT uint32_t ILT_Header_GetImageVersionNoSeparator(const uint8_t *table, uint32_t size, char *text,
                                                            size_t text_size);

/* Stores the build month, day and year into the record and answers 0; 450
 * (nothing stored) when the table's signature is wrong, its header absent or
 * the record null. */
MORIX_EXPORT uint32_t GetILTImageBuildDate(const uint8_t *table, uint32_t size, SCnaFlashImageVersions *versions);

/* Region entry `index` (from 0): null when index > N - 2 or the entry does
 * not lie within `size`. */
MORIX_EXPORT const ILT_Region_t *ILT_Region_GetRegionByIndex(const uint8_t *table, uint32_t size, uint16_t index);
/* The time-stamp entry at N x 32: null when N is 0 (the header would be
 * taken for it) or the entry does not lie within `size`. Not const: the
 * time-stamp writer rewrites it in its copy of the table. */
MORIX_EXPORT ILT_Timestamp_t *ILT_Region_GetTimeStampEntry(uint8_t *table, uint32_t size);

/* Copies the region's component (length bytes from image + offset, both
 * joined from their halves) into `destination` and answers 0. Answers
 * 0xFFFFFFFF and copies nothing for a null argument, a component that does
 * not lie within the `image_size` bytes of the image, or one longer than
 * `destination_size`. */
MORIX_EXPORT uint32_t GetSpecificImageComponentInBuffer(uint8_t *destination, uint32_t destination_size,
                                                        const uint8_t *image, uint32_t image_size,
                                                        const ILT_Region_t *region);

#ifdef __cplusplus
}
#endif

#endif
