#include "device_guard.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace morix::api {
namespace {

// Exclusive holders wait for the readers to leave; new readers wait while a
// writer holds the guard or waits for it, so that a stream of requests
// cannot hold a rebuild off for ever.
struct Guard {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id writer;
    unsigned writer_depth = 0;
    unsigned writers_waiting = 0;
    unsigned readers = 0;  // threads holding it shared (each counted once)
};

Guard& guard() {
    static Guard instance;
    return instance;
}

// This thread's shared holds; `under_writer` when the outermost one was
// taken while this thread held the guard exclusively (it counts no reader).
struct SharedHolds {
    unsigned depth = 0;
    bool under_writer = false;
};
thread_local SharedHolds t_shared;

bool held_exclusively_here(const Guard& g) { return g.writer_depth > 0 && g.writer == std::this_thread::get_id(); }

void refuse_upgrade() {
    throw std::logic_error("the device database guard is held shared by this thread; it cannot be taken exclusively");
}

}  // namespace

ExclusiveDeviceAccess::ExclusiveDeviceAccess() {
    Guard& g = guard();
    std::unique_lock lock(g.mutex);
    if (held_exclusively_here(g)) {
        ++g.writer_depth;
        return;
    }
    if (t_shared.depth > 0) refuse_upgrade();
    ++g.writers_waiting;
    g.changed.wait(lock, [&] { return g.writer_depth == 0 && g.readers == 0; });
    --g.writers_waiting;
    g.writer = std::this_thread::get_id();
    g.writer_depth = 1;
}

std::optional<ExclusiveDeviceAccess> ExclusiveDeviceAccess::try_take() {
    Guard& g = guard();
    std::lock_guard lock(g.mutex);
    if (held_exclusively_here(g)) {
        ++g.writer_depth;
        return ExclusiveDeviceAccess(Taken{});
    }
    if (t_shared.depth > 0 || g.writer_depth > 0 || g.writers_waiting > 0 || g.readers > 0) return std::nullopt;
    g.writer = std::this_thread::get_id();
    g.writer_depth = 1;
    return ExclusiveDeviceAccess(Taken{});
}

ExclusiveDeviceAccess::~ExclusiveDeviceAccess() {
    if (!held_) return;
    Guard& g = guard();
    std::lock_guard lock(g.mutex);
    if (--g.writer_depth == 0) {
        g.writer = {};
        g.changed.notify_all();
    }
}

SharedDeviceAccess::SharedDeviceAccess() {
    if (t_shared.depth > 0) {
        ++t_shared.depth;
        return;
    }
    Guard& g = guard();
    std::unique_lock lock(g.mutex);
    if (held_exclusively_here(g)) {
        t_shared = {1, true};
        return;
    }
    g.changed.wait(lock, [&] { return g.writer_depth == 0 && g.writers_waiting == 0; });
    ++g.readers;
    t_shared = {1, false};
}

SharedDeviceAccess::~SharedDeviceAccess() {
    if (--t_shared.depth > 0) return;
    if (t_shared.under_writer) {
        t_shared.under_writer = false;
        return;
    }
    Guard& g = guard();
    std::lock_guard lock(g.mutex);
    if (--g.readers == 0) g.changed.notify_all();
}

}  // namespace morix::api
