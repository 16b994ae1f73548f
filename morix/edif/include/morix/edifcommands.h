/* The EDif configuration commands of the command line: each reads
 * "auth-els.conf", changes one setting, a remote-port section or the shared
 * secret, writes the file back and has the IPsec daemon reload. Results: 0
 * (written and reloaded), MORIX_TOOL_REBOOT_REQUIRED (written, the daemon
 * needs a restart), MORIX_EDIF_NOT_HANDLED, MORIX_EDIF_REFUSED (nothing
 * written) and MORIX_EDIF_UNREADABLE (the file could not be read, or another
 * editor held it). */
#ifndef MORIX_EDIFCOMMANDS_H
#define MORIX_EDIFCOMMANDS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every request of the command line's "--set" list, one after another;
 * the last command's result, MORIX_EDIF_NOT_HANDLED when none ran. Frees
 * the request list. */
MORIX_EXPORT int32_t CmdLineModifyEDifCfg(void);

/* Any key of the named group, as an integer or a string. */
MORIX_EXPORT int32_t ModifyEDifCfgString(const char *groupName, int16_t groupCode, const char *keyName,
                                         const char *value);
/* An integer key, normally key_size. */
MORIX_EXPORT int32_t CmdLineEDifConfigSetKeySize(const char *groupName, int16_t groupCode, const char *keyName,
                                                 int32_t value);
/* The times of a rekey section, in seconds. */
MORIX_EXPORT int32_t CmdLineEDifConfigSetReauthTime(const char *groupName, int16_t groupCode, const char *keyName,
                                                    int32_t value);
MORIX_EXPORT int32_t CmdLineEDifConfigSetRekeyTime(const char *groupName, int16_t groupCode, const char *keyName,
                                                   int32_t value);
MORIX_EXPORT int32_t CmdLineEDifConfigSetReauthRekeyJitterTime(const char *groupName, int16_t groupCode,
                                                               const char *keyName, int32_t value);
/* Any other integer key of a rekey section. */
MORIX_EXPORT int32_t CmdLineEDifConfigSetKeyValue(const char *groupName, int16_t groupCode, const char *keyName,
                                                  int32_t value);
/* ike_auth_direct_child of "rekey_1". */
MORIX_EXPORT int32_t CmdLineEDifConfigSetIKEAuthDirectChildKey(const char *groupName, int16_t groupCode,
                                                               const char *keyName, const char *value);
/* esp_proposal or ike_proposal of the algorithm group. */
MORIX_EXPORT int32_t CmdLineEDifConfigSetGMacEncryption(const char *groupName, int16_t groupCode,
                                                        const char *keyName, const char *value);
/* shared_secret of "shared_secret_1", the group created when needed; an
 * empty secret clears it. */
MORIX_EXPORT int32_t CmdLineEDifConfigSetSharedSecretKey(const char *groupName, int16_t groupCode,
                                                         const char *keyName, const char *secret);

/* Remote ports for which EDif is disabled, and the shared-secret group. The
 * CmdLine walkers run their command for every request of the list, return
 * the last result (MORIX_EDIF_NOT_HANDLED for an empty list) and free the
 * list. The size arguments are not used. */
MORIX_EXPORT int32_t CmdLineAddEDifRemoteGroup(void);
MORIX_EXPORT int32_t AddEDifCfgRemotePort(const char *wwpn, int32_t size);
MORIX_EXPORT int32_t CmdLineDeleteEDifRemoteGroup(void);
MORIX_EXPORT int32_t DeleteEDifCfgRemotePort(const char *sectionName, const char *wwpn);
MORIX_EXPORT int32_t CmdLineAddEDifSharedSecretGroup(void);
MORIX_EXPORT int32_t AddEDifCfgSharedSecretGroup(const char *secret, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
