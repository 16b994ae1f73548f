/*
 * Starts named threads and keeps each with its stop function in a list until it is joined. The
 * mutex guards the list and the next id, but is never held during a stop call or a join: entries
 * are first moved out under the lock, so a thread that is ending may still use the registry.
 */
#include "threads.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <system_error>

namespace provider {

namespace {

std::atomic<bool> g_fail_starts{false};

constexpr std::size_t kThreadNameLength = 15;

int join_thread(std::thread& thread) {
    if (!thread.joinable()) return 0;
    if (thread.get_id() == std::this_thread::get_id()) return EDEADLK;
    try {
        thread.join();
    } catch (const std::system_error& failed) {
        return failed.code().value();
    }
    return 0;
}

}  // namespace

void fail_thread_starts(bool fail) { g_fail_starts = fail; }

ThreadRegistry::~ThreadRegistry() { stop_and_join_all(); }

ThreadRegistry::Started ThreadRegistry::start(std::string name, std::function<void()> body,
                                              std::function<void()> stop) {
    if (g_fail_starts.load()) return {std::nullopt, EAGAIN};
    const std::lock_guard lock(mutex_);
    const Id id = next_id_++;
    // Linux allows 15 characters and a terminator; pthread_setname_np refuses a longer name and
    // leaves it unset.
    std::string thread_name = name.substr(0, kThreadNameLength);
    try {
        std::thread thread([thread_name, body = std::move(body)] {
            ::pthread_setname_np(::pthread_self(), thread_name.c_str());
            body();
        });
        entries_.push_back(Entry{id, std::move(name), std::move(stop), std::move(thread)});
    } catch (const std::system_error& failed) {
        return {std::nullopt, failed.code().value()};
    }
    return {id, 0};
}

int ThreadRegistry::join(Id id) {
    std::list<Entry> taken;
    {
        const std::lock_guard lock(mutex_);
        for (auto at = entries_.begin(); at != entries_.end(); ++at)
            if (at->id == id) {
                taken.splice(taken.end(), entries_, at);
                break;
            }
    }
    if (taken.empty()) return ESRCH;
    return join_thread(taken.front().thread);
}

void ThreadRegistry::stop_and_join_all() {
    // A thread being stopped may start another, so the list is taken again until it is found
    // empty.
    for (;;) {
        std::list<Entry> taken;
        {
            const std::lock_guard lock(mutex_);
            taken.splice(taken.end(), entries_);
        }
        if (taken.empty()) return;
        // Every stop runs before the first join, so the threads wind down together.
        for (Entry& entry : taken)
            if (entry.stop) entry.stop();
        // Destroying a joinable std::thread terminates the process, so one that cannot be joined,
        // such as the calling thread, is detached.
        for (Entry& entry : taken)
            if (join_thread(entry.thread) != 0 && entry.thread.joinable()) entry.thread.detach();
    }
}

std::size_t ThreadRegistry::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace provider
