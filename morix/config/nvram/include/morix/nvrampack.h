/* NVRAM definition files and the packers that turn them into images.
 *
 * A definition file lists the fields of an NVRAM image in the line syntax of
 * the flash configuration tables, with decimal values and maximums and its
 * own case-sensitive keyword table. Lines are read whole, up to 4096 bytes
 * with their line end; a longer line refuses the file with 15. The type word,
 * the converted value and the saved-file writer's line state belong to the
 * calling thread. */
#ifndef MORIX_NVRAMPACK_H
#define MORIX_NVRAMPACK_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
#include <cstdio>
#include <string>
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Special characters and sizes of the line syntax. */
#define STR_COMMENT ';'
#define STR_TYPE_START '['
#define STR_TYPE_END ']'
#define STR_DATA_START '='
#define DATA_FLAG_CHAR '"'
#define DATA_FLAG_NUM '-'
#define MIN_LINE_LEN 11
#define BITS_IN_BYTE 8
#define BYTE_TO_BIT 3

/* Keywords of the type word, searched case-sensitively over the whole line
 * in this order; the first found decides. */
#define STR_CHECKSUM "checksum"
#define STR_SERIAL "serial number"
#define STR_VENDOR_ID "subsystem vendor ID"
#define STR_DEVICE_ID "subsystem device ID"

/* Bits of the type word. */
#define TYPE_UNKNOWN 0x1
#define TYPE_CHAR 0x2
#define TYPE_NUM 0x4
#define TYPE_SERIAL 0x10
#define TYPE_CHECKSUM 0x20
#define TYPE_VENDOR_ID 0x40
#define TYPE_DEVICE_ID 0x80
#define TYPE_ERROR 0xFFFF
#define ERROR_CODE 0xFFFF

/* The largest character field the packers take: a larger declared size
 * counts as this many bytes. */
#define NVRAM_MAX_CHAR_FIELD 80
/* The serial text a packer reads from the VPD when the caller gives none:
 * the whole "SN" keyword, up to 31 characters and the terminator. */
#define NVRAM_SERIAL_TEXT_SIZE 32

/* ---- Tokenizer: type the line, read the type word, then width and value or
 * size and text. ------------------------------------------------------------ */

/* The type word of the last line typed on this thread. */
MORIX_EXPORT uint16_t getDataType(void);
/* Index of the first `ch` at or after `start`, or -1. */
MORIX_EXPORT int indexOf(const char *line, char ch, int start);
/* Leading blanks and tabs removed in place and the text cut to at most 255
 * characters; the line is returned. */
MORIX_EXPORT char *skipWhiteSpace(char *line);
/* Types the line (indentation removed in place): the index of the first
 * visible character after '[', or 0; the type word goes to getDataType. */
MORIX_EXPORT int parseDataType(char *line);
/* Declared size of a character field, and its text (between the third and
 * fourth double quote, copied only when its length is `size`; `out` holds
 * `size` bytes). */
MORIX_EXPORT int getDataCharSize(const char *line, int index);
MORIX_EXPORT void getDataChar(const char *line, int size, char *out);
/* Width in bits of a numeric field: the bit length of its decimal maximum. */
MORIX_EXPORT int getDataNumSize(const char *line, int index);
/* Converts the decimal value of a field `width` bits wide behind `carryBits`
 * bits of `carryByte`: the number of value bytes produced (the last one
 * partly filled when getDataNumBufUsed is above 0), or 0xFFFFFFFF for an
 * empty value. */
MORIX_EXPORT uint32_t getDataNumBufSize(const char *line, int width, uint8_t carryByte, uint32_t carryBits);
/* Bits used in the last byte of the last conversion (0: a whole byte). */
MORIX_EXPORT uint32_t getDataNumBufUsed(void);
/* Copies the bytes of the last conversion, least significant first. */
MORIX_EXPORT void getDataNum(uint8_t *out);

/* ---- Packers ------------------------------------------------------------
 * Each fills the caller's zero-filled image of `size` bytes from the text
 * file `file`, byte 0 first, and answers:
 *   0 built; 1 the file cannot be opened; 2 read error; 5 the file's
 *   subsystem vendor or device id differs from the adapter's; 6 the file is
 *   shorter than the image; 8 no device; 13 a field passes the end of the
 *   image (nothing is written past it) or the fields do not fill the image
 *   exactly; 15 invalid data (an empty numeric value, a line over 4096 bytes,
 *   a serial-number field that is not whole bytes, a checksum field outside
 *   the image, no room to program a serial number); 80 invalid serial number
 *   (programming only); 115 no memory; any other status is that of a failed
 *   VPD read of the serial number.
 * On failure the image is partly written and is to be discarded.
 *
 * Serial programming (`programSerial` non-zero) takes the last six
 * characters of `serialText`; when `serialText` is empty the adapter's VPD
 * "SN" is read into it (so it must then hold NVRAM_SERIAL_TEXT_SIZE
 * characters) and the six characters after its first seven are taken. The
 * serial number goes into the last three bytes of the serial-number field,
 * which must be at least three bytes long and whose last three bytes must
 * start at byte 4 or later. `skipIdCheck` non-zero turns the subsystem id
 * check off. */

/* Port NVRAM image of 256 bytes (byte checksum in its last byte) or 512
 * bytes (32-bit word checksum where the last checksum line ends). */
MORIX_EXPORT uint32_t updateNvramBuffer(SDMDevice *device, const char *file, char *serialText, uint8_t *image,
                                        uint32_t size, int programSerial, int skipIdCheck);
/* Global NVRAM area (512 bytes): word checksum in the four bytes that end
 * with the last checksum line's last byte, computed with that field cleared
 * whatever value the file gave it. */
MORIX_EXPORT uint32_t updateGlobalNvramBuffer(SDMDevice *device, const char *file, char *serialText, uint8_t *image,
                                              uint32_t size, int programSerial, int skipIdCheck);
/* iSCSI parameters area: no checksum, no subsystem id check, and
 * serial-number lines are plain fields. `region` is not used. */
MORIX_EXPORT uint32_t updateIscsiNvramBuffer(SDMDevice *device, const char *file, uint8_t *image, uint32_t size,
                                             uint32_t region);

#ifdef __cplusplus
}
#endif

#endif
