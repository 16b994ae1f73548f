/* The NOVRAM programming options: serial number, multi-port mark and date
 * code that the serial-number programming of an NVRAM image reads, the
 * serial-number check that fills them, and the operations that rebuild an
 * old adapter's NVRAM from its default definition file with the serial
 * number packed into it. */
#ifndef MORIX_NOVRAMPROG_H
#define MORIX_NOVRAMPROG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
#include <mutex>
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

typedef struct _NOVRAMProgOption {
    char name[32];
    char abbreviation[4];
    uint32_t value;
} NOVRAMProgOption;

/* Rows by position. */
#define NOVRAM_OPTION_SERIAL_NO 0
#define NOVRAM_OPTION_MULTI_PORT 1
#define NOVRAM_OPTION_DATE_CODE 2
#define NOVRAM_OPTION_COUNT 3

/* Size of the validated serial-number text, terminator included. */
#define NOVRAM_SERIAL_NUMBER_SIZE 32

/* Results besides 0, 8 and the packer's and the commit's codes. */
#define NOVRAM_OPTION_UNKNOWN 60 /* no row has that name or abbreviation */
#define NOVRAM_NO_OWN_FILE 84    /* no definition file for the port's subsystem ids */

/* Lives for the process; nothing resets it. Starts as SerialNo/SN 12345,
 * MultiPort/MP 0, DateCode/DC 0. Guarded, together with serialNumber, by
 * morix::nvram::novram_prog_mutex(). */
MORIX_EXPORT extern NOVRAMProgOption NOVRAMProgOptionTable[NOVRAM_OPTION_COUNT];

/* The last fully validated serial number from its position 7 on (a letter
 * and five digits, e.g. "u97151"); empty until one was validated, in which
 * case programming falls back to the adapter's VPD serial number. */
MORIX_EXPORT extern char serialNumber[NOVRAM_SERIAL_NUMBER_SIZE];

/* Stores `value` in every row whose name or abbreviation equals `option`,
 * compared without regard to case: 0 when a row matched, 60 when none did
 * (the table unchanged). */
MORIX_EXPORT uint32_t addOptionForProgrammingNOVRAM(const char *option, uint32_t value);

/* Checks a 13-character serial number "xxxDDDDLNNNNN" (DDDD the date code,
 * L a letter a-u in either case, NNNNN five digits) and stores its serial
 * value (letter index x 100000 + NNNNN) under "SN" and its date code under
 * "DC". Position 7 of the caller's text is lower-cased and, once it is a
 * letter a-u, replaced by the letter's index (0-20). Returns -1 no text,
 * 1 shorter than 13 characters, 2 longer, 3 position 7 not a-u, 4 a
 * non-digit in positions 8-12, 5 a value above 2097151 (u97151), else 0.
 * serialNumber and the table change only when every check passed. */
MORIX_EXPORT int validateSerialNumber(char *serial);

/* Packs `serialValue` into the port name of an NVRAM image in memory: the
 * port name starts at byte 20 on chip types 8 and above, at byte 18 below.
 * Its bytes 5-7 get the packed serial number with the table's multi-port
 * mark and `dateCode`; its byte 1 becomes 1 when the multi-port value is
 * nonzero. 0, or 8 without a device or image. */
MORIX_EXPORT uint32_t updateNOVRAMBuffer(SDMDevice *device, uint8_t *image, uint32_t serialValue, uint32_t dateCode);

/* Writes the eight port-name bytes into an NVRAM image in memory, copies
 * bit 6 of byte 10 of the port's DeviceInitialNVRAM into the image, and,
 * when that bit is set, writes the eight node-name bytes too. 0, or 8
 * without a device, image or name. */
MORIX_EXPORT uint32_t UpdateNVRAMPortNameAndNodeName(SDMDevice *device, uint8_t *image, const uint8_t *nodeName,
                                                     const uint8_t *portName);

/* Rebuilds the port's NVRAM from the definition file of its own subsystem
 * ids with serialNumber programmed into it, and commits it (identity kept,
 * reload). Returns 0, 1 the file cannot be opened, 8 no device or the port
 * not enabled, 13, 84 no file for the port's ids, 115, a code of
 * updateNvramBuffer or of updateNVRam. Nothing reaches the adapter before
 * the commit. `force` is only logged. */
MORIX_EXPORT uint32_t loadModifiedNVRAMToHBA(SDMDevice *device, int force);

/* The console operation: loadModifiedNVRAMToHBA and its message, on the
 * print sink or as an XML status. Returns its result, 8 without a device. */
MORIX_EXPORT uint32_t programAdapterNOVRAM(SDMDevice *device, int force);

#ifdef __cplusplus
}
#endif

#endif
