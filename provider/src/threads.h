// The provider's own threads (std::thread, never the object manager's): one
// registry per provider object. Each thread is started with a function that
// asks it to end soon (its sleeps wake at once), so that every clean-up can
// stop and join all of them before the adapter API is stopped beneath them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace provider {

class ThreadRegistry {
public:
    using Id = std::uint64_t;

    ThreadRegistry() = default;
    // Stops and joins what is left: no thread outlives its provider.
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    // Runs `body` on a new thread named `name` (at most 15 characters are
    // kept); `stop` asks it to end. The thread's id, or the error number
    // when it cannot be created.
    struct Started {
        std::optional<Id> id;
        int error = 0;
    };
    Started start(std::string name, std::function<void()> body, std::function<void()> stop);
    // Waits for the thread to end and forgets it: 0, or the error number of
    // a join that failed (an unknown id: ESRCH; the calling thread itself:
    // EDEADLK).
    int join(Id id);
    // Asks every thread to end, then joins each, until none is left.
    void stop_and_join_all();
    std::size_t size() const;

private:
    struct Entry {
        Id id;
        std::string name;
        std::function<void()> stop;
        std::thread thread;
    };
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    Id next_id_ = 1;
};

// For tests: while set, every thread start fails as when the system has no
// thread left to give (EAGAIN).
void fail_thread_starts(bool fail);

}  // namespace provider
