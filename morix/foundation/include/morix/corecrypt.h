/* System-user check, driver-package version look-ups and the agent update
 * thread of the OS layer. */
#ifndef MORIX_CORECRYPT_H
#define MORIX_CORECRYPT_H

#include <pthread.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct spwd;

/* Size of the result buffers of the driver-package look-ups. */
#define MORIX_DRIVER_TEXT_SIZE 256

MORIX_EXPORT extern pthread_cond_t g_scriptWaitCondition;
MORIX_EXPORT extern pthread_mutex_t g_scriptWaitConditionMutex;

MORIX_EXPORT int OSSValidateSystemUser(const char* user, const char* pass);
MORIX_EXPORT int ValidateSystemUserPassword(const struct spwd* entry, const char* pass);
MORIX_EXPORT int ValidateSystemUserGroup(const struct spwd* entry);
MORIX_EXPORT int ValidateSystemUserGroupType(const struct spwd* entry, const char* group);

MORIX_EXPORT int OSSGetDriverVersion(const char* base, const char* package, char* version);
MORIX_EXPORT int OSSGetDriverVersionVJ(const char* base, const char* package, char* version);
MORIX_EXPORT int OSSGetDriverDirName(const char* base, const char* package, char* directory);

/* Thread body: the request is a 4-byte header followed by the command
 * text. Returns null when the thread ends. */
MORIX_EXPORT void* OSSUpdateAgent(void* request);

#ifdef __cplusplus
}
#endif

#endif
