/* Port NVRAM saved as text in the definition format: the port's definition
 * file with every field's value taken from the port's NVRAM image. */
#ifndef MORIX_SAVENVRAM_H
#define MORIX_SAVENVRAM_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Where the next field of an image starts: byte and bit (0-7). */
typedef struct _NVRAMOffset {
    uint32_t byteOffset;
    uint32_t bitOffset;
} NVRAMOffset;

/* The longest file name a save composes or accepts. */
#define NVRAM_SAVED_NAME_MAX 255

/* The definition file of the port: <installation>/nvramdefs/<subfolder>/<file>
 * when it can be opened (0), else the chip type's fallback in "default" (1). */
MORIX_EXPORT uint32_t FindNVRAMDir(const SDMDevice *device, char *path, uint32_t pathSize, uint16_t ssdid,
                                   uint16_t ssvid);

MORIX_EXPORT void initialize_NVRAMOffset(NVRAMOffset *cursor);
MORIX_EXPORT void inc_NVRAMOffset(uint32_t bytes, uint32_t bits, NVRAMOffset *cursor);
/* Bit i of the field at the cursor, counted from each byte's lowest bit
 * (lsbFirst 1) or highest (0). */
MORIX_EXPORT uint32_t RetrieveData(const uint8_t *image, const NVRAMOffset *cursor, uint32_t i, int lsbFirst);
/* The decimal number at the start of text; 0 for no text. */
MORIX_EXPORT uint32_t GetBitMask(const char *text);

/* Older line readers, kept for callers outside the tool. Each counts the
 * lines it has read in its own per-thread counter, across calls; lines are
 * read whole (up to 4096 bytes).
 *
 * BuildPreFixStringFromDefFile copies comment and empty lines of the
 * definition file to the saved file (indentation removed) and stops at the
 * next other line: the field line. `strFlag` becomes 1 when a double quote
 * comes before the line's first '-' (else 0), the first run of digits after
 * that '-' is the field's byte count (above 8 counts as 0), `currBuildStr`
 * takes the line up to its first '=' and a blank, and `mask` the count's
 * 8 x n low bits set (saturating at 32). 1 for a field line; 0 at the end
 * of the file, for a line that cannot be read, or with "Error: Invalid
 * source line number %u" for a count of 0 or a line without '='.
 *
 * BuildSuffixStringFromDefFile skips comment and empty lines of a value
 * file and reads the value after the next line's first '=': its decimal
 * digits, or with `strFlag` 1 the characters between its double quotes,
 * the first four packed into `value` with the first in the low byte. 1 for
 * a value; 0 at the end of the file, for a line that cannot be read, or
 * with "Error: Invalid source line number %u" for a line without a value. */
MORIX_EXPORT uint32_t BuildPreFixStringFromDefFile(FILE *definitionFile, FILE *savedFile, uint32_t *mask);
MORIX_EXPORT uint32_t BuildSuffixStringFromDefFile(FILE *sourceFile, uint32_t *value);

/* Writes the saved file for `image` (256 or 512 bytes by `imageSize`) from
 * the definition file: comment, empty and other non-field lines copied,
 * every field line as its prefix and the image's value with CR LF. A
 * character field writes and advances its declared size, up to 80. The file
 * is written whole to a temporary beside it and renamed (0644): 0; 1 a file
 * cannot be opened or written, or the target is not a regular file; 2 read
 * error; 15 a field line that cannot be read, a subsystem id that differs
 * while ids are checked, or a field past the image; 115 no memory. On
 * failure an older saved file stays as it was. */
MORIX_EXPORT uint32_t DumpNVRAMtoFile(const uint8_t *image, uint32_t imageSize, const char *definitionPath,
                                      const char *savedPath, uint16_t ssdid, uint16_t ssvid, int skipIdCheck);

/* Saves the port's current NVRAM: 0, 1, 2, 5, 6, 7, 8, 13, 15, 115. */
MORIX_EXPORT uint32_t SaveNVRAMToFile(SDMDevice *device, const char *savedPath);
/* The same, with its outcome reported (message or XML status); 286 for a
 * virtual port. */
MORIX_EXPORT uint32_t SaveSingleAdapterNVRAMToFile(SDMDevice *device, const char *savedPath);
/* Saves every port under "<instance>_<serial>_<last component of name>" in
 * the folder of `name` (256 characters, overwritten with each name); the
 * serial keeps letters, digits, '.', '_' and '-' (others become '_'). A
 * name over 255 characters fails that port with 1. Status of the last
 * port; 8 without ports. */
MORIX_EXPORT uint32_t SaveAllHBAsNVRAMToFile(char *name);

/* Factory save of one port's FC (nvramKind other than 1) or FCoE (1) NVRAM
 * region through the fallback FC or FCoE definition, ids not checked;
 * family 3 admits chip types 21 and 24, 7 chip type 25, 9 chip type 27.
 * 8 no device, a virtual port or a chip type the family does not admit;
 * 36 the flash layout cannot be read; 82 the region cannot be read; 115;
 * else the writer's status. */
MORIX_EXPORT uint32_t FABWERKSaveAdapterNVRAMToFile(SDMDevice *device, const char *savedPath, uint32_t nvramKind,
                                                    uint32_t family);
/* Family 3: every physical port of chip type 21 or 24 under
 * "<model>_<instance>_<last component of name>" in the folder of `name`.
 * 82 when any save failed, else the last save's status (8 when no port
 * qualified). */
MORIX_EXPORT uint32_t FABWERKSaveAllAdapterNVRAMToFiles(const char *name, uint32_t nvramKind, uint32_t family);
/* Writes the buffer to `path` (replaced whole) and reads it back into the
 * buffer: 0, or 1 when it cannot be written or read back whole. */
MORIX_EXPORT uint32_t NVRAMFileCheck(const SDMDevice *device, uint8_t *buffer, uint32_t size, const char *path);

#ifdef __cplusplus
}
#endif

#endif
