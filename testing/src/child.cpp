#include "brenik/testing/child.h"
#include "brenik/testing/sanitizers.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace brenik::testing {
namespace {

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Temporary files rather than pipes, so a chatty child never blocks.
int temp_capture() {
    std::string name = brenik::paths::resolve("/tmp/brenik-child-XXXXXX");
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

#ifdef BRENIK_TESTING_ASAN
// True when every thread of this process but the calling one is blocked.
bool other_threads_blocked() {
    const std::string self = std::to_string(::gettid());
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return true;
    bool blocked = true;
    while (const dirent* task = ::readdir(tasks)) {
        const std::string tid = task->d_name;
        if (tid == "." || tid == ".." || tid == self) continue;
        const auto state = brenik::files::proc_state("/proc/self/task/" + tid + "/stat");
        if (state && *state != 'S') blocked = false;
    }
    ::closedir(tasks);
    return blocked;
}
#endif

// This compiler's AddressSanitizer does not hold its allocator across a
// fork: a child forked while another thread is inside it (a thread that is
// just starting asks it for memory) waits for good on its lock. So the fork
// waits, a bounded while, until the other threads are blocked.
void let_other_threads_settle() {
#ifdef BRENIK_TESTING_ASAN
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!other_threads_blocked() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
#endif
}

// One byte from `fd`: 1 when read, 0 at end of file, -1 on an error.
ssize_t read_byte(int fd) {
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

bool process_ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    return ready == 1;
}

Child::Child(const std::function<int()>& body) {
    let_other_threads_settle();
    std::fflush(nullptr);
    out_fd_ = temp_capture();
    err_fd_ = temp_capture();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out_fd_, STDOUT_FILENO);
        ::dup2(err_fd_, STDERR_FILENO);
        int code = 125;
        try {
            code = body();
        } catch (...) {
            code = 126;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

ChildResult Child::wait() {
    ChildResult result;
    if (pid_ <= 0) return result;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    // What the child left listed on a shared virtual clock ends with it.
    brenik::timeseam::forget_process(pid_);
    pid_ = -1;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    ::lseek(out_fd_, 0, SEEK_SET);
    ::lseek(err_fd_, 0, SEEK_SET);
    result.stdout_text = drain(out_fd_);
    result.stderr_text = drain(err_fd_);
    out_fd_ = err_fd_ = -1;
    return result;
}

// Close-on-exec, so that a program a child runs while setting up holds
// neither pipe open.
StartGate::StartGate() {
    int go[2];
    int ready[2];
    if (::pipe2(go, O_CLOEXEC) == 0) {
        go_read_.reset(go[0]);
        go_write_.reset(go[1]);
    }
    if (::pipe2(ready, O_CLOEXEC) == 0) {
        ready_read_.reset(ready[0]);
        ready_write_.reset(ready[1]);
    }
}

bool StartGate::made() const {
    return go_read_.valid() && go_write_.valid() && ready_read_.valid() && ready_write_.valid();
}

// The gate opens when every holder of its write end has closed it, so the
// child drops its copy first. It drops its ready end once it has reported,
// so that a parent waiting for a child that died sees the end of the pipe
// rather than waiting for good.
bool StartGate::child_ready_then_wait() {
    go_write_.reset();
    ready_read_.reset();
    const std::uint8_t one = 1;
    const bool reported = brenik::files::write_all(ready_write_.get(), {&one, 1});
    ready_write_.reset();
    const bool opened = read_byte(go_read_.get()) == 0;
    go_read_.reset();
    return reported && opened;
}

bool StartGate::open_when_ready(int children) {
    go_read_.reset();
    ready_write_.reset();
    int ready = 0;
    while (ready < children && read_byte(ready_read_.get()) == 1) ++ready;
    go_write_.reset();
    ready_read_.reset();
    return ready == children;
}

ChildResult run_in_child(const std::function<int()>& body) { return Child(body).wait(); }

ChildResult run_in_child_within(const std::function<int()>& body, std::chrono::milliseconds limit) {
    Child child(body);
    const bool ended = process_ends_within(child.pid(), limit);
    if (!ended) ::kill(child.pid(), SIGKILL);
    ChildResult result = child.wait();
    result.hung = !ended;
    return result;
}

ChildResult run_program(std::vector<std::string> args, const Environment& env,
                        const std::function<std::string()>& prepare) {
    return run_in_child([&] {
        if (prepare) {
            if (const std::string why = prepare(); !why.empty()) {
                std::fprintf(stderr, "prepare: %s\n", why.c_str());
                return 126;
            }
        }
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    });
}

}  // namespace brenik::testing
