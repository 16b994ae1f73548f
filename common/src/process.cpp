/*
 * Starts a child with posix_spawnp and turns its end into one number. Both entry points prepare
 * file actions for the child's output, pass them to spawn and finish in wait_for, which also reaps
 * the child. run_captured reads the pipe to its end in between.
 */
#include "brenik/process.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brenik::process {
namespace {

// Starts the command with `actions`; the child's id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions) {
    if (argv.empty() || argv.front().empty()) return -1;
    // Only a name with a slash is checked here; a bare name is left to the PATH search.
    if (argv.front().find('/') != std::string::npos && ::access(argv.front().c_str(), X_OK) != 0) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings of `argv`, which must stay unchanged until the spawn
    // returns.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args.front(), &actions, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) {
        // posix_spawnp reports a failed exec as exit status 127.
        return WEXITSTATUS(status);
    }
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int run(const std::vector<std::string>& argv, bool discard_output) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (discard_output) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const pid_t pid = spawn(argv, actions);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid < 0 ? -1 : wait_for(pid);
}

int run_captured(const std::vector<std::string>& argv, std::string& output, std::size_t limit) {
    output.clear();
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the command; the duplicate made on its standard
    // output does not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return -1;
    }
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const pid_t pid = spawn(argv, actions);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // The parent's write end had to be closed first, or the reads below would never meet the end
    // of the pipe.
    if (pid >= 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // With a limit of 5000, a first chunk of 4096 leaves room for 904; after that the room
            // is 0 and chunks are dropped.
            const std::size_t room = limit > output.size() ? limit - output.size() : 0;
            output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
        }
    }
    ::close(pipe_fds[0]);
    // Waiting before the pipe is drained could hang, with the command blocked on a full pipe.
    return pid < 0 ? -1 : wait_for(pid);
}

}  // namespace brenik::process
