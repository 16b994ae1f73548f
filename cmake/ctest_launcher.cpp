// The launcher CTest runs every test program through: the program runs in
// private IPC and mount namespaces (the fixed System V keys and bind mounts of
// a test never reach the machine) with a fresh BRENIK_ROOT that is removed
// afterwards, and the source tree named in BRENIK_SOURCE_DIR (the fixtures).
// The host's SNIA registry (/etc/hba.conf) is covered by an empty one of the
// test's own, so that no test loads what the machine registers there and
// nothing a test registers reaches the machine. It does what
// cmake/ctest-launcher does for a run by hand, in one process instead of a
// shell and five commands: thousands of test runs start through it, and on
// small machines process starts are what they cost most.
//
// Usage: ctest-launcher <program> [arguments...]; the program's exit status
// is the launcher's (128 + the signal's number when a signal ended it).
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "ctest-launcher: %s: %s\n", what, std::strerror(errno));
    return 125;
}

bool write_file(const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

// Private IPC and mount namespaces; a user namespace that maps the caller to
// root first when the caller is not root, as `unshare --map-root-user` does.
bool enter_namespaces() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid == 0) return ::unshare(CLONE_NEWIPC | CLONE_NEWNS) == 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC | CLONE_NEWNS) != 0) return false;
    return write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

constexpr const char* kHostRegistry = "/etc/hba.conf";

// Binds an empty file made in `tmp` over the host's registry; the file's
// path ("" when the host has no registry to cover), or nullopt on failure.
std::optional<std::string> cover_host_registry(const std::string& tmp) {
    if (::access(kHostRegistry, F_OK) != 0) return std::string();
    std::string registry = tmp + "/brenik-registry.XXXXXX";
    const int fd = ::mkstemp(registry.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    if (::mount(registry.c_str(), kHostRegistry, nullptr, MS_BIND, nullptr) != 0) {
        ::unlink(registry.c_str());
        return std::nullopt;
    }
    return registry;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 125;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ctest-launcher <program> [arguments...]\n");
        return 125;
    }
    // A program that launches another test program through the launcher is
    // already inside the namespaces (and its registry covered).
    const bool outermost = std::getenv("BRENIK_TEST_NAMESPACE") == nullptr;
    if (outermost) {
        if (::setenv("BRENIK_TEST_NAMESPACE", "1", 1) != 0) return fail("setenv");
        if (!enter_namespaces()) return fail("cannot enter private IPC and mount namespaces");
    }
    // Mounts the test makes stay in its namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("cannot make / private");

    const char* tmp_env = std::getenv("TMPDIR");
    const std::string tmp = tmp_env != nullptr && *tmp_env != '\0' ? tmp_env : "/tmp";
    std::string registry;
    if (outermost && std::getenv("BRENIK_REGISTRY_COVERED") == nullptr) {
        const auto covered = cover_host_registry(tmp);
        if (!covered) return fail("cannot cover /etc/hba.conf with the test's own registry");
        registry = *covered;
        ::setenv("BRENIK_REGISTRY_COVERED", "1", 1);
    }
    std::string root = tmp + "/brenik-test.XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) return fail("cannot make the test's BRENIK_ROOT");
    ::setenv("BRENIK_ROOT", root.c_str(), 1);
    // Without malloc's per-thread cache a freed block leaves the live-heap
    // count at once, so the tests that compare it see only what is held.
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 0);
    ::setenv("BRENIK_SOURCE_DIR", BRENIK_SOURCE_DIR, 1);
    ::unsetenv("BRENIK_VIRTUAL_CLOCK");
    ::unsetenv("BK_FCAPI_DEBUG");

    const pid_t child = ::fork();
    if (child < 0) return fail("fork");
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "ctest-launcher: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail("waitpid");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!registry.empty()) ::unlink(registry.c_str());
    return exit_status(status);
}
