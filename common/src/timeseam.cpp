#include "brenik/timeseam.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <linux/futex.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace brenik::timeseam {
namespace {

constexpr const char* kVirtualEnv = "BRENIK_VIRTUAL_CLOCK";
constexpr const char* kClockFile = "/var/tmp/.brenik-virtual-clock";

// The shared clock page. Every process of a test maps the same file, and
// every copy of this library in a process maps it on its own: all that the
// copies share lives here. The time is read without the lock; the table
// only under it.
enum SlotKind : std::uint32_t { kFree = 0, kSleep = 1, kArmed = 2 };

struct Slot {
    std::int32_t pid;          // the owning process; 0 when free
    std::int32_t tid;          // the sleeping thread (kSleep)
    std::uint64_t owner;       // the Sleeper's address in its process; 0 for a plain sleep
    std::int64_t deadline_ns;  // when the sleep ends (kSleep)
    std::uint32_t kind;
    std::uint32_t unused;
};

struct ClockPage {
    std::int64_t now_ns;
    std::uint32_t lock;           // 0 free, 1 held, 2 held with waiters
    std::uint32_t time_moved;     // futex of the sleepers: time moved or a Sleeper stopped
    std::uint32_t table_changed;  // futex of the tests: anything they may wait for changed
    std::uint32_t unused[11];
    Slot slots[126];
};
static_assert(sizeof(ClockPage) == 4096, "the clock file is one page");
static_assert(offsetof(ClockPage, now_ns) == 0 && offsetof(ClockPage, slots) == 64);

std::atomic<ClockPage*> g_page{nullptr};
std::once_flag g_env_checked;

template <class T>
std::atomic_ref<T> shared(T& field) {
    return std::atomic_ref<T>(field);
}

// Futexes on a shared file mapping: not private, so that they work across
// processes.
void futex_wait(std::uint32_t& word, std::uint32_t expected, const timespec* timeout) {
    ::syscall(SYS_futex, &word, FUTEX_WAIT, expected, timeout, nullptr, 0);
}

void futex_wake_all(std::uint32_t& word) { ::syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

void bump(std::uint32_t& word) {
    shared(word).fetch_add(1);
    futex_wake_all(word);
}

// The page's lock, for short sections (a test's look at /proc the longest).
class PageLock {
public:
    explicit PageLock(ClockPage& page) : word_(page.lock) {
        std::uint32_t seen = 0;
        if (shared(word_).compare_exchange_strong(seen, 1)) return;
        if (seen != 2) seen = shared(word_).exchange(2);
        while (seen != 0) {
            futex_wait(word_, 2, nullptr);
            seen = shared(word_).exchange(2);
        }
    }
    ~PageLock() {
        if (shared(word_).exchange(0) == 2) ::syscall(SYS_futex, &word_, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
    PageLock(const PageLock&) = delete;
    PageLock& operator=(const PageLock&) = delete;

private:
    std::uint32_t& word_;
};

std::int64_t read_now(ClockPage& page) { return shared(page.now_ns).load(); }

// Wakes the sleepers and the tests after the time changed.
void time_changed(ClockPage& page) {
    bump(page.time_moved);
    bump(page.table_changed);
}

void store_time(ClockPage& page, std::int64_t ns) {
    {
        PageLock lock(page);
        shared(page.now_ns).store(ns);
    }
    time_changed(page);
}

// Maps the shared clock file, creating it with `start_ns` when it is new.
ClockPage* map_clock_file(std::int64_t start_ns) {
    const std::string path = paths::resolve(kClockFile);
    files::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !files::is_own_regular_file(fd.get())) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return nullptr;
    const bool fresh = st.st_size < static_cast<off_t>(sizeof(ClockPage));
    if (fresh && ::ftruncate(fd.get(), sizeof(ClockPage)) != 0) return nullptr;
    void* map = ::mmap(nullptr, sizeof(ClockPage), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) return nullptr;
    auto* page = static_cast<ClockPage*>(map);
    if (fresh) store_time(*page, start_ns);
    return page;
}

ClockPage* virtual_clock() {
    std::call_once(g_env_checked, [] {
        const char* flag = std::getenv(kVirtualEnv);
        if (flag == nullptr || std::string(flag) != "1" || paths::root().empty()) return;
        ClockPage* expected = nullptr;
        if (ClockPage* mapped = map_clock_file(kVirtualEpochSeconds * 1'000'000'000LL))
            g_page.compare_exchange_strong(expected, mapped);
    });
    return g_page.load();
}

int this_tid() { return static_cast<int>(::gettid()); }

std::uint64_t owner_id(const void* owner) { return reinterpret_cast<std::uintptr_t>(owner); }

// False once `pid` has ended, even while its parent has not reaped it.
bool process_alive(int pid) {
    if (pid == ::getpid()) return true;
    const auto state = files::proc_state("/proc/" + std::to_string(pid) + "/stat");
    if (!state) return ::kill(pid, 0) == 0 || errno == EPERM;
    return *state != 'Z' && *state != 'X';
}

// Frees the slots of processes that ended without taking them back (killed,
// or ended with a periodic thread still running). Under the lock.
void drop_ended_processes(ClockPage& page) {
    for (Slot& s : page.slots)
        if (s.pid != 0 && !process_alive(s.pid)) s = Slot{};
}

Slot* free_slot(ClockPage& page) {
    for (Slot& s : page.slots)
        if (s.pid == 0) return &s;
    drop_ended_processes(page);
    for (Slot& s : page.slots)
        if (s.pid == 0) return &s;
    return nullptr;
}

bool sleeping(const Slot& s, std::int64_t now) { return s.kind == kSleep && s.pid != 0 && s.deadline_ns > now; }

// One virtual sleep, listed in the page from its start to its end. Its
// deadline is taken from the time under the lock that lists it.
class VirtualSleep {
public:
    VirtualSleep(ClockPage& page, Duration d, std::uint64_t owner) : page_(page) {
        {
            PageLock lock(page_);
            deadline_ = read_now(page_) + d.count();
            slot_ = free_slot(page_);
            // A full table only hides this sleep from the tests' queries.
            if (slot_ != nullptr) *slot_ = Slot{::getpid(), this_tid(), owner, deadline_, kSleep, 0};
        }
        bump(page_.table_changed);
    }
    ~VirtualSleep() {
        {
            PageLock lock(page_);
            if (slot_ != nullptr) *slot_ = Slot{};
        }
        bump(page_.table_changed);
    }
    VirtualSleep(const VirtualSleep&) = delete;
    VirtualSleep& operator=(const VirtualSleep&) = delete;

    std::int64_t deadline_ns() const { return deadline_; }

    // Blocks until the deadline or, with `stopped`, until it is set: true
    // when the deadline came.
    bool wait(const std::atomic<bool>* stopped) {
        for (;;) {
            // The counter is read before the checks, so that a change made
            // after them makes the wait return at once.
            const std::uint32_t seen = shared(page_.time_moved).load();
            if (stopped != nullptr && stopped->load()) return false;
            if (read_now(page_) >= deadline_) return true;
            futex_wait(page_.time_moved, seen, nullptr);
        }
    }

private:
    ClockPage& page_;
    Slot* slot_ = nullptr;
    std::int64_t deadline_ = 0;
};

timespec to_timespec(Duration d) {
    const std::int64_t ns = std::max<std::int64_t>(d.count(), 0);
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

bool is_virtual() { return virtual_clock() != nullptr; }

std::int64_t now_ns() {
    if (ClockPage* page = virtual_clock()) return read_now(*page);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::time_t now() { return static_cast<std::time_t>(now_ns() / 1'000'000'000LL); }

std::int64_t steady_ns() {
    if (ClockPage* page = virtual_clock()) return read_now(*page);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enable_virtual(std::int64_t start_seconds) {
    ClockPage* page = virtual_clock();  // settles the environment check first
    ::setenv(kVirtualEnv, "1", 1);
    const std::int64_t start_ns = start_seconds * 1'000'000'000LL;
    if (page == nullptr) {
        // Never unmapped: sleeps in progress keep using a mapping.
        page = map_clock_file(start_ns);
        if (page == nullptr) return;
        g_page.store(page);
    }
    store_time(*page, start_ns);
}

void advance(Duration d) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return;
    {
        PageLock lock(*page);
        shared(page->now_ns).fetch_add(d.count());
    }
    time_changed(*page);
}

void set_virtual_seconds(std::int64_t seconds) {
    if (ClockPage* page = virtual_clock()) store_time(*page, seconds * 1'000'000'000LL);
}

void sleep_for(Duration d) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) {
        std::this_thread::sleep_for(d);
        return;
    }
    if (d.count() <= 0) return;
    VirtualSleep(*page, d, 0).wait(nullptr);
}

// ---- Sleeper --------------------------------------------------------------

Sleeper::~Sleeper() { disarm(); }

bool Sleeper::sleep_for(Duration d) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, d, [this] { return stopped_.load(); });
    }
    if (stopped_.load()) return false;
    arm();
    if (d.count() <= 0) return true;
    return VirtualSleep(*page, d, owner_id(this)).wait(&stopped_);
}

void Sleeper::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
    disarm();
    if (ClockPage* page = virtual_clock()) bump(page->time_moved);
}

void Sleeper::reset() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(false);
    }
    arm();
}

// Lists this Sleeper as a periodic thread of this process (a copy of it in
// a forked child is not listed until the child arms it).
void Sleeper::arm() {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        const int pid = ::getpid();
        if (armed_pid_ == pid || stopped_.load()) return;
        PageLock page_lock(*page);
        Slot* slot = free_slot(*page);
        if (slot == nullptr) return;
        *slot = Slot{pid, 0, owner_id(this), 0, kArmed, 0};
        armed_pid_ = pid;
    }
    bump(page->table_changed);
}

void Sleeper::disarm() {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        const int pid = ::getpid();
        if (armed_pid_ != pid) return;
        armed_pid_ = 0;
        PageLock page_lock(*page);
        for (Slot& s : page->slots)
            if (s.kind == kArmed && s.pid == pid && s.owner == owner_id(this)) s = Slot{};
    }
    bump(page->table_changed);
}

// ---- ListedWait ---------------------------------------------------------

class ListedWait::Listing : public VirtualSleep {
public:
    using VirtualSleep::VirtualSleep;
};

ListedWait::ListedWait(Duration d) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) {
        deadline_ns_ = steady_ns() + d.count();
        return;
    }
    listing_ = std::make_unique<Listing>(*page, d, 0);
    deadline_ns_ = listing_->deadline_ns();
}

ListedWait::~ListedWait() = default;

// ---- Driving the virtual clock ------------------------------------------

bool thread_asleep(int tid) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return false;
    const int pid = ::getpid();
    PageLock lock(*page);
    const std::int64_t now = read_now(*page);
    for (const Slot& s : page->slots)
        if (sleeping(s, now) && s.pid == pid && s.tid == tid) return true;
    return false;
}

bool process_asleep(int pid) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return false;
    PageLock lock(*page);
    const std::int64_t now = read_now(*page);
    for (const Slot& s : page->slots)
        if (sleeping(s, now) && s.pid == pid) return true;
    return false;
}

bool periodic_threads_asleep() {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return true;
    PageLock lock(*page);
    drop_ended_processes(*page);
    const std::int64_t now = read_now(*page);
    for (const Slot& armed : page->slots) {
        if (armed.kind != kArmed) continue;
        bool asleep = false;
        for (const Slot& s : page->slots)
            asleep = asleep || (sleeping(s, now) && s.pid == armed.pid && s.owner == armed.owner);
        if (!asleep) return false;
    }
    return true;
}

std::int64_t advance_to_next_deadline(std::int64_t limit_ns) {
    ClockPage* page = virtual_clock();
    if (page == nullptr) return now_ns();
    std::int64_t target = 0;
    bool moved = false;
    {
        PageLock lock(*page);
        drop_ended_processes(*page);
        const std::int64_t now = read_now(*page);
        target = limit_ns;
        for (const Slot& s : page->slots)
            if (sleeping(s, now) && s.deadline_ns < target) target = s.deadline_ns;
        if (target > now && target != INT64_MAX) {
            shared(page->now_ns).store(target);
            moved = true;
        } else {
            target = now;
        }
    }
    if (moved) time_changed(*page);
    return target;
}

bool wait_for_clock_event(const std::function<bool()>& ready, Duration guard) {
    ClockPage* page = virtual_clock();
    const auto give_up = std::chrono::steady_clock::now() + guard;
    if (page == nullptr) return ready();
    for (;;) {
        const std::uint32_t seen = shared(page->table_changed).load();
        if (ready()) return true;
        const auto left = give_up - std::chrono::steady_clock::now();
        if (left <= Duration::zero()) return false;
        const timespec timeout = to_timespec(left);
        futex_wait(page->table_changed, seen, &timeout);
    }
}

void notify_clock_waiters() {
    if (ClockPage* page = virtual_clock()) bump(page->table_changed);
}

void forget_process(int pid) {
    ClockPage* page = virtual_clock();
    if (page == nullptr || pid <= 0) return;
    {
        PageLock lock(*page);
        for (Slot& s : page->slots)
            if (s.pid == pid) s = Slot{};
    }
    bump(page->table_changed);
}

}  // namespace brenik::timeseam
