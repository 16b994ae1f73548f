/* The boot devices of the boot-from-SAN command and the options of the
 * factory NVRAM programming command: each accepted device or option goes to
 * the NVRAM and boot-device engine's lists (morix/bootdevicelist.h,
 * morix/novramprog.h). A refusal sets bParseErr and leaves its text in the
 * parser's status text; numbers are decimal digits, taken whole. */
#ifndef MORIX_BOOTOPTIONS_H
#define MORIX_BOOTOPTIONS_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Boot entry words (any case): "", "prim" or "drive0" entry 0, "alt1" to
 * "alt7" or "drive1" to "drive7" entries 1 to 7. */

/* One FC boot device (target names, target ID, LUN, entry word; `option`
 * is the entry's configuration mode): 0, 95, 111, 130, 132, 133 or the
 * list's status. */
MORIX_EXPORT int ParseBootDeviceParameters(const char *wwnn, const char *wwpn, const char *targetId, const char *lun,
                                           const char *entryWord, uint32_t option);
/* One FC-NVMe boot device: the names ("0" for an all-zero name), a
 * namespace ID of 16 bits, the subsystem NQN (at most 255 characters), the
 * controller ID (1 to 4 hexadecimal digits, "0x" allowed), the enable flag
 * (0 or 1) and the entry word. 0, 135, or the list's status. */
MORIX_EXPORT int ParseNVMeBootDeviceParameters(const char *wwnn, const char *wwpn, const char *nsid, const char *nqn,
                                               const char *ctrlId, const char *flag, const char *entryWord);

/* 0 for SerialNo/SN, 1 for MultiPort/MP (any case), else -1. */
MORIX_EXPORT int validateNOVRAMProgramParam(const char *name);
/* One "-pn" pair: a serial number (kept for programming; 80 when refused)
 * or the multi-port flag 0 or 1 (85 when refused); 85 for an empty text,
 * one of 33 characters or more, or another name. */
MORIX_EXPORT int parseNOVRAMProgramOption(const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif
