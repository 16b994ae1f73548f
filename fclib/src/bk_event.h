// System V semaphores, the shared data file and asynchronous events.
#pragma once

#include "bk_records.h"

#include <chrono>
#include <cstdint>
#include <sys/types.h>

struct bk_priv_db;

namespace bk {
inline constexpr key_t kDebugSemKey = 0x333;
inline constexpr key_t kFlashSemKey = 0x3d4;
inline constexpr key_t kDbUpdateSemKey = 0x33d;

// How long each semaphore is waited for before the caller gives up.
inline constexpr std::chrono::minutes kFlashSemWait{10};
inline constexpr std::chrono::seconds kDbUpdateSemWait{30};
inline constexpr std::chrono::seconds kDebugSemWait{5};

inline constexpr std::size_t kSharedFileBytes = 262144;
inline constexpr int kLibInstanceSlots = 8;
inline constexpr int kEventQueueRecords = 1024;
}  // namespace bk

// Semaphore ids, -1 until obtained; once obtained kept until the process ends.
extern int api_dbg_sem_id;
extern int api_flash_sem_id;
extern int api_dbupdate_sem_id;
// 0 once a load found no System V semaphore support.
extern std::uint8_t api_use_database;

// A one-counter set of the effective user at `key` (created 0600 with value
// 1 when absent), or -1 when there is none to be had (errno set; a set of
// another user or with another counter count is refused with EACCES).
int bkfcapi_sem_get(key_t key);
// semop -1 / +1 with SEM_UNDO; 0 or -1.
int bkfcapi_sem_wait(int id);
int bkfcapi_sem_signal(int id);
// Waits at most `limit` of seam time; 0 acquired, -1 timed out or failed.
int bkfcapi_sem_timed_wait(int id, std::chrono::nanoseconds limit);

// Obtains the flash semaphore when not yet held (load step); 0 or -1.
int bkfcapi_get_flash_sem();

int bkfcapi_open_database(int* ret_handle);
int bkfcapi_close_database(int fildes);
void bkfcapi_clear_evqs(std::uint8_t lib_inst);
int bkfcapi_start_event_thread();

std::uint32_t bkfcapi_async_event_reg(bk_priv_db* pdb, std::uint32_t enable, std::uint32_t* pbuf_len_needed);
std::uint32_t bkfcapi_async_event_get(bk_priv_db* pdb, bk::EXT_ASYNC_EVENT* buf, std::uint32_t* buf_size);
