// Driving the shared virtual clock from what the code under test waits for:
// time moves only while that code sleeps on the clock, straight to the next
// deadline, and after the periodic threads of every process of the test
// (event threads and the like) have gone back to sleep. No helper here lets
// real time pass; each wait blocks on the clock page or another thread.
#pragma once

#include "brenik/testing/sanitizers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace brenik::testing {

// The real-time bound of every wait below. Only a broken test reaches it (its
// code neither sleeps nor ends); the process then ends with a message
// instead of hanging. Under a sanitizer, on a loaded machine, a long stretch
// of work between two sleeps can take minutes.
inline constexpr std::chrono::seconds kClockGuard{kSanitized ? 240 : 60};

// A thread of the code under test, run so that the helpers can tell when it
// sleeps on the clock. Destroyed unfinished, it is carried to its end on the
// clock first.
class ClockedThread {
public:
    explicit ClockedThread(std::function<void()> body);
    ~ClockedThread();
    ClockedThread(const ClockedThread&) = delete;
    ClockedThread& operator=(const ClockedThread&) = delete;

    bool done() const { return done_.load(); }
    bool asleep() const;
    // Asleep or done: nothing of it to wait for before time moves.
    bool idle() const { return done() || asleep(); }
    void join();

private:
    std::atomic<int> tid_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// For code a test calls inline: from a thread of its own, moves the clock to
// the next deadline each time the thread that made it sleeps on the clock
// (the periodic threads asleep too), until destroyed.
class ClockFollower {
public:
    ClockFollower();
    ~ClockFollower();
    ClockFollower(const ClockFollower&) = delete;
    ClockFollower& operator=(const ClockFollower&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What must hold, besides every periodic thread sleeping, before time moves.
using Idle = std::function<bool()>;

// Blocks until every periodic thread sleeps on the clock and `idle` holds.
void settle(const Idle& idle = {});
void settle(const ClockedThread& thread);

// Moves the clock `d` on, deadline by deadline, settling before each step
// and once more at the end (the threads due at the last step have run).
void run_clock_for(std::chrono::nanoseconds d, const Idle& idle = {});
void run_clock_for(std::chrono::nanoseconds d, const ClockedThread& thread);

// Moves the clock deadline by deadline until `thread` is done; joins it.
void run_clock_until_done(ClockedThread& thread);

// Runs `call` on a ClockedThread until it returns; the virtual seconds it took.
std::int64_t seconds_with_clock(const std::function<void()>& call);

// Runs `call` with the clock standing still: true when it returned without a
// sleep on the clock. A call that sleeps is carried to its end on the clock,
// and the answer is false.
bool returns_without_sleeping(const std::function<void()>& call);

// Spins (yielding, never sleeping) until `ready()` holds, for a state of
// another thread or process that no call can block on; false after
// kClockGuard.
bool spin_until(const std::function<bool()>& ready);

}  // namespace brenik::testing
