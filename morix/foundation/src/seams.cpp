/*
 * Sends host queries through replaceable function slots, falling back to the real call when a slot
 * is empty. A query copies its slot under one shared mutex, releases the lock and then calls the
 * copy, so a replacement may itself use these functions without deadlock, and a setter running
 * meanwhile cannot destroy it mid-call. The preference file is the exception to the fallback: with
 * no opener it yields null. The allocation countdown stands apart and relies on an atomic counter
 * instead of the mutex.
 */
#include "seams.h"

#include "brenik/paths.h"
#include "brenik/process.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace morix::seams {
namespace {

std::mutex g_seam_mutex;
HostFactsSource g_host_facts;
std::string g_release_root;
std::function<bool()> g_root_check;
Runner g_runner;
PreferenceOpener g_preference_opener;
DriverOpener g_driver_opener;

std::optional<HostFacts> uname_facts() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return HostFacts{names.sysname, names.nodename, names.release, names.machine};
}

}  // namespace

std::optional<HostFacts> host_facts() {
    HostFactsSource source;
    {
        std::lock_guard lock(g_seam_mutex);
        source = g_host_facts;
    }
    return source ? source() : uname_facts();
}

void set_host_facts_source(HostFactsSource source) {
    std::lock_guard lock(g_seam_mutex);
    g_host_facts = std::move(source);
}

std::string release_file(std::string_view absolute_path) {
    {
        std::lock_guard lock(g_seam_mutex);
        // Joined without a separator, so the path must begin with a slash: root "/tmp/r" and
        // "/etc/os-release" give "/tmp/r/etc/os-release".
        if (!g_release_root.empty()) return g_release_root + std::string(absolute_path);
    }
    return brenik::paths::resolve(absolute_path);
}

void set_release_root(std::string root) {
    std::lock_guard lock(g_seam_mutex);
    g_release_root = std::move(root);
}

bool real_uid_is_root() {
    std::function<bool()> check;
    {
        std::lock_guard lock(g_seam_mutex);
        check = g_root_check;
    }
    return check ? check() : ::getuid() == 0;
}

void set_root_check(std::function<bool()> check) {
    std::lock_guard lock(g_seam_mutex);
    g_root_check = std::move(check);
}

int run_command(const std::vector<std::string>& argv, Output output) {
    Runner runner;
    {
        std::lock_guard lock(g_seam_mutex);
        runner = g_runner;
    }
    return runner ? runner(argv, output) : brenik::process::run(argv, output == Output::discard);
}

void set_runner(Runner runner) {
    std::lock_guard lock(g_seam_mutex);
    g_runner = std::move(runner);
}

FILE* open_preference_file(const char* path) {
    PreferenceOpener opener;
    {
        std::lock_guard lock(g_seam_mutex);
        opener = g_preference_opener;
    }
    return opener ? opener(path) : nullptr;
}

void set_preference_opener(PreferenceOpener opener) {
    std::lock_guard lock(g_seam_mutex);
    g_preference_opener = std::move(opener);
}

namespace {

// Owns the descriptor from construction and closes it on destruction. Copying is deleted because
// two owners would close the same descriptor twice.
class HostDriverDevice final : public DriverDevice {
public:
    explicit HostDriverDevice(int fd) : fd_(fd) {}
    ~HostDriverDevice() override { ::close(fd_); }
    HostDriverDevice(const HostDriverDevice&) = delete;
    HostDriverDevice& operator=(const HostDriverDevice&) = delete;
    int request(unsigned long code, void* interface_request) override {
        // Any non-negative ioctl result becomes 0, so callers see just success or -1.
        return ::ioctl(fd_, code, interface_request) < 0 ? -1 : 0;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<DriverDevice> open_driver_device(const std::string& path) {
    DriverOpener opener;
    {
        std::lock_guard lock(g_seam_mutex);
        opener = g_driver_opener;
    }
    if (opener) return opener(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<HostDriverDevice>(fd);
}

void set_driver_opener(DriverOpener opener) {
    std::lock_guard lock(g_seam_mutex);
    g_driver_opener = std::move(opener);
}

namespace {
std::atomic<unsigned> g_allocations_until_failure{0};
}  // namespace

void fail_nth_allocation(unsigned n) { g_allocations_until_failure.store(n); }

// Counts down once per call: after a setting of 3 the answers are false, false, true and then
// false again. A failed exchange reloads the counter and retries, so when threads race exactly one
// of them sees the step from 1 to 0.
bool allocation_refused() {
    unsigned left = g_allocations_until_failure.load();
    while (left != 0)
        if (g_allocations_until_failure.compare_exchange_weak(left, left - 1)) return left == 1;
    return false;
}

}  // namespace morix::seams
