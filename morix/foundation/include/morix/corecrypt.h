/* System-user check, driver-package version look-ups and the agent update
 * thread of the OS layer. */
#ifndef MORIX_CORECRYPT_H
#define MORIX_CORECRYPT_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

struct spwd;

/* Size of the result buffers of the driver-package look-ups. */
#define MORIX_DRIVER_TEXT_SIZE 256

extern pthread_cond_t g_scriptWaitCondition;
extern pthread_mutex_t g_scriptWaitConditionMutex;

int OSSValidateSystemUser(const char* user, const char* pass);
int ValidateSystemUserPassword(const struct spwd* entry, const char* pass);
int ValidateSystemUserGroup(const struct spwd* entry);
int ValidateSystemUserGroupType(const struct spwd* entry, const char* group);

int OSSGetDriverVersion(const char* base, const char* package, char* version);
int OSSGetDriverVersionVJ(const char* base, const char* package, char* version);
int OSSGetDriverDirName(const char* base, const char* package, char* directory);

/* Thread body: the request is a 4-byte header followed by the command
 * text. Returns null when the thread ends. */
void* OSSUpdateAgent(void* request);

#ifdef __cplusplus
}
#endif

#endif
