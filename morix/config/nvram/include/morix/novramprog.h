/* The NOVRAM programming options: serial number, multi-port mark and date
 * code that the serial-number programming of an NVRAM image reads. */
#ifndef MORIX_NOVRAMPROG_H
#define MORIX_NOVRAMPROG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* Lives for the process; nothing resets it. Starts as SerialNo/SN 12345,
 * MultiPort/MP 0, DateCode/DC 0. */
MORIX_EXPORT extern NOVRAMProgOption NOVRAMProgOptionTable[NOVRAM_OPTION_COUNT];

#ifdef __cplusplus
}
#endif

#endif
