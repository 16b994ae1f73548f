// The one clock and sleep of the system. Tests switch it to a virtual clock
// shared by every process of a test through a file under BRENIK_ROOT; sleeps
// then last until the virtual time has been advanced far enough.
//
// Every thread in a virtual sleep is listed in the shared clock page with its
// deadline, and so is every Sleeper between reset() and stop() (a periodic
// thread such as an event thread). A test can therefore move time exactly
// when the code it runs sleeps, to the next deadline, after the periodic
// threads have gone back to sleep: discrete events, no real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

namespace brenik::timeseam {

using Duration = std::chrono::nanoseconds;

inline constexpr std::int64_t kVirtualEpochSeconds = 1'700'000'000;

// Wall-clock time in nanoseconds since the epoch (real or virtual).
std::int64_t now_ns();
// Wall-clock seconds since the epoch (real or virtual).
std::time_t now();
// A clock for deadlines: the steady clock when real, the virtual time else.
std::int64_t steady_ns();

bool is_virtual();

// Test control: switches this process, and the processes it starts, to the
// virtual clock starting at `start_seconds`.
void enable_virtual(std::int64_t start_seconds = kVirtualEpochSeconds);
void advance(Duration d);
void set_virtual_seconds(std::int64_t seconds);

// Sleeps for `d` of seam time.
void sleep_for(Duration d);

// A sleep its owner can cut short: stop() wakes every sleeper at once.
// Between reset() (or its first sleep) and stop() a Sleeper on the virtual
// clock counts as a periodic thread: tests move time only while it sleeps.
class Sleeper {
public:
    Sleeper() = default;
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    ~Sleeper();

    // Returns false when the sleep ended because stop() was called.
    bool sleep_for(Duration d);
    void stop();
    void reset();
    bool stopped() const { return stopped_.load(); }

private:
    void arm();
    void disarm();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    int armed_pid_ = 0;  // the process whose clock page lists this Sleeper
};

// A wait that its caller carries out itself (a semaphore polled in short
// real slices) but that ends at a deadline of this clock. On the virtual
// clock it is listed as a sleep of the calling thread while it lasts, so
// that a test moves time to its deadline as to any other sleep.
class ListedWait {
public:
    explicit ListedWait(Duration d);
    ~ListedWait();
    ListedWait(const ListedWait&) = delete;
    ListedWait& operator=(const ListedWait&) = delete;
    // The steady_ns() value at which the wait ends.
    std::int64_t deadline_ns() const { return deadline_ns_; }

private:
    class Listing;
    std::unique_ptr<Listing> listing_;
    std::int64_t deadline_ns_ = 0;
};

// ---- Driving the virtual clock from a test -----------------------------
// All of these see every process that shares the clock. Without a virtual
// clock nobody sleeps on it: the queries answer false and nothing moves.

// True when thread `tid` of this process is in a virtual sleep that has not
// reached its deadline.
bool thread_asleep(int tid);
// True when some thread of process `pid` is in such a sleep.
bool process_asleep(int pid);
// True when every periodic thread (see Sleeper) is in such a sleep.
bool periodic_threads_asleep();

// Moves the clock to the earliest deadline of a sleeping thread, or to
// `limit_ns` when that comes first, in one step with the sleeps' start: a
// sleep that begins meanwhile is either counted or measured from the new
// time. Never moves backwards; returns the time it left.
std::int64_t advance_to_next_deadline(std::int64_t limit_ns = INT64_MAX);

// Blocks until `ready()` holds, checking it again whenever a virtual sleep
// starts or ends, time moves, a Sleeper is armed or stopped, or
// notify_clock_waiters() is called. False when `guard` of real time passed
// first (only a broken test should see that).
bool wait_for_clock_event(const std::function<bool()>& ready, Duration guard);
void notify_clock_waiters();

// Drops what the ended process `pid` left listed (its sleeps, its Sleepers).
void forget_process(int pid);

}  // namespace brenik::timeseam
