// The one clock and sleep of the system. Tests switch it to a virtual clock
// shared by every process of a test through a file under BRENIK_ROOT; sleeps
// then last until the virtual time has been advanced far enough.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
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
class Sleeper {
public:
    // Returns false when the sleep ended because stop() was called.
    bool sleep_for(Duration d);
    void stop();
    void reset();
    bool stopped() const { return stopped_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
};

}  // namespace brenik::timeseam
