#include "brenik/timeseam.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brenik::timeseam {
namespace {

constexpr const char* kVirtualEnv = "BRENIK_VIRTUAL_CLOCK";
constexpr const char* kClockFile = "/var/tmp/.brenik-virtual-clock";
constexpr std::size_t kClockFileSize = 4096;
// How often a virtual sleeper looks at the shared clock, in real time.
constexpr auto kVirtualPollPeriod = std::chrono::microseconds(500);

std::atomic<std::int64_t*> g_virtual_ns{nullptr};
std::once_flag g_env_checked;

// Maps the shared clock file, creating it with `start_ns` when it is new.
std::int64_t* map_clock_file(std::int64_t start_ns, bool set_value) {
    const std::string path = paths::resolve(kClockFile);
    files::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !files::is_own_regular_file(fd.get())) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return nullptr;
    const bool fresh = st.st_size < static_cast<off_t>(kClockFileSize);
    if (fresh && ::ftruncate(fd.get(), kClockFileSize) != 0) return nullptr;
    void* map = ::mmap(nullptr, kClockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) return nullptr;
    auto* value = static_cast<std::int64_t*>(map);
    if (fresh || set_value) std::atomic_ref<std::int64_t>(*value).store(start_ns);
    return value;
}

std::int64_t* virtual_clock() {
    std::call_once(g_env_checked, [] {
        const char* flag = std::getenv(kVirtualEnv);
        if (flag == nullptr || std::string(flag) != "1" || paths::root().empty()) return;
        std::int64_t* expected = nullptr;
        if (std::int64_t* mapped = map_clock_file(kVirtualEpochSeconds * 1'000'000'000LL, false))
            g_virtual_ns.compare_exchange_strong(expected, mapped);
    });
    return g_virtual_ns.load();
}

std::int64_t read_virtual(std::int64_t* clock) { return std::atomic_ref<std::int64_t>(*clock).load(); }

}  // namespace

bool is_virtual() { return virtual_clock() != nullptr; }

std::int64_t now_ns() {
    if (std::int64_t* clock = virtual_clock()) return read_virtual(clock);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::time_t now() { return static_cast<std::time_t>(now_ns() / 1'000'000'000LL); }

std::int64_t steady_ns() {
    if (std::int64_t* clock = virtual_clock()) return read_virtual(clock);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enable_virtual(std::int64_t start_seconds) {
    virtual_clock();  // settle the environment check first
    ::setenv(kVirtualEnv, "1", 1);
    std::int64_t* mapped = map_clock_file(start_seconds * 1'000'000'000LL, true);
    if (mapped != nullptr) g_virtual_ns.store(mapped);
}

void advance(Duration d) {
    if (std::int64_t* clock = virtual_clock()) std::atomic_ref<std::int64_t>(*clock).fetch_add(d.count());
}

void set_virtual_seconds(std::int64_t seconds) {
    if (std::int64_t* clock = virtual_clock())
        std::atomic_ref<std::int64_t>(*clock).store(seconds * 1'000'000'000LL);
}

void sleep_for(Duration d) {
    std::int64_t* clock = virtual_clock();
    if (clock == nullptr) {
        std::this_thread::sleep_for(d);
        return;
    }
    const std::int64_t deadline = read_virtual(clock) + d.count();
    while (read_virtual(clock) < deadline) std::this_thread::sleep_for(kVirtualPollPeriod);
}

bool Sleeper::sleep_for(Duration d) {
    std::unique_lock lock(mutex_);
    std::int64_t* clock = virtual_clock();
    if (clock == nullptr) {
        return !wake_.wait_for(lock, d, [this] { return stopped_.load(); });
    }
    const std::int64_t deadline = read_virtual(clock) + d.count();
    while (!stopped_.load()) {
        if (read_virtual(clock) >= deadline) return true;
        wake_.wait_for(lock, kVirtualPollPeriod);
    }
    return false;
}

void Sleeper::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
}

void Sleeper::reset() {
    std::lock_guard lock(mutex_);
    stopped_.store(false);
}

}  // namespace brenik::timeseam
