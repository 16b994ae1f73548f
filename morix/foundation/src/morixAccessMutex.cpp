/*
 * Provides a lock that works across processes and can be taken again by the thread holding it,
 * built on a System V set of two semaphores. Semaphore 0 is the lock itself; semaphore 1 counts
 * nesting downward from MORIX_MUTEX_COUNTER_FREE. A set is created or opened by key, which may be
 * the CRC of a name, then locked and unlocked by its id. A per-process table under g_table_mutex
 * records which thread holds each set, and that record decides between a nested take and a wait,
 * and who may unlock.
 */
#include "morix/morixAccessMutex.h"

#include "brenik/sysv_sets.h"
#include "brenik/timeseam.h"
#include "morix/logmessage2.h"
#include "morix_boundary.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

extern "C" {
// Points into g_table's storage, so a copy of this pointer goes stale when the table grows or is
// freed.
LockInfo* gLockInfo = nullptr;
uint32_t gLockCount = 0;
uint64_t morix_crc_table[256] = {};
// Nonzero tells morix_update_crc that the table is already filled and must not be computed again.
int morix_crc_table_computed = 0;
}

namespace {

// Semaphore 0 is 1 while the lock is free and 0 while it is held.
constexpr unsigned short kLockSem = 0;
constexpr unsigned short kCounterSem = 1;
constexpr int kSetSize = 2;
constexpr int kSetMode = 0600;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// An outer take never waits longer than this, whatever its timeout.
constexpr std::int64_t kMaxWaitNs = 120LL * 1'000'000'000LL;

// The fourth argument of semctl; on Linux the program has to define this union itself.
union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// The lock table of this process. gLockInfo and gLockCount mirror it.
std::mutex g_table_mutex;
std::vector<LockInfo> g_table;
std::once_flag g_crc_once;

// pthread_t has no official "no thread" value, so the bytes are filled with ones. is_holder tests
// locked first and so does not compare this pattern for a free entry.
pthread_t no_holder() {
    pthread_t value;
    std::memset(&value, 0xff, sizeof value);
    return value;
}

// Has to follow each change in the table's size, because growth can move the entries.
void publish_table() {
    gLockInfo = g_table.empty() ? nullptr : g_table.data();
    gLockCount = static_cast<uint32_t>(g_table.size());
}

// The caller must hold g_table_mutex, and the pointer lasts until the table grows or is freed.
LockInfo* find_entry(int semId) {
    for (LockInfo& entry : g_table) {
        if (entry.semId == semId) return &entry;
    }
    return nullptr;
}

// The set's entry, added when missing; null when the table cannot grow. The
// caller holds g_table_mutex.
LockInfo* entry_of(int semId) {
    if (LockInfo* entry = find_entry(semId)) return entry;
    try {
        g_table.push_back(LockInfo{semId, 0, no_holder(), 0});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    publish_table();
    return &g_table.back();
}

// Adds an entry for a set unless one exists; false when the table cannot grow.
bool ensure_entry(int semId) {
    // Answers with a bool because a pointer to the entry could go stale once the mutex is
    // released.
    std::lock_guard lock(g_table_mutex);
    return entry_of(semId) != nullptr;
}

// The process id matters after a fork: the child inherits a copy of the table and its thread may
// compare equal to the parent's, yet it does not hold the lock.
bool is_holder(const LockInfo& entry) {
    return entry.locked != 0 && entry.holderPid == ::getpid() && pthread_equal(entry.holder, ::pthread_self()) != 0;
}

// SEM_UNDO makes the kernel reverse the net change when the process ends, so a holder that dies
// does not leave the lock taken. Takes and releases must both use it for their adjustments to
// cancel out.
int sem_change(int semId, unsigned short sem, short delta, short flags) {
    struct sembuf op {
        sem, delta, static_cast<short>(flags | SEM_UNDO)
    };
    return ::semop(semId, &op, 1);
}

// An existing set is used only when it is ours and has the lock's shape;
// the log names why another one is refused (its owner, what the system
// answered).
int open_existing(key_t key) {
    if (const auto refused = brenik::sysv_sets::refusal(key, kSetSize)) {
        LogError(__FILE__, __LINE__, "morix_CreateAccessMutex2: the set of key 0x%08x is not usable (%s)",
                 static_cast<unsigned>(key), refused->c_str());
        return -1;
    }
    // Size 0 and no flags open an existing set without creating one. If the set vanished after the
    // check above, this fails and is logged.
    const int semId = ::semget(key, 0, 0);
    if (semId < 0) {
        LogError(__FILE__, __LINE__, "morix_CreateAccessMutex2: cannot open the set of key 0x%08x: %s",
                 static_cast<unsigned>(key), std::strerror(errno));
    }
    return semId;
}

// Takes semaphore 0, trying `tries` times 100 ms apart, within the cap.
bool take_lock_semaphore(int semId, uint32_t tries) {
    const std::int64_t deadline = brenik::timeseam::steady_ns() + kMaxWaitNs;
    for (uint32_t attempt = 0; attempt < tries; ++attempt) {
        // IPC_NOWAIT makes a held lock answer EAGAIN instead of blocking, which keeps the wait
        // under this loop's control. Errors other than EAGAIN and EINTR, such as a removed set,
        // end it at once.
        if (sem_change(semId, kLockSem, -1, IPC_NOWAIT) == 0) return true;
        if (errno != EAGAIN && errno != EINTR) return false;
        brenik::timeseam::sleep_for(kRetryPause);
        if (brenik::timeseam::steady_ns() >= deadline) return false;
    }
    return false;
}

}  // namespace

extern "C" {

int morix_CreateAccessMutex(const unsigned char* name, size_t length) {
    if (name == nullptr) return -1;
    return morix_CreateAccessMutex2(static_cast<key_t>(morix_crc(name, length)));
}

int morix_CreateAccessMutex2(key_t key) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        // IPC_EXCL tells the creator apart from later openers. Initialising an existing set would
        // reset a lock that someone may hold.
        int semId = ::semget(key, kSetSize, IPC_CREAT | IPC_EXCL | kSetMode);
        if (semId >= 0) {
            if (morix_InitccessMutex(semId) != semId) return -1;
        } else if (errno == EEXIST) {
            semId = open_existing(key);
            if (semId < 0) return -1;
        } else {
            LogError(__FILE__, __LINE__, "morix_CreateAccessMutex2: cannot create the set of key 0x%08x (errno %d)",
                     static_cast<unsigned>(key), errno);
            return -1;
        }
        // Without a table entry the set could not be re-entered or released.
        return ensure_entry(semId) ? semId : -1;
    });
}

// Forces both semaphores to their free values whatever their state, so it must not be run on a set
// in use. Returns the id itself on success, which the creator compares against.
int morix_InitccessMutex(int semId) {
    semun arg{};
    arg.val = 1;
    if (int rc = ::semctl(semId, kLockSem, SETVAL, arg); rc < 0) return rc;
    arg.val = MORIX_MUTEX_COUNTER_FREE;
    if (int rc = ::semctl(semId, kCounterSem, SETVAL, arg); rc < 0) return rc;
    return semId;
}

int morix_LockAccessMutex(int semId, uint32_t timeout) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        if (semId < 0 || !ensure_entry(semId)) return 1;
        {
            // This guard ends before the wait below. Holding it longer would keep the current
            // holder, if it is a thread of this process, from unlocking.
            std::lock_guard lock(g_table_mutex);
            if (LockInfo* entry = find_entry(semId); entry != nullptr && is_holder(*entry)) {
                // A nested take never waits: the counter only stops at 0, past
                // the last level it can hold.
                return sem_change(semId, kCounterSem, -1, IPC_NOWAIT) == 0 ? 0 : 1;
            }
        }
        // The timeout becomes a number of tries: 50 gives 5 and 95 gives 9, while values below 10
        // still give one.
        const uint32_t tries = timeout < 10 ? 1 : timeout / 10;
        if (!take_lock_semaphore(semId, tries)) return 1;

        semun arg{};
        arg.val = MORIX_MUTEX_COUNTER_FREE;
        // The counter restarts from its free value and drops by one. With a free value of N, the
        // outer take leaves N-1 and a nested one N-2. If either step fails, semaphore 0 is given
        // back.
        if (::semctl(semId, kCounterSem, SETVAL, arg) != 0 || sem_change(semId, kCounterSem, -1, IPC_NOWAIT) != 0) {
            sem_change(semId, kLockSem, 1, 0);
            return 1;
        }
        std::lock_guard lock(g_table_mutex);
        // The table may have been freed while this thread waited.
        LockInfo* entry = entry_of(semId);
        if (entry == nullptr) {
            sem_change(semId, kCounterSem, 1, 0);
            sem_change(semId, kLockSem, 1, 0);
            return 1;
        }
        // The holder is recorded after the semaphores are taken, so a thread still waiting is not
        // mistaken for the owner.
        entry->locked = 1;
        entry->holder = ::pthread_self();
        entry->holderPid = ::getpid();
        return 0;
    });
}

int morix_UnlockAccessMutex(int semId) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        std::lock_guard lock(g_table_mutex);
        LockInfo* entry = find_entry(semId);
        if (entry == nullptr || !is_holder(*entry)) return 1;
        const int counter = ::semctl(semId, kCounterSem, GETVAL);
        if (counter < 0) return 1;
        // Below N-1, N being the free value, a nested level is still open, so the counter rises by
        // one and the lock stays held.
        if (counter < MORIX_MUTEX_COUNTER_FREE - 1) {
            return sem_change(semId, kCounterSem, 1, 0) == 0 ? 0 : 1;
        }
        // The outermost level: counter and lock go back together.
        struct sembuf ops[2] = {{kLockSem, 1, SEM_UNDO}, {kCounterSem, 1, SEM_UNDO}};
        // semop applies both changes as one step. A counter already at its free value or higher
        // gets the first operation alone, which releases the lock without raising the counter
        // further.
        const unsigned count = counter == MORIX_MUTEX_COUNTER_FREE - 1 ? 2 : 1;
        if (::semop(semId, ops, count) != 0) return 1;
        // Cleared after semop succeeds, so a failed release leaves the thread as holder. A thread
        // of this process that takes the semaphore meanwhile must wait for g_table_mutex before
        // recording itself, so its record is not wiped here.
        entry->locked = 0;
        entry->holder = no_holder();
        entry->holderPid = 0;
        return 0;
    });
}

// Does not require the caller to hold the lock. If removal fails, the table is left as it was.
int morix_DestroyAccessMutex(int semId) {
    if (::semctl(semId, 0, IPC_RMID) != 0) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        std::lock_guard lock(g_table_mutex);
        if (LockInfo* entry = find_entry(semId)) {
            // The kernel may hand the id out again: the entry must not claim it.
            entry->locked = 0;
            entry->holder = no_holder();
            entry->holderPid = 0;
        }
        return 0;
    });
}

// The mutex is released on return, so the caller must not keep the pointer across calls that may
// add entries or free the table.
LockInfo* morix_getLockInfo(int semId) {
    return morix::at_c_boundary<morix::NullOutcomes<LockInfo>>([&]() -> LockInfo* {
        std::lock_guard lock(g_table_mutex);
        return find_entry(semId);
    });
}

void morix_freeAccessMutexMemory(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        std::lock_guard lock(g_table_mutex);
        // The swap releases the storage, which clear() would keep. The semaphores are untouched,
        // but a lock held at this moment loses its record and unlocking it then returns 1.
        std::vector<LockInfo>().swap(g_table);
        publish_table();
    });
}

void morix_make_crc_table(void) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // The bitwise form of the reflected CRC-32, eight shifts for each byte value: entry 0
        // stays 0 and entry 1 becomes 0x77073096.
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        morix_crc_table[n] = c;
    }
    morix_crc_table_computed = 1;
}

// Applies no inversion of its own, so data can be fed in pieces by passing each result to the next
// call. Null bytes return the value unchanged.
uint32_t morix_update_crc(uint32_t crc, const unsigned char* bytes, size_t length) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        // Concurrent first callers wait here until the table is complete.
        std::call_once(g_crc_once, [] {
            if (morix_crc_table_computed == 0) morix_make_crc_table();
        });
        if (bytes == nullptr) return crc;
        for (size_t i = 0; i < length; ++i)
            crc = static_cast<uint32_t>(morix_crc_table[(crc ^ bytes[i]) & 0xff]) ^ (crc >> 8);
        return crc;
    });
}

// Starting from all ones and inverting the result gives the usual CRC-32: the text "123456789"
// yields 0xCBF43926, and empty input yields 0.
uint32_t morix_crc(const unsigned char* bytes, size_t length) {
    return morix_update_crc(0xFFFFFFFFu, bytes, length) ^ 0xFFFFFFFFu;
}

// This and the two wrappers below keep the result in rc so that the profiler's exit call follows
// both success and failure.
int morix_cnaLockAccessMutex(int semId, uint32_t timeout) {
    ProfilerEnterFunction("morix_cnaLockAccessMutex");
    const int rc = morix_LockAccessMutex(semId, timeout);
    ProfilerExitFunction("morix_cnaLockAccessMutex");
    return rc;
}

int morix_cnaUnlockAccessMutex(int semId) {
    ProfilerEnterFunction("morix_cnaUnlockAccessMutex");
    const int rc = morix_UnlockAccessMutex(semId);
    ProfilerExitFunction("morix_cnaUnlockAccessMutex");
    return rc;
}

int morix_cnaDestroyAccessMutex(int semId) {
    ProfilerEnterFunction("morix_cnaDestroyAccessMutex");
    const int rc = morix_DestroyAccessMutex(semId);
    ProfilerExitFunction("morix_cnaDestroyAccessMutex");
    return rc;
}

}  // extern "C"
