// System V semaphores, the shared data file with one event queue per loaded
// library instance, the event thread that fills the queues from the driver,
// and the SD event entry points that drain them.
#include "bk_event.h"

#include "bk_api.h"
#include "bk_dbg.h"
#include "bk_err.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

int api_dbg_sem_id = -1;
int api_flash_sem_id = -1;
int api_dbupdate_sem_id = -1;
std::uint8_t api_use_database = 1;
std::uint8_t api_library_instance = bk::kNoLibInstance;
int api_shm_fildes = -1;
bk::bkapi_shared_t* api_shared_data = nullptr;

namespace {

using namespace std::chrono_literals;

constexpr const char* kSharedFilePath = "/tmp/bknative_shared.dat";
constexpr std::uint16_t kQueueRecords = bk::kEventQueueRecords;
constexpr auto kPollTick = 1s;
constexpr int kPollEveryTicks = 15;

// Set once the event thread's record is gone (the process is ending or the
// library is being unmapped), so that the library's last teardown does not
// touch it.
bool event_thread_gone = false;

// The event thread and its stop signals. Made at the first start, so that a
// process ending while loaded stops and joins the thread before anything it
// reads that was made earlier is destroyed.
struct EventThread {
    std::thread thread;
    std::atomic<bool> terminate{false};
    brenik::timeseam::Sleeper sleeper;
    std::int64_t start_ns = 0;  // seam time of the start, the origin of the ticks

    bool running() const { return thread.joinable(); }
    void stop_and_join() {
        terminate.store(true);
        sleeper.stop();
        thread.join();
    }
    ~EventThread() {
        event_thread_gone = true;
        if (running()) stop_and_join();
    }
};

EventThread& event_thread() {
    static EventThread t;
    return t;
}

bool stop_requested() { return event_thread().terminate.load(); }

// Guards this process's view of the queues. The database semaphore already
// keeps the event thread and the callers apart, but a System V semaphore
// orders nothing in the C++ memory model (nor for the thread checker): every
// touch of a queue also holds this mutex, always inside the semaphore and
// never while waiting for anything else. Constant-initialised, it outlives
// the event thread's record, whose destruction stops the thread.
constinit std::mutex queue_mutex;

union semun {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

bool is_own_one_counter_set(int id) {
    semid_ds ds{};
    semun arg{};
    arg.buf = &ds;
    return ::semctl(id, 0, IPC_STAT, arg) == 0 && ds.sem_perm.uid == ::geteuid() && ds.sem_nsems == 1;
}

int sem_adjust(int id, short delta) {
    sembuf op{0, delta, SEM_UNDO};
    for (;;) {
        if (::semop(id, &op, 1) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Waits for the semaphore in short real slices until the seam deadline, so
// that a virtual clock decides when to give up (the wait is listed with the
// clock as a sleep until that deadline). `stop` cuts it short.
int timed_wait(int id, std::chrono::nanoseconds limit, const std::atomic<bool>* stop) {
    if (id < 0) {
        errno = EINVAL;
        return -1;
    }
    // A free semaphore is taken without waiting, so that the caller never
    // shows as asleep on the clock when it did not have to wait.
    for (sembuf first{0, -1, static_cast<short>(SEM_UNDO | IPC_NOWAIT)};;) {
        if (::semop(id, &first, 1) == 0) return 0;
        if (errno == EAGAIN) break;
        if (errno != EINTR) return -1;
    }
    const brenik::timeseam::ListedWait listed(limit);
    const std::int64_t deadline = listed.deadline_ns();
    const bool virtual_clock = brenik::timeseam::is_virtual();
    for (;;) {
        const std::int64_t remaining = deadline - brenik::timeseam::steady_ns();
        std::int64_t slice_ns = virtual_clock ? 1'000'000 : std::clamp<std::int64_t>(remaining, 0, 50'000'000);
        timespec slice{static_cast<time_t>(slice_ns / 1'000'000'000), static_cast<long>(slice_ns % 1'000'000'000)};
        sembuf op{0, -1, SEM_UNDO};
        if (::semtimedop(id, &op, 1, &slice) == 0) return 0;
        if (errno != EAGAIN && errno != EINTR) return -1;
        if (stop != nullptr && stop->load()) {
            errno = ECANCELED;
            return -1;
        }
        if (brenik::timeseam::steady_ns() >= deadline) {
            errno = EAGAIN;
            return -1;
        }
    }
}

// Holds the database semaphore for a scope when it could be had in time.
class DbSemHold {
public:
    explicit DbSemHold(const std::atomic<bool>* stop = nullptr) {
        if (api_dbupdate_sem_id >= 0 && timed_wait(api_dbupdate_sem_id, bk::kDbUpdateSemWait, stop) == 0)
            held_ = api_dbupdate_sem_id;
    }
    ~DbSemHold() {
        if (held_ >= 0) bkfcapi_sem_signal(held_);
    }
    DbSemHold(const DbSemHold&) = delete;
    DbSemHold& operator=(const DbSemHold&) = delete;
    bool held() const { return held_ >= 0; }

private:
    int held_ = -1;
};

struct EventCodeMap {
    std::uint32_t driver_code;
    std::uint32_t sd_code;
};
constexpr std::array kEventCodes = std::to_array<EventCodeMap>({
    {0x8010, SD_AEN_LIP_OCCURRED},
    {0x8011, SD_AEN_LINK_UP},
    {0x8012, SD_AEN_LINK_DOWN},
    {0x8013, SD_AEN_LIP_RESET},
    {0x8015, SD_AEN_RSCN},
    {0x8014, SD_AEN_PORT_DB_UPDATE},
    {0x8060, SD_AEN_FW_RESTART_DONE},
    {0x8080, SD_AEN_DPORT_DIAG},
});

std::uint32_t host_no_low(const bk_priv_db& pdb) { return static_cast<std::uint32_t>(pdb.host_no); }

void trace_errno(std::uint32_t mask, const char* func, const char* text) {
    const int saved = errno;
    bk_trace(mask, func, text, static_cast<std::uint32_t>(saved), 10);
    errno = saved;
}

// Creates the shared data file: 262144 zero bytes, on disk before use.
brenik::files::Fd create_shared_file(const std::string& path) {
    constexpr const char* kFunc = "bkfcapi_open_database";
    brenik::files::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        trace_errno(bk::kDbgError, kFunc, ": Unable to create shared data file. errno=");
        return fd;
    }
    const std::vector<std::uint8_t> zeros(bk::kSharedFileBytes, 0);
    const char* failure = nullptr;
    if (!brenik::files::write_all(fd.get(), zeros))
        failure = ": Unable to write completely to shared data file. errno=";
    else if (::fsync(fd.get()) != 0)
        failure = ": fsync failed. errno=";
    if (failure != nullptr) {
        trace_errno(bk::kDbgError, kFunc, failure);
        const int saved = errno;
        ::unlink(path.c_str());
        fd.reset();
        errno = saved;
    }
    return fd;
}

// Grows a short file to the full size, keeping its content at the start.
bool upgrade_shared_file(int fd, std::size_t size) {
    constexpr const char* kFunc = "bkfcapi_open_database";
    std::vector<std::uint8_t> image(bk::kSharedFileBytes, 0);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::pread(fd, image.data() + have, size - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            trace_errno(bk::kDbgError, kFunc, ": Unable to read shared data file. errno=");
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        trace_errno(bk::kDbgError, kFunc, ": Unable to seek to beginning of shared data file. errno=");
        return false;
    }
    if (!brenik::files::write_all(fd, image)) {
        trace_errno(bk::kDbgError, kFunc, ": Unable to upgrade shared data file. errno=");
        return false;
    }
    if (::fsync(fd) != 0) {
        trace_errno(bk::kDbgError, kFunc, ": fsync failed for existing file. errno=");
        return false;
    }
    bk_trace(bk::kDbgInfo, kFunc, ": done upgrading shared data file.");
    return true;
}

// Opens the shared data file, creating it when absent. An existing one is
// used only when it is a regular file of the effective user (no symlink is
// followed, a FIFO does not block the open); it is made 0600 and grown to
// the full size when shorter.
brenik::files::Fd open_shared_file() {
    constexpr const char* kFunc = "bkfcapi_open_database";
    const std::string path = brenik::paths::resolve(kSharedFilePath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        brenik::files::Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT) {
            fd = create_shared_file(path);
            if (!fd.valid() && errno == EEXIST) continue;  // created meanwhile by another user
            return fd;
        }
        if (!fd.valid()) {
            trace_errno(bk::kDbgError, kFunc, ": Unable to open shared data file. errno=");
            return fd;
        }
        struct stat st {};
        if (!brenik::files::is_own_regular_file(fd.get()) || ::fstat(fd.get(), &st) != 0) {
            errno = EACCES;
            trace_errno(bk::kDbgError, kFunc, ": shared data file is not a regular file of this user. errno=");
            return brenik::files::Fd();
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fchmod(fd.get(), 0600) != 0) {
            trace_errno(bk::kDbgError, kFunc, ": Unable to open shared data file. errno=");
            return brenik::files::Fd();
        }
        if (static_cast<std::size_t>(st.st_size) < bk::kSharedFileBytes &&
            !upgrade_shared_file(fd.get(), static_cast<std::size_t>(st.st_size)))
            return brenik::files::Fd();
        return fd;
    }
    errno = EEXIST;
    return brenik::files::Fd();
}

void unmap_shared() {
    if (api_shared_data != nullptr) ::munmap(api_shared_data, bk::kSharedFileBytes);
    api_shared_data = nullptr;
    if (api_shm_fildes >= 0) ::close(api_shm_fildes);
    api_shm_fildes = -1;
    api_library_instance = bk::kNoLibInstance;
}

// The callback step: a port that asked for delivery through the thread has
// its queued events taken here. No operation asks for it, so the events of
// every port stay queued for SDGetAen.
void bkfcapi_make_event_callbacks(const bk_priv_db& pdb, std::uint32_t handle) {
    if ((pdb.port_flags & 0x1) == 0 || api_library_instance == bk::kNoLibInstance) return;
    std::array<bk::EXT_ASYNC_EVENT, bk::kEventsPerFetch> events{};
    const std::size_t n = bkfcapi_empty_sh_portevq(api_library_instance, &pdb, events, false);
    if (!bk_trace_on(bk::kDbgEvent)) return;
    std::string text = "(";
    text.append(std::to_string(handle))
        .append("): ")
        .append(std::to_string(n))
        .append(" hba port events. Translating...");
    bkfcapi_dbg_print("bkfcapi_make_event_callbacks", text.c_str(), 0, 0, 1);
}

// A failed join leaves the thread to the next close, which joins whatever
// still runs.
void stop_and_join_traced(const char* func) {
    try {
        event_thread().stop_and_join();
    } catch (const std::system_error& e) {
        bk_trace(bk::kDbgError, func, ", thread not terminated error=", static_cast<std::uint32_t>(e.code().value()),
                 10);
    }
}

void poll_port(bk_priv_db& pdb) {
    constexpr const char* kFunc = "bkfcapi_event_thread";
    std::array<bk::EXT_ASYNC_EVENT, bk::kEventsPerFetch> events{};
    std::uint32_t bytes = 0;
    const std::uint32_t status = bkfcapi_async_event_get(&pdb, events.data(), &bytes);
    if (status != bk::kDrvOk) {
        bk_trace(bk::kDbgEvent, kFunc, ", event vmkMgmt failed. status=", status, 16);
        return;
    }
    if (bytes == 0) {
        bk_trace(bk::kDbgEvent, kFunc, ", no new events.");
        return;
    }
    const std::size_t count = bytes / sizeof(bk::EXT_ASYNC_EVENT);
    for (std::size_t i = 0; i < count; ++i) bkfcapi_add_portev_to_shared_mem(events[i]);
}

void poll_pass() {
    DbSemHold sem(&event_thread().terminate);
    if (!sem.held()) {
        trace_errno(bk::kDbgError, "bkfcapi_event_thread", ": database semaphore not available, poll skipped. errno=");
        return;
    }
    // The list does not change while the thread runs: it is built before the
    // thread starts and freed only after the thread has been joined.
    std::uint32_t handle = 0;
    for (const auto& pdb : bkfcapi_pdb) {
        ++handle;
        if (stop_requested()) return;
        if ((bk::features_of(*pdb) & bk::kFeatureEvents) == 0) {
            bk_trace(bk::kDbgEvent, "bkfcapi_event_thread", ", events not enabled on handle=", handle, 10);
            continue;
        }
        poll_port(*pdb);
        bkfcapi_make_event_callbacks(*pdb, handle);
    }
}

void bkfcapi_event_thread() {
    if (bkfcapi_pdb.empty()) {
        bk_trace(bk::kDbgEvent, "bkfcapi_event_thread", ": api_priv_data not found, exiting");
        // A thread that will never sleep must not hold a virtual clock back.
        event_thread().sleeper.stop();
        return;
    }
    // The first poll comes 14 ticks after the start, then one every 15; the
    // 8-bit counter makes one interval in 256 ticks a tick longer. Ticks keep
    // to a grid from the start, so a thread that ran late does not shift the
    // polls; one that fell a whole poll period behind skips ahead instead of
    // polling several times in a row.
    const std::int64_t start = event_thread().start_ns;
    const std::int64_t tick = std::chrono::nanoseconds(kPollTick).count();
    std::uint64_t ticks = 0;
    std::uint8_t counter = 0;
    for (;;) {
        if ((counter + 1) % kPollEveryTicks == 0) poll_pass();
        if (stop_requested()) return;
        const auto behind = (brenik::timeseam::steady_ns() - start) / tick - static_cast<std::int64_t>(ticks);
        if (behind > kPollEveryTicks) {
            ticks += static_cast<std::uint64_t>(behind - 1);
            counter = static_cast<std::uint8_t>(counter + (behind - 1));
        }
        const std::int64_t next = start + static_cast<std::int64_t>(ticks + 1) * tick;
        if (!event_thread().sleeper.sleep_for(std::chrono::nanoseconds(next - brenik::timeseam::steady_ns()))) return;
        ++ticks;
        ++counter;
        if (stop_requested()) return;
    }
}

}  // namespace

// ---- Semaphores ---------------------------------------------------------

int bkfcapi_sem_get(key_t key) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        int id = ::semget(key, 0, 0);
        if (id >= 0) {
            if (is_own_one_counter_set(id)) return id;
            errno = EACCES;
            return -1;
        }
        if (errno != ENOENT) return -1;
        id = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            // A new set's counter is 0; raising it (not undone at exit) makes
            // it 1 and releases anyone who attached meanwhile.
            sembuf up{0, 1, 0};
            if (::semop(id, &up, 1) != 0) {
                const int saved = errno;
                ::semctl(id, 0, IPC_RMID);
                errno = saved;
                return -1;
            }
            return id;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EAGAIN;
    return -1;
}

int bkfcapi_sem_wait(int id) {
    if (sem_adjust(id, -1) == 0) return 0;
    trace_errno(bk::kDbgInfo, "bkfcapi_sem_wait", ": WARNING - semaphore wait operation failed. errno=");
    return -1;
}

int bkfcapi_sem_signal(int id) {
    if (sem_adjust(id, 1) == 0) return 0;
    trace_errno(bk::kDbgInfo, "bkfcapi_sem_signal", ": WARNING - semaphore signal operation failed. errno=");
    return -1;
}

int bkfcapi_sem_timed_wait(int id, std::chrono::nanoseconds limit) { return timed_wait(id, limit, nullptr); }

int bkfcapi_get_flash_sem() {
    if (api_flash_sem_id >= 0) return 0;
    const int id = bkfcapi_sem_get(bk::kFlashSemKey);
    if (id < 0) return -1;
    api_flash_sem_id = id;
    return 0;
}

// ---- Shared data file ---------------------------------------------------

namespace bk {

std::uint32_t sd_event_code(std::uint32_t driver_code) {
    for (const auto& row : kEventCodes)
        if (row.driver_code == driver_code) return row.sd_code;
    return 0;
}

namespace shm {

std::uint16_t queue_tail(const bkapi_hbaptevq_t& q) { return std::min<std::uint16_t>(q.q_tail, kQueueRecords); }

std::uint8_t take_slot(bkapi_shared_t& shared) {
    std::uint8_t slot = 0;
    while (slot < kLibInstanceSlots && (shared.libinst_flags[slot] & kSlotTaken) != 0) ++slot;
    if (slot == kLibInstanceSlots) {
        // Every slot taken: processes that ended without unloading keep
        // theirs, so all but slot 0 are given back and 0 is taken over.
        for (int s = 1; s < kLibInstanceSlots; ++s) shared.libinst_flags[s] &= ~kSlotTaken;
        slot = 0;
        bk_trace(kDbgInfo, "bkfcapi_open_database", ": INFO - Assigning lib instance number to 0.");
    }
    shared.libinst_flags[slot] |= kSlotQueueActive | kSlotTaken;
    std::memset(&shared.hbaptevq[slot], 0, sizeof(bkapi_hbaptevq_t));
    return slot;
}

void release_slot(bkapi_shared_t& shared, std::uint8_t slot) {
    if (slot >= kLibInstanceSlots) return;
    shared.libinst_flags[slot] &= ~(kSlotQueueActive | kSlotTaken);
    std::memset(&shared.hbaptevq[slot], 0, sizeof(bkapi_hbaptevq_t));
}

void compact(bkapi_hbaptevq_t& q) {
    std::size_t write = 0;
    while (write < kQueueRecords && q.eventbuf[write].AsyncEventCode != 0) ++write;
    if (write == kQueueRecords) return;  // no empty place: the queue stays as it is
    for (std::size_t read = write + 1; read < kQueueRecords; ++read) {
        if (q.eventbuf[read].AsyncEventCode == 0) continue;
        q.eventbuf[write++] = q.eventbuf[read];
        q.eventbuf[read] = EXT_ASYNC_EVENT{};
    }
    q.q_tail = static_cast<std::uint16_t>(write);
}

void append_event(bkapi_shared_t& shared, const EXT_ASYNC_EVENT& event) {
    for (int slot = 0; slot < kLibInstanceSlots; ++slot) {
        if ((shared.libinst_flags[slot] & kSlotQueueActive) == 0) continue;
        bkapi_hbaptevq_t& q = shared.hbaptevq[slot];
        if (queue_tail(q) == kQueueRecords) compact(q);
        std::uint16_t tail = queue_tail(q);
        // Still full: the oldest records, from the front, are overwritten.
        if (tail >= kQueueRecords) tail = 0;
        q.eventbuf[tail] = event;
        q.q_tail = static_cast<std::uint16_t>(tail + 1);
    }
}

std::size_t drain_port(bkapi_hbaptevq_t& q, std::uint32_t host_no_low, std::span<EXT_ASYNC_EVENT> out,
                       bool known_only) {
    // Places from q_tail on hold either nothing or, once the queue wrapped,
    // the records older than those before q_tail: scanning from q_tail
    // round the ring gives the oldest first.
    const std::size_t start = queue_tail(q) % kQueueRecords;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < kQueueRecords && copied < out.size(); ++k) {
        EXT_ASYNC_EVENT& rec = q.eventbuf[(start + k) % kQueueRecords];
        if (rec.AsyncEventCode == 0 || rec.host_no != host_no_low) continue;
        if (!known_only || sd_event_code(rec.AsyncEventCode) != 0) out[copied++] = rec;
        rec.AsyncEventCode = 0;
        rec.host_no = 0;
    }
    q.q_head = 0;
    return copied;
}

}  // namespace shm
}  // namespace bk

void bkfcapi_clear_evqs(std::uint8_t lib_inst) {
    if (api_shared_data == nullptr || lib_inst >= bk::kLibInstanceSlots) return;
    const std::lock_guard lock(queue_mutex);
    std::memset(&api_shared_data->hbaptevq[lib_inst], 0, sizeof(bk::bkapi_hbaptevq_t));
}

void bkfcapi_add_portev_to_shared_mem(const bk::EXT_ASYNC_EVENT& event) {
    if (api_shared_data == nullptr) return;
    const std::lock_guard lock(queue_mutex);
    bk::shm::append_event(*api_shared_data, event);
}

std::size_t bkfcapi_empty_sh_portevq(std::uint8_t lib_inst, const bk_priv_db* pdb, std::span<bk::EXT_ASYNC_EVENT> buf,
                                     bool known_only) {
    if (api_shared_data == nullptr || pdb == nullptr || lib_inst >= bk::kLibInstanceSlots) return 0;
    if (buf.size() > bk::kEventsPerFetch) buf = buf.first(bk::kEventsPerFetch);
    const std::lock_guard lock(queue_mutex);
    return bk::shm::drain_port(api_shared_data->hbaptevq[lib_inst], host_no_low(*pdb), buf, known_only);
}

int bkfcapi_start_event_thread() {
    try {
        event_thread().start_ns = brenik::timeseam::steady_ns();
        event_thread().thread = std::thread(bkfcapi_event_thread);
    } catch (const std::system_error& e) {
        bk_trace(bk::kDbgError, "bkfcapi_open_database",
                 ", pthread_create event thread failed=", static_cast<std::uint32_t>(e.code().value()), 10);
        return 1;
    }
    // Without ports the thread ends at once, and the library may stay loaded
    // to the process's end: join it now, so that no ended thread is left
    // behind whatever way the process goes.
    if (bkfcapi_pdb.empty()) stop_and_join_traced("bkfcapi_open_database");
    return 0;
}

int bkfcapi_open_database(int* ret_handle) {
    constexpr const char* kFunc = "bkfcapi_open_database";
    if (api_dbupdate_sem_id >= 0 && api_shm_fildes >= 0 && api_shared_data != nullptr) {
        if (ret_handle != nullptr) *ret_handle = api_shm_fildes;
        event_thread().terminate.store(false);
        bk_trace(bk::kDbgInfo, kFunc, ": already opened. bkfcapi_ev_terminate FALSE.");
        return 0;
    }
    if (api_dbupdate_sem_id < 0) {
        const int id = bkfcapi_sem_get(bk::kDbUpdateSemKey);
        if (id < 0) {
            trace_errno(bk::kDbgError, kFunc,
                        ": WARNING - semget function not supported.\n  Each adapter instance should be opened at "
                        "most one time. errno=");
            return 1;
        }
        api_dbupdate_sem_id = id;
    }
    {
        DbSemHold sem;
        if (!sem.held()) {
            trace_errno(bk::kDbgError, kFunc, ": database semaphore not available, loading without events. errno=");
            return 1;
        }
        brenik::files::Fd fd = open_shared_file();
        if (!fd.valid()) return 1;
        void* map = ::mmap(nullptr, bk::kSharedFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (map == MAP_FAILED) {
            trace_errno(bk::kDbgError, kFunc, ": mmap on existing bksdm_native.dat failed=");
            return 1;
        }
        api_shared_data = static_cast<bk::bkapi_shared_t*>(map);
        api_shm_fildes = fd.release();
        api_library_instance = bk::shm::take_slot(*api_shared_data);
        bk_trace(bk::kDbgInfo, kFunc, ": assigned api_lib_instance=", api_library_instance, 10);
        ::msync(api_shared_data, bk::kSharedFileBytes, MS_SYNC);
    }
    event_thread().terminate.store(false);
    event_thread().sleeper.reset();
    if (ret_handle != nullptr) *ret_handle = api_shm_fildes;
    if (bkfcapi_start_event_thread() != 0) {
        bkfcapi_close_database(api_shm_fildes);
        return 1;
    }
    return 0;
}

void bkfcapi_stop_event_thread() {
    if (event_thread_gone || !event_thread().running()) return;
    event_thread().stop_and_join();
}

void bkfcapi_forget_database() { unmap_shared(); }

int bkfcapi_close_database(int /*fildes*/) {
    constexpr const char* kFunc = "bkfcapi_close_database";
    if (event_thread().running()) stop_and_join_traced(kFunc);
    if (api_shared_data != nullptr && api_library_instance != bk::kNoLibInstance) {
        DbSemHold sem;
        if (sem.held()) {
            ::msync(api_shared_data, bk::kSharedFileBytes, MS_SYNC);
            bk::shm::release_slot(*api_shared_data, api_library_instance);
        } else {
            // Left taken; a later load reclaims it like the slot of a process
            // that ended without unloading.
            trace_errno(bk::kDbgError, kFunc, ": database semaphore not available, slot kept. errno=");
        }
    }
    unmap_shared();
    bk_trace(bk::kDbgInfo, kFunc, ": keeping semaphore.");
    bk_trace(bk::kDbgInfo, kFunc, ": keeping shared db file.");
    return 0;
}

// ---- Driver event callbacks --------------------------------------------

std::uint32_t bkfcapi_async_event_reg(bk_priv_db* pdb, std::uint32_t enable, std::uint32_t* pbuf_len_needed) {
    if (pdb == nullptr) return bk::kDrvInvalidRequest;
    return bk::call_driver<bk::bk_aen_reg_cb>(
        pdb, "bkfcapi_async_event_reg", [&](bk::bk_aen_reg_cb& rec) { rec.Enable = enable; },
        [&](const bk::bk_aen_reg_cb& rec) {
            if (pbuf_len_needed != nullptr) *pbuf_len_needed = rec.BufLength;
            if (enable != 0)
                bk::set_features(*pdb, bk::kFeatureEvents);
            else
                bk::clear_features(*pdb, bk::kFeatureEvents);
        });
}

std::uint32_t bkfcapi_async_event_get(bk_priv_db* pdb, bk::EXT_ASYNC_EVENT* buf, std::uint32_t* buf_size) {
    constexpr const char* kFunc = "bkfcapi_async_event_get";
    if (pdb == nullptr || buf == nullptr || buf_size == nullptr) return bk::kDrvInvalidRequest;
    *buf_size = 0;
    bool malformed = false;
    std::uint16_t reply_length = 0;
    const std::uint32_t status = bk::call_driver<bk::bk_aen_get_cb>(
        pdb, kFunc, [](bk::bk_aen_get_cb& rec) { rec.response_length = bk::kAenFetchBytes; },
        [&](const bk::bk_aen_get_cb& rec) {
            reply_length = rec.response_length;
            if (reply_length > bk::kAenFetchBytes || reply_length % sizeof(bk::EXT_ASYNC_EVENT) != 0) {
                malformed = true;
                return;
            }
            const std::uint32_t stamp = host_no_low(*pdb);
            const std::size_t count = reply_length / sizeof(bk::EXT_ASYNC_EVENT);
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(&buf[i], rec.data_buffer + i * sizeof(bk::EXT_ASYNC_EVENT), sizeof(bk::EXT_ASYNC_EVENT));
                buf[i].host_no = stamp;
            }
            *buf_size = reply_length;
        });
    if (malformed) {
        bk_trace_handle(bk::kDbgEvent | bk::kDbgError, kFunc, pdb->apihandle, "): bad response length=", reply_length,
                        10);
        return bk::kDrvRefused;
    }
    return status;
}

// ---- SD entry points ----------------------------------------------------

extern "C" {

SDStatusCode SDEnableAen(int Device) {
    constexpr const char* kFunc = "SDEnableAen";
    return bk::port_entry(kFunc, Device, SD_ERR_INVALID_HANDLE,
                          [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
                              const std::uint32_t status = bkfcapi_async_event_reg(port.get(), 1, nullptr);
                              if (status != bk::kDrvOk) return bk::driver_failed(kFunc, handle, status);
                              return SD_ERR_NONE;
                          });
}

SDStatusCode SDDisableAen(int Device) {
    return bk::port_entry("SDDisableAen", Device, SD_ERR_INVALID_HANDLE,
                          [](const bk_port_ref& port, std::uint32_t) -> SDStatusCode {
                              // The driver keeps queuing; the thread just stops collecting.
                              bk::clear_features(*port.get(), bk::kFeatureEvents);
                              return SD_ERR_NONE;
                          });
}

SDStatusCode SDGetAen(int Device, ASYNCEVENT* pAEvents, SD_UINT32 AEventBufSize, SD_UINT32* pAEventCount) {
    constexpr const char* kFunc = "SDGetAen";
    return bk::port_entry(
        kFunc, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if ((bk::features_of(*port.get()) & bk::kFeatureEvents) == 0) {
                bk_trace_handle(bk::kDbgEvent, kFunc, handle, "): AENs not enabled.");
                return SD_ERR_INVALID_REQUEST;
            }
            const std::size_t room = std::min<std::size_t>(bk::kEventsPerFetch, AEventBufSize / sizeof(ASYNCEVENT));
            if (pAEventCount == nullptr || (pAEvents == nullptr && room != 0)) return SD_ERR_INVALID_PARAMETER;
            *pAEventCount = 0;
            // Without the shared data file, or when another process keeps it
            // locked too long, there is nothing to hand over this time.
            if (api_shared_data == nullptr || api_library_instance == bk::kNoLibInstance) return SD_ERR_NONE;
            std::array<bk::EXT_ASYNC_EVENT, bk::kEventsPerFetch> drained{};
            std::size_t n = 0;
            {
                DbSemHold sem;
                if (!sem.held()) {
                    trace_errno(bk::kDbgError, kFunc, ": database semaphore not available. errno=");
                    return SD_ERR_NONE;
                }
                n = bkfcapi_empty_sh_portevq(api_library_instance, port.get(), std::span(drained).first(room), true);
            }
            for (std::size_t i = 0; i < n; ++i) pAEvents[i].EventCode = bk::sd_event_code(drained[i].AsyncEventCode);
            *pAEventCount = static_cast<SD_UINT32>(n);
            return SD_ERR_NONE;
        });
}

}  // extern "C"
