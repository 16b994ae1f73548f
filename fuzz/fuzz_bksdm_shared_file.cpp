// Any content at the shared data file's path: the library opens it (taking
// a slot, upgrading a short file), appends events to every active queue and
// drains them again, as a load, the event thread and SDGetAen do.
#include "bk_api.h"
#include "bk_event.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <span>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint32_t kHost = 0x2A;
constexpr std::uint32_t kOtherHost = 0x2B;

bk::EXT_ASYNC_EVENT event(std::uint32_t code, std::uint32_t host) {
    bk::EXT_ASYNC_EVENT e{};
    e.AsyncEventCode = code;
    e.host_no = host;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep the file and the fixed semaphore keys away from the machine.
    if (brenik::paths::root().empty()) {
        static char root[] = "/tmp/bksdm-fuzz-XXXXXX";
        if (::mkdtemp(root) != nullptr) {
            ::setenv("BRENIK_ROOT", root, 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(root, ignored);
            });
        }
    }
    if (::unshare(CLONE_NEWIPC) != 0) {
        // Unprivileged: a user namespace of our own, mapped to ourselves.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0) {
            brenik::files::Fd deny(::open("/proc/self/setgroups", O_WRONLY));
            if (deny.valid()) (void)!::write(deny.get(), "deny", 4);
            const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
            const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
            brenik::files::Fd u(::open("/proc/self/uid_map", O_WRONLY));
            if (u.valid()) (void)!::write(u.get(), uid_map.data(), uid_map.size());
            brenik::files::Fd g(::open("/proc/self/gid_map", O_WRONLY));
            if (g.valid()) (void)!::write(g.get(), gid_map.data(), gid_map.size());
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = brenik::paths::resolve("/tmp/bknative_shared.dat");
    ::unlink(path.c_str());
    if (!brenik::files::write_atomic(path, std::span(data, size))) return 0;

    int fd = -1;
    if (bkfcapi_open_database(&fd) != 0) return 0;
    // Enough appends to wrap a queue that the content left nearly full.
    const std::size_t appends = 1 + size % 1100;
    for (std::size_t i = 0; i < appends; ++i)
        bkfcapi_add_portev_to_shared_mem(event(i % 3 == 0 ? 0x9999 : 0x8012, i % 2 == 0 ? kHost : kOtherHost));

    bk_priv_db port;
    port.host_no = kHost;
    std::array<bk::EXT_ASYNC_EVENT, bk::kEventsPerFetch> out{};
    const std::size_t rooms[] = {0, 10, bk::kEventsPerFetch};
    for (std::size_t room : rooms) {
        const std::size_t n = bkfcapi_empty_sh_portevq(api_library_instance, &port, std::span(out).first(room), true);
        if (n > room) std::abort();
        for (std::size_t i = 0; i < n; ++i)
            if (out[i].host_no != kHost || bk::sd_event_code(out[i].AsyncEventCode) == 0) std::abort();
    }
    bkfcapi_close_database(fd);
    return 0;
}
