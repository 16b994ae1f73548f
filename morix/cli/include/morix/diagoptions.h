/* The option pairs of the diagnostics, echo, beacon, buffer-credit recovery
 * and driver-setting commands: each parser checks one pair and stores it
 * where the engine reads it. A refusal sets bParseErr; messages go to the
 * caller's buffer of 256 bytes (the parser's status text). */
#ifndef MORIX_DIAGOPTIONS_H
#define MORIX_DIAGOPTIONS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One pair of the loopback, read/write buffer, FC ping, CT ping and trace
 * route commands: 0 a setting, 1 an exclusion WWPN, 2 a destination WWPN
 * or port ID (into targetWWPortName or targetPortID), else 48, 130, 131,
 * 132 or -1. */
MORIX_EXPORT int ParseDiagnosticsParameters(const char *option, const char *valueText, char *message);
/* One pair of the ELS echo command; the same results. */
MORIX_EXPORT int ParseDiagnosticsElsEchoPingParameters(const char *option, const char *valueText, char *message);
/* A data pattern: a named one, or eight bytes in hexadecimal into
 * CustomizedDataPattern (bCustomPattern 1). 0, 3, 4 or -1. */
MORIX_EXPORT int ParseDataPattern(const char *patternText, char *message);
/* One ELS echo destination (node name, port ID): 0 or a status. */
MORIX_EXPORT int AddDiagnosticsElsEchoPingDestination(const char *nameText, const char *portIdText, uint32_t size,
                                                      uint32_t interval, uint32_t count);
/* One target of the target beacon command with the command's mode word;
 * `count` counts the target words and the mode word. 0 or a status. */
MORIX_EXPORT int ParseTargetBeaconParameters(const char *wwpnText, const char *modeText, int count, int index,
                                             char *message, int messageSize);
/* One pair of the switch-port beacon command: 0, 244 or -1. */
MORIX_EXPORT int ParseSwPortBeaconParameters(const char *option, const char *valueText, char *message);

/* The buffer-to-buffer credit recovery value (1 to 15). */
MORIX_EXPORT extern uint8_t g_BBCRSCN;
/* Settings records of the credit recovery and switch-port beacon commands;
 * null unless a command allocated one (CoreZMalloc). */
MORIX_EXPORT extern void *g_BBCRUserParams;
MORIX_EXPORT extern void *g_LCBUserOptions;
/* The value of "--enable" or "--disable": a decimal number 1 to 15 into
 * g_BBCRSCN, 0; anything else -1. */
MORIX_EXPORT int CheckBBCRCmdInputs(const char *option, const char *valueText);
MORIX_EXPORT uint8_t GetBBCRSCNSetting(void);
/* Frees the record when there is one and clears the pointer. */
MORIX_EXPORT void FreeBBCRUserSettingsData(void);
MORIX_EXPORT void FreeLCBUserSettingsData(void);

/* One pair of the driver-setting command; "Enable" and "Disable" are
 * rewritten to "1" and "0" in `valueText`. The driver-setting check's
 * result, or -1. */
MORIX_EXPORT int ParseFeatureParameter(const char *name, char *valueText);

#ifdef __cplusplus
}
#endif

#endif
