// System V semaphores, the shared data file and asynchronous events.
#pragma once

#include "bk_records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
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
// Events one drain or one driver fetch hands over at most.
inline constexpr std::size_t kEventsPerFetch = 64;
inline constexpr std::uint8_t kNoLibInstance = 255;

// Slot flags of the shared data file; other bits are not ours and ignored.
inline constexpr std::uint32_t kSlotQueueActive = 0x1;
inline constexpr std::uint32_t kSlotTaken = 0x4;

#pragma pack(push, 1)
// One library instance's event queue in the shared data file.
struct bkapi_hbaptevq_t {
    EXT_ASYNC_EVENT eventbuf[kEventQueueRecords];
    std::uint16_t q_head;
    std::uint16_t q_tail;  // the next place to fill
    std::uint8_t rsvd[16];
};
struct bkapi_fut_t {
    std::int32_t token;
    char serial_num[128];
    std::uint64_t valid_time;
    std::uint8_t reserved[116];
};
// The shared data file, mapped by every loaded process.
struct bkapi_shared_t {
    std::uint32_t libinst_flags[kLibInstanceSlots];
    bkapi_hbaptevq_t hbaptevq[kLibInstanceSlots];
    bkapi_fut_t fut[32];
    std::uint8_t reserved[122688];
};
#pragma pack(pop)
static_assert(sizeof(bkapi_hbaptevq_t) == 16404);
static_assert(offsetof(bkapi_hbaptevq_t, q_head) == 16384 && offsetof(bkapi_hbaptevq_t, q_tail) == 16386);
static_assert(sizeof(bkapi_fut_t) == 256);
static_assert(offsetof(bkapi_shared_t, hbaptevq) == 32);
static_assert(offsetof(bkapi_shared_t, fut) == 131264);
static_assert(offsetof(bkapi_shared_t, reserved) == 139456);
static_assert(sizeof(bkapi_shared_t) == kSharedFileBytes);

// Queue operations on a mapping of the shared data file. Every field read
// from it is untrusted: q_tail above 1024 reads 1024 and flag bits other
// than ours are ignored; q_head is only ever written (0 after a drain).
// Callers hold the database semaphore.
namespace shm {
std::uint16_t queue_tail(const bkapi_hbaptevq_t& q);
// Takes the first free slot (all taken: frees slots 1 to 7 and takes 0);
// the slot's queue is emptied and made active. Returns the slot.
std::uint8_t take_slot(bkapi_shared_t& shared);
void release_slot(bkapi_shared_t& shared, std::uint8_t slot);
// Moves the queue's records down over its empty places, in order.
void compact(bkapi_hbaptevq_t& q);
// Appends one event to the queue of every active slot.
void append_event(bkapi_shared_t& shared, const EXT_ASYNC_EVENT& event);
// Moves the port's events (stamped `host_no_low`) out of a queue, oldest
// first, up to out.size(). With `known_only`, events whose code has no SD
// event code are removed without being counted or copied. Returns the
// number copied.
std::size_t drain_port(bkapi_hbaptevq_t& q, std::uint32_t host_no_low, std::span<EXT_ASYNC_EVENT> out, bool known_only);
}  // namespace shm

// The SD event code of a driver event code; 0 when it has none.
std::uint32_t sd_event_code(std::uint32_t driver_code);
}  // namespace bk

// Semaphore ids, -1 until obtained; once obtained kept until the process ends.
extern int api_dbg_sem_id;
extern int api_flash_sem_id;
extern int api_dbupdate_sem_id;
// 0 once a load found no System V semaphore support.
extern std::uint8_t api_use_database;
// This process's slot in the shared data file (255 when none), the open file
// (-1) and its mapping (null).
extern std::uint8_t api_library_instance;
extern int api_shm_fildes;
extern bk::bkapi_shared_t* api_shared_data;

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
// For the library's unmapping: stop and join the event thread if it runs;
// drop the mapping of the shared data file while keeping this process's
// slot taken (a later load reclaims it, as for a process that ended loaded).
void bkfcapi_stop_event_thread();
void bkfcapi_forget_database();
void bkfcapi_clear_evqs(std::uint8_t lib_inst);
int bkfcapi_start_event_thread();
// Appends a fetched event to the queue of every active slot.
void bkfcapi_add_portev_to_shared_mem(const bk::EXT_ASYNC_EVENT& event);
// Moves the port's events out of this process's queue (at most 64), oldest
// first; see bk::shm::drain_port. Returns the number copied.
std::size_t bkfcapi_empty_sh_portevq(std::uint8_t lib_inst, const bk_priv_db* pdb, std::span<bk::EXT_ASYNC_EVENT> buf,
                                     bool known_only);

std::uint32_t bkfcapi_async_event_reg(bk_priv_db* pdb, std::uint32_t enable, std::uint32_t* pbuf_len_needed);
// Fetches up to 64 events (buf holds 64 records); *buf_size gets the bytes
// returned. A reply longer than asked or not of whole records is a failure.
std::uint32_t bkfcapi_async_event_get(bk_priv_db* pdb, bk::EXT_ASYNC_EVENT* buf, std::uint32_t* buf_size);
