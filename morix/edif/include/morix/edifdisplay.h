/* The EDif configuration displays of the command-line tool: the requested
 * keys of one group, whole groups, the full configuration in text or XML,
 * the current proposal, the lower-limit override and the file dump. Shared
 * secrets are shown masked. */
#ifndef MORIX_EDIFDISPLAY_H
#define MORIX_EDIFDISPLAY_H

#include "morix/morix_types.h"

#include "morix/edifconfig.h"
#include "morix/edifrequests.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads "auth-els.conf" and writes it to the debug log: the read result
 * (1, -1, or -2 when the file cannot be opened). */
MORIX_EXPORT int TestEDiffConfig(void);

/* Runs the option display that each request's group ID names and releases
 * the request list: the last display's result, 225 when none ran. */
MORIX_EXPORT int CmdLineDisplayEDifRemoteGroup(void);

/* Show the keys of one group that the first request's key name selects
 * (the title from `node`; `group` is the group code of the keys): 0 when a
 * key was shown, 1 when none was found (225 for the shared secret), 227
 * when the file cannot be read or there is no request. */
MORIX_EXPORT int DisplayEDifConfigAuthElsLoadOption(EConfigParameter *node, int group);
MORIX_EXPORT int DisplayEDifConfigRemotePortOption(EConfigParameter *node, int group);
MORIX_EXPORT int DisplayEDifConfigRekeyOption(EConfigParameter *node, int group);
MORIX_EXPORT int DisplayEDifConfigSharedSecretKeyOption(EConfigParameter *node, int group);
MORIX_EXPORT int DisplayEDifConfigAlgorithmGroup(EConfigParameter *node, int group);

/* Shows the groups the requests name (the full configuration for an
 * auth-els request) and releases the request list: 0 when something was
 * shown, 227 when the file cannot be read, the full configuration's result
 * for an auth-els request, else the read result. */
MORIX_EXPORT int DisplayEConfigAllRemoteGroups(void);

/* Shows a configuration list in text or, while bXmlOutPut is set, as XML
 * (with the report's head and closing element as asked): 0, or 227 for a
 * missing list. */
MORIX_EXPORT int DisplayHostEDifConfiguration(EDifConfigEntry *list, int withHeader, int withFooter);

/* Copies the value of the proposal `name` ("esp_proposal" or
 * "ike_proposal") into buffer, at most size - 1 characters and a
 * terminator: 0 done, 1 no such entry, 225 the entry holds no value (also
 * for size 0 or a missing argument, nothing written), 227 the file cannot
 * be read. */
MORIX_EXPORT int GetEDifConfigAlgorithmKeyInfo(const char *name, char *buffer, size_t size);

/* 1 when a rekey section's override_lower_limits holds the override code,
 * 0 when not, or the read result (-1, -2) when the file cannot be read. */
MORIX_EXPORT int GetEDifConfigOverrideLowerLimitOption(void);

#ifdef __cplusplus
}
#endif

#endif
