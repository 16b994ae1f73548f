#include "brenik/testing/child.h"

#include "brenik/paths.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

Child::Child(const std::function<int()>& body) {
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
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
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

ChildResult run_in_child(const std::function<int()>& body) { return Child(body).wait(); }

}  // namespace brenik::testing
