/* The inter-process lock: a re-entrant System V semaphore set named by the
 * CRC-32 of its name. */
#ifndef MORIX_MORIXACCESSMUTEX_H
#define MORIX_MORIXACCESSMUTEX_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name of the unified API's lock and its key. */
#define MORIX_MUTEX_NAME "MORIXMutexKey"
#define MORIX_MUTEX_KEY 0x126B1745u
/* The nesting counter's value when nobody holds the lock. */
#define MORIX_MUTEX_COUNTER_FREE 1000

typedef struct LockInfo {
    int32_t semId;
    uint32_t locked;
    pthread_t holder; /* all ones when nobody of this process holds it */
    pid_t holderPid;  /* the process that took it (a forked child is not the holder) */
} LockInfo;

MORIX_EXPORT extern LockInfo* gLockInfo;
MORIX_EXPORT extern uint32_t gLockCount;
MORIX_EXPORT extern uint64_t morix_crc_table[256];
MORIX_EXPORT extern int morix_crc_table_computed;

/* Returns the set id (0 is a valid id), or -1 on failure. */
MORIX_EXPORT int morix_CreateAccessMutex(const unsigned char* name, size_t length);
MORIX_EXPORT int morix_CreateAccessMutex2(key_t key);
MORIX_EXPORT int morix_InitccessMutex(int semId);
/* 0 taken, 1 not taken. */
MORIX_EXPORT int morix_LockAccessMutex(int semId, uint32_t timeout);
/* 0 released one level, 1 not the holder or the release failed. */
MORIX_EXPORT int morix_UnlockAccessMutex(int semId);
MORIX_EXPORT int morix_DestroyAccessMutex(int semId);
MORIX_EXPORT LockInfo* morix_getLockInfo(int semId);
MORIX_EXPORT void morix_freeAccessMutexMemory(void);

MORIX_EXPORT uint32_t morix_crc(const unsigned char* bytes, size_t length);
MORIX_EXPORT uint32_t morix_update_crc(uint32_t crc, const unsigned char* bytes, size_t length);
MORIX_EXPORT void morix_make_crc_table(void);

MORIX_EXPORT int morix_cnaLockAccessMutex(int semId, uint32_t timeout);
MORIX_EXPORT int morix_cnaUnlockAccessMutex(int semId);
MORIX_EXPORT int morix_cnaDestroyAccessMutex(int semId);

#ifdef __cplusplus
}
#endif

#endif
