/*
 * Drives code under test on the virtual clock of brenik::timeseam. A ClockedThread runs a body on
 * a thread of its own; settle() waits until that thread and the periodic threads are idle, and the
 * run_clock functions then move the time to the next deadline and settle again. These waits are
 * bounded in real time by kClockGuard, and settle() aborts the process when it runs out. A
 * ClockFollower does the same stepping in the background, for the thread that constructs it.
 */
#include "brenik/testing/clock.h"

#include "brenik/timeseam.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace brenik::testing {
namespace {

namespace ts = brenik::timeseam;

[[noreturn]] void stuck(const char* what) {
    std::fprintf(stderr, "virtual clock: %s did not happen within %lld s of real time\n", what,
                 static_cast<long long>(kClockGuard.count()));
    std::fflush(nullptr);
    std::abort();
}

void wait_for(const std::function<bool()>& ready, const char* what) {
    if (!ts::wait_for_clock_event(ready, kClockGuard)) stuck(what);
}

}  // namespace

ClockedThread::ClockedThread(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
          // Stored before the body runs: asleep() takes 0 to mean that the thread has not started,
          // so it cannot be mistaken for a sleeping one.
          tid_.store(static_cast<int>(::gettid()));
          body();
          done_.store(true);
          ts::notify_clock_waiters();
      }) {}

ClockedThread::~ClockedThread() {
    // A plain join could hang here, since the body may be asleep on a clock that nobody else
    // advances.
    if (thread_.joinable()) run_clock_until_done(*this);
}

bool ClockedThread::asleep() const {
    const int tid = tid_.load();
    return tid != 0 && ts::thread_asleep(tid);
}

void ClockedThread::join() {
    if (thread_.joinable()) thread_.join();
}

// The capture is evaluated in the constructing thread, so followed is the creator's thread id, not
// the new thread's.
ClockFollower::ClockFollower()
    : thread_([this, followed = static_cast<int>(::gettid())] {
          while (ts::is_virtual()) {
              // No bound here: the followed thread may work as long as it likes.
              const bool woke = ts::wait_for_clock_event(
                  [&] { return stop_.load() || (ts::periodic_threads_asleep() && ts::thread_asleep(followed)); },
                  kClockGuard);
              if (stop_.load()) return;
              if (woke) ts::advance_to_next_deadline();
          }
      }) {}

ClockFollower::~ClockFollower() {
    stop_.store(true);
    ts::notify_clock_waiters();
    thread_.join();
}

void settle(const Idle& idle) {
    wait_for([&] { return ts::periodic_threads_asleep() && (!idle || idle()); },
             "the periodic threads and the code under test sleeping on the clock");
}

void settle(const ClockedThread& thread) {
    settle([&] { return thread.idle(); });
}

void run_clock_for(std::chrono::nanoseconds d, const Idle& idle) {
    const std::int64_t target = ts::steady_ns() + d.count();
    for (;;) {
        settle(idle);
        if (ts::advance_to_next_deadline(target) >= target) break;
    }
    // Lets whatever woke at the target itself run until it is idle again.
    settle(idle);
}

void run_clock_for(std::chrono::nanoseconds d, const ClockedThread& thread) {
    run_clock_for(d, [&] { return thread.idle(); });
}

void run_clock_until_done(ClockedThread& thread) {
    while (ts::is_virtual()) {
        settle(thread);
        if (thread.done()) break;
        ts::advance_to_next_deadline();
    }
    thread.join();
}

std::int64_t seconds_with_clock(const std::function<void()>& call) {
    const std::int64_t start = ts::now();
    std::int64_t finished = start;
    ClockedThread worker([&] {
        call();
        finished = ts::now();
    });
    // This joins the worker, so finished can be read afterwards without a lock.
    run_clock_until_done(worker);
    return finished - start;
}

bool returns_without_sleeping(const std::function<void()>& call) {
    ClockedThread worker(call);
    wait_for([&] { return worker.idle(); }, "the call ending or sleeping on the clock");
    // Idle but not done means that the call went to sleep.
    const bool slept = !worker.done();
    run_clock_until_done(worker);
    return !slept;
}

bool spin_until(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + kClockGuard;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace brenik::testing
