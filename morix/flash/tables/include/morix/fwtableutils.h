/* The text form of the flash configuration tables: the tokenizer of the
 * template and data files, the builders that turn a data file into a table
 * image on top of the region's current content, and the writers that turn
 * an image back into a data file by following its template.
 *
 * Lines are read whole, up to 4096 bytes with their line end; a longer line
 * refuses the file (15 in the builders, 11 in the writers). Every refusal of
 * a template or data file also writes one error line naming the file, the
 * line number and the reason. The parsers' type words and converted values,
 * and the writers' state, belong to the calling thread. */
#ifndef MORIX_FWTABLEUTILS_H
#define MORIX_FWTABLEUTILS_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Special characters and sizes of the line syntax. */
#define FA_STR_COMMENT ';'
#define FA_STR_TYPE_START '['
#define FA_STR_TYPE_END ']'
#define FA_STR_DATA_START '='
#define FA_DATA_FLAG_CHAR '"'
#define FA_DATA_FLAG_NUM '-'
#define MPI_STR_COMMENT ';'
#define MPI_STR_TYPE_START '['
#define MPI_STR_TYPE_END ']'
#define MPI_STR_DATA_START '='
#define MPI_DATA_FLAG_CHAR '"'
#define MPI_DATA_FLAG_NUM '-'
#define MIN_LINE_LEN 11
#define BITS_IN_BYTE 8
#define BYTE_TO_BIT 3
#define FA_ERROR_CODE 0xFFFFu
#define MPI_ERROR_CODE 0xFFFFFFFFu
/* The longest line of a template or data file, line end included. */
#define FA_MAX_LINE_LEN 4096
/* The largest character field the builders take. */
#define FA_MAX_CHAR_FIELD 512
/* The smallest image that holds the MPI table's three checksum blocks. */
#define MPI_IMAGE_MIN_SIZE 4352u

/* Kind bits, common to every parser. */
#define FA_TYPE_UNKNOWN 0x1
#define FA_TYPE_CHAR 0x2
#define FA_TYPE_NUM 0x4

/* Keyword bits of the preload, serdes and FC board configuration parser. */
#define FA_TYPE_SERIAL 0x10
#define FA_TYPE_LENGTH 0x10
#define FA_TYPE_BB_SCN 0x10
#define FA_TYPE_CHECKSUM 0x20
#define FA_TYPE_VENDOR_ID 0x40
#define FA_TYPE_DEVICE_ID 0x80
#define FA_TYPE_SIGNATURE_ID 0x100
#define FA_TYPE_VERSION_MINOR_ID 0x200
#define FA_TYPE_VERSION_MAJOR_ID 0x400
#define FA_TYPE_VERSION_SUBMINOR_ID 0x800
#define FA_TYPE_SERDES_NO_ENTRIES_ID 0x1000
#define FA_TYPE_HOST_FEC_SUPPORT 0x2000
#define FA_TYPE_BB_SCN_ENABLE 0x4000
#define FA_TYPE_FEC_TRAINING_ENABLE 0x8000

/* Keyword bits of the board configuration and flash layout parser. */
#define BC_TYPE_CHECKSUM 0x10
#define BC_TYPE_VERSION 0x20
#define BC_TYPE_FEATURE_EXCLUSIVE 0x40
#define BC_TYPE_SIGNATURE_ID 0x80
#define BC_TYPE_VERSION_MINOR_ID 0x100
#define BC_TYPE_VERSION_MAJOR_ID 0x200
#define BC_TYPE_VERSION_SUBMINOR_ID 0x400
#define BC_TYPE_VERSION_TEST_ID 0x800
#define BC_TYPE_VENDOR_ID 0x1000
#define BC_TYPE_DEVICE_ID 0x2000

/* Keyword bits of the flash jump table parser (its kind bits are the
 * common ones above). */
#define FJ_TYPE_UNKNOWN 0x01
#define FJ_TYPE_CHAR 0x02
#define FJ_TYPE_NUM 0x04
#define FJ_TYPE_CHECKSUM 0x10
#define FJ_TYPE_VENDOR_ID 0x20
#define FJ_TYPE_DEVICE_ID 0x40
#define FJ_TYPE_SIGNATURE_ID 0x80
#define FJ_TYPE_VERSION_MINOR_ID 0x100
#define FJ_TYPE_VERSION_MAJOR_ID 0x200
#define FJ_TYPE_VERSION_SUBMINOR_ID 0x400
#define FJ_TYPE_VERSION_TEST_ID 0x800

/* Keyword bits of the MPI configuration table parser. */
#define MPI_TYPE_CHECKSUM 0x2000
#define MPI_TYPE_VENDOR_ID 0x4000
#define MPI_TYPE_DEVICE_ID 0x8000
#define MPI_TYPE_VERSION 0x10000
#define MPI_TYPE_SIGNATURE_ID 0x20000

/* Flash regions of the tables the builders know. */
#define FA_REGION_FW_PRELOAD 0x13u
#define FA_REGION_FW_PRELOAD_SECONDARY 0x107u
#define FA_REGION_SERDES 0x2Bu
#define FA_REGION_MPI 0x41u

/* Table signatures the builders test. */
#define FA_SIG_SERDES 0x5343465Au
#define FA_SIG_PRELOAD_FC 0xCABA3821u
#define FA_SIG_PRELOAD_FCOE 0xCABA4821u
#define FA_SIG_PRELOAD_WENNA 0xCABA8030u
#define FA_SIG_PRELOAD_PELKO 0x5445534Bu
#define FA_SIG_PRELOAD_VINT 0x56494E4Au
#define FA_SIG_MPI 0x5555AAAAu

/* Field cursor of the writers and the parameter accessors. */
typedef struct _FwAreaOffset {
    int32_t byteOffset;
    int32_t bitOffset;
} FwAreaOffset;

/* ---- Tokenizer ---------------------------------------------------------- */

MORIX_EXPORT int GetIndex(const char *line, char ch, int start);
MORIX_EXPORT int GetMpiIndex(const char *line, char ch, int start);
/* Leading blanks and tabs removed in place and the text cut to at most 255
 * characters; the line is returned. */
MORIX_EXPORT char *ignoreWhiteSpace(char *line);
MORIX_EXPORT char *ignoreSpace(char *line);

/* The line helpers of the configuration-area data files (feature,
 * user-information, active and default configuration areas). */
/* The index of the first `ch` at or after `start`, or -1. */
MORIX_EXPORT int GetFeatureCfgIndex(const char *text, char ch, int start);
/* Leading blanks and tabs removed in place; the whole line is kept (lines
 * are read whole, up to 4096 bytes). The line is returned. */
MORIX_EXPORT char *IgnoreFeatureCfgWhiteSpace(char *line);
/* A character field's declared size: the decimal digits after the blanks
 * and tabs that follow the character at `index` (0 when there are none). */
MORIX_EXPORT int getFeatureCfgDataCharSize(const char *line, int index);
/* The text between the line's third and fourth double quotes copied into
 * `out` (which holds `size` bytes) when it has exactly `size` characters;
 * otherwise `out` is left as it was. */
MORIX_EXPORT void getFeatureCfgDataChar(const char *line, int size, char *out);

/* Type the line (indentation removed in place): the index of the type
 * prefix, or 0 for a line that is unknown or has no '['. */
MORIX_EXPORT int parseFwAreaDataType(char *line);
MORIX_EXPORT int parseWennaBoardConfigDataType(char *line);
MORIX_EXPORT int parseHex32DataType(char *line);
MORIX_EXPORT int parseMpiDataType(char *line);
/* The flash jump table's keywords; the type word goes where
 * getFwAreaDataType reads it. */
MORIX_EXPORT int parseFJTableDataType(char *line);
MORIX_EXPORT uint16_t getFwAreaDataType(void);
MORIX_EXPORT uint16_t getHex32DataType(void);
MORIX_EXPORT uint32_t getMpiDataType(void);

MORIX_EXPORT int getFwAreaDataNumSize(const char *line, int index);
MORIX_EXPORT int getMpiAreaDataNumSize(const char *line, int index);
MORIX_EXPORT int getFwAreaDataCharSize(const char *line, int index);
MORIX_EXPORT int getMpiDataCharSize(const char *line, int index);
MORIX_EXPORT void getFwAreaDataChar(const char *line, int size, char *out);
MORIX_EXPORT void getMpiDataChar(const char *line, int size, char *out);

/* Value conversion: the count of bytes produced (all ones on error), the
 * bits used in the last of them, and the bytes. */
MORIX_EXPORT uint16_t getFwAreaDataNumBufSize(const char *line, int width, uint8_t pendingByte, uint32_t bitsUsed);
MORIX_EXPORT uint32_t getFwAreaDataNumBufUsed(void);
MORIX_EXPORT void getFwAreaDataNum(uint8_t *out);
MORIX_EXPORT uint32_t getMpiDataNumBufSize(const char *line, int width, uint8_t pendingByte, uint32_t bitsUsed);
MORIX_EXPORT uint32_t getMpiDataNumBufUsed(void);
MORIX_EXPORT void getMpiDataNum(uint8_t *out);

/* ---- Builders: 0 done; 1 the file cannot be opened; 2 read error; 8 no
 * device; 11 subsystem ids do not fit; 13 empty file; 15 a line or value
 * that cannot be taken (also a field that would pass the image, a character
 * field above 512 bytes, a preload table file without a checksum field);
 * 35 wrong signature; 115 out of memory; 354 major version not allowed. */

MORIX_EXPORT uint32_t updateFwAreaBuffer(SDMDevice *device, const char *dataFile, uint8_t *image, uint32_t imageSize,
                                         uint32_t region);
MORIX_EXPORT uint32_t updateMpiBuffer(SDMDevice *device, const char *dataFile, uint8_t *image, uint32_t imageSize,
                                      uint32_t region);
MORIX_EXPORT uint32_t updateBufferFromHex32File(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                uint32_t imageSize, uint32_t region);

/* ---- Board configuration, flash layout and on-board processor tables ---
 * The data file is typed with the board-config keywords and laid over the
 * image from byte 0; bytes it does not reach keep the image's content.
 * Statuses as above (no 354). A field that would pass the image, a
 * character field above 512 bytes (128 for the on-board processor table)
 * and a flash layout or on-board processor file without a checksum field
 * give 15. */

/* Board configuration region of chip types 21, 24 and 26: no field is
 * checked and no checksum stored (the caller computes the region's own). */
MORIX_EXPORT uint32_t updateWennaBoardConfigBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                   uint32_t imageSize, uint32_t region);
/* Flash layout table: the two's complement of the 16-bit word sum below
 * the data's end is stored at the (last) checksum field. */
MORIX_EXPORT uint32_t updateFlashLayoutTableBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                   uint32_t imageSize, uint32_t region);

/* What the on-board processor build hands the table check of chip type 27:
 * the adapter's identity record under the name that check knows it by. */
typedef struct _SAdapterImageInfo DuvBoardConfigRequest;

/* On-board processor board config (chip types 25, 27): the signature field
 * must be the board config's (35); subsystem vendor id 0 and device id 0 or
 * FFFF take the adapter's, any other differing id gives 11; the 32-bit
 * checksum makes the words below the data's end add up to 0. On chip type
 * 27 the result is then the table check's (0, or 22 for a bad header),
 * which also writes the adapter's ids into the table. */
MORIX_EXPORT uint32_t updateDUVBoardConfigBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                 uint32_t imageSize, uint32_t region);
/* The same image, only to learn what the file holds: no table check. */
MORIX_EXPORT uint32_t GetDUVBoardConfigBufferFromFile(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                      uint32_t imageSize, uint32_t region);

/* ---- Combined FC board config and serdes image (chip types 21, 24, 25,
 * 27; region 0xBA or 0x10B) ---------------------------------------------
 * The data file is typed with the preload keywords and laid over the image
 * from byte 0. Subsystem ids of the file take the adapter's where they are
 * wildcards; signature fields are tested by chip type and byte offset; the
 * first checksum field receives the board config checksum (words below the
 * serdes start, 0x800 on 21/24, 0x1200 on 25/27), the last the serdes
 * checksum (words from the serdes start to the data's end). When no
 * signature field passed, the four bytes at the serdes start must carry the
 * chip type's serdes signature. Statuses: 0, 1, 2, 8, 11, 13, 35, 115, and
 * 15 also for a field that would pass the image, a character field above
 * 512 bytes, a file with fewer than two 32-bit checksum fields, a
 * board config checksum at or past the serdes start or a serdes checksum
 * below it, and data that never places a field at the serdes start. */

/* Serdes update: vendor id wildcard 0, device id 0 or FFFF; only the
 * signature positions the serdes part shares with the board config are
 * tested; on chip type 15 a major version above 3 on chip revision 1, or 3
 * on revision 2, gives 354. */
MORIX_EXPORT uint32_t updateWennaSerdesTableBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                   uint32_t imageSize, uint32_t region);
/* FC board config update: vendor id wildcards 0 and FFFF, device id 0 and
 * FFFF; every signature position is tested, the board config's own ones
 * included (0x42434647 on 21/24, 0x28464243 at 0 on 27). */
MORIX_EXPORT uint32_t updateWennaFCBoardCfgBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                  uint32_t imageSize, uint32_t region);

/* ---- Flash jump table (regions 0xA5, 0xCE) -------------------------------
 * The data file is typed with the jump table keywords and laid over the
 * image from byte 0. The signature field must be the chip type's (0x464A5400
 * on 21 and 24, 0x504B474E on 25 and 27; any other chip type: 35); vendor
 * id 0 and device id 0 or FFFF take the adapter's, other differing ids give
 * 11; the 32-bit checksum at the last checksum field makes the words below
 * the data's end add up to 0. Statuses: 0, 1, 2, 8, 11, 13, 35, 115, and 15
 * also for a field past the image, a signature field under four bytes, a
 * character field above 512 bytes and a file without a 32-bit checksum
 * field. */
MORIX_EXPORT uint32_t updateFlashJumpTableBuffer(SDMDevice *device, const char *dataFile, uint8_t *image,
                                                 uint32_t imageSize, uint32_t region);

/* ---- Field cursor and accessors ----------------------------------------- */

MORIX_EXPORT void initialize_FwAreaOffset(FwAreaOffset *cursor);
MORIX_EXPORT void initialize_MpiOffset(FwAreaOffset *cursor);
MORIX_EXPORT void inc_FwAreaOffset(int32_t bytes, int32_t bits, FwAreaOffset *cursor);
MORIX_EXPORT void inc_MpiOffset(int32_t bytes, int32_t bits, FwAreaOffset *cursor);
MORIX_EXPORT int32_t GetByteOffset(const uint8_t *image, const FwAreaOffset *cursor, int32_t k);
MORIX_EXPORT int32_t GetBitOffset(const uint8_t *image, const FwAreaOffset *cursor, int32_t k);
MORIX_EXPORT int RetrieveFwAreaData(const uint8_t *image, const FwAreaOffset *cursor, int32_t k, int order);
MORIX_EXPORT int RetrieveMpiData(const uint8_t *image, const FwAreaOffset *cursor, int32_t k, int order);
MORIX_EXPORT uint32_t GetMpiData(const uint8_t *image, const FwAreaOffset *cursor, int32_t bytes, int32_t bits,
                                 int flag);
MORIX_EXPORT int SetMpiData(uint8_t *image, uint32_t value, const FwAreaOffset *cursor, int32_t bytes, int32_t bits,
                            int flag);

/* ---- Writers ------------------------------------------------------------ */

/* The next field line's prefix (the template line up to its equals sign and
 * one blank) in the calling thread's line buffer, with the field's whole
 * bytes and remaining bits; comment and blank lines met on the way are
 * copied to `output`. Null at the end of the template or when it cannot be
 * followed. */
MORIX_EXPORT char *BuildFwAreaPrefixStringFromFile(FILE *templateFile, FILE *output, int32_t *byteCount,
                                                   int32_t *bitCount, uint16_t subsystemDeviceId,
                                                   uint16_t subsystemVendorId);
MORIX_EXPORT char *BuildMpiPrefixStringFromFile(FILE *templateFile, FILE *output, int32_t *byteCount, int32_t *bitCount,
                                                uint16_t subsystemDeviceId, uint16_t subsystemVendorId);

/* Writes the data file of `image` (`imageSize` bytes) by following the
 * template: 0 written; 1 the template or the output cannot be opened, or
 * the output exists and is not a regular file; 11 the template cannot be
 * followed (also a field past the image); 115 out of memory. The output is
 * written under a temporary name in its folder and takes its place (mode
 * 0644) only when the whole file was written; otherwise the old one stays. */
MORIX_EXPORT uint32_t WriteFwAreaBufferToFile(const uint8_t *image, uint32_t imageSize, const char *templatePath,
                                              const char *outputPath, uint16_t subsystemDeviceId,
                                              uint16_t subsystemVendorId);
MORIX_EXPORT uint32_t WriteMpiBufferToFile(const uint8_t *image, uint32_t imageSize, const char *templatePath,
                                           const char *outputPath, uint16_t subsystemDeviceId,
                                           uint16_t subsystemVendorId);

/* ---- Signatures and checksum the builders use --------------------------- */

MORIX_EXPORT int isSerdesImage(uint32_t signature);
MORIX_EXPORT int isFirmwarePreloadFCImage(uint32_t signature);
MORIX_EXPORT int isFirmwarePreloadFCoEImage(uint32_t signature);
MORIX_EXPORT int isWennaFirmwarePreloadImage(uint32_t signature);
MORIX_EXPORT int isPelkoFirmwarePreloadImage(uint32_t signature);
MORIX_EXPORT int isVintFirmwarePreloadImage(uint32_t signature);
MORIX_EXPORT int isMPIImage(uint32_t signature);
/* Two's complement of the sum of the little-endian 32-bit words below
 * `length` (bytes past `length` in the last word count as 0). */
MORIX_EXPORT uint32_t Compute32BitsChecksum(const uint8_t *buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
