/* The inter-process lock: a re-entrant System V semaphore set named by the
 * CRC-32 of its name. */
#ifndef MORIX_MORIXACCESSMUTEX_H
#define MORIX_MORIXACCESSMUTEX_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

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
    pthread_t holder;   /* all ones when nobody of this process holds it */
    pid_t holderPid;    /* the process that took it (a forked child is not the holder) */
} LockInfo;

extern LockInfo* gLockInfo;
extern uint32_t gLockCount;
extern uint64_t morix_crc_table[256];
extern int morix_crc_table_computed;

/* Returns the set id (0 is a valid id), or -1 on failure. */
int morix_CreateAccessMutex(const unsigned char* name, size_t length);
int morix_CreateAccessMutex2(key_t key);
int morix_InitccessMutex(int semId);
/* 0 taken, 1 not taken. */
int morix_LockAccessMutex(int semId, uint32_t timeout);
/* 0 released one level, 1 not the holder or the release failed. */
int morix_UnlockAccessMutex(int semId);
int morix_DestroyAccessMutex(int semId);
LockInfo* morix_getLockInfo(int semId);
void morix_freeAccessMutexMemory(void);

uint32_t morix_crc(const unsigned char* bytes, size_t length);
uint32_t morix_update_crc(uint32_t crc, const unsigned char* bytes, size_t length);
void morix_make_crc_table(void);

int morix_cnaLockAccessMutex(int semId, uint32_t timeout);
int morix_cnaUnlockAccessMutex(int semId);
int morix_cnaDestroyAccessMutex(int semId);

#ifdef __cplusplus
}
#endif

#endif
