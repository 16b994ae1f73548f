// Runs test code in a child process: for process-wide state (the debug mask,
// the loaded port list) and for several processes sharing one host.
#pragma once

#include "brenik/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brenik::testing {

struct ChildResult {
    int exit_code = -1;       // the body's return value; 128 + signal when killed
    std::string stderr_text;  // what the child wrote to standard error
    std::string stdout_text;  // what the child wrote to standard output
    bool hung = false;        // killed for still running at its deadline
};

// Forks, runs `body` in the child with standard output and error captured,
// and waits. Call it before this process starts threads of its own.
ChildResult run_in_child(const std::function<int()>& body);

// Blocks until process `pid` (a child of this one) ends, without reaping it;
// false when `limit` of real time passed first.
bool process_ends_within(pid_t pid, std::chrono::milliseconds limit);

// run_in_child for a body that might never end: a child still running after
// `limit` of real time is killed (SIGKILL) and its result marked `hung`, so
// that a hang fails the test instead of blocking it.
ChildResult run_in_child_within(const std::function<int()>& body, std::chrono::milliseconds limit);

// Extra environment of a program run, name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs a program (args[0] its path) with its argument vector in a child,
// with `env` added to the environment; `prepare`, when given, runs in the
// child first and returns why it could not (the child then ends with 126).
ChildResult run_program(std::vector<std::string> args, const Environment& env = {},
                        const std::function<std::string()>& prepare = {});

// A child that runs alongside the test until wait() (or the destructor).
class Child {
public:
    explicit Child(const std::function<int()>& body);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    ChildResult wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// Lets several children start their work at one moment: each child, once
// set up, reports ready and waits; the parent, once every child is ready,
// opens the gate and all go at once. Make it before the children, so that
// each holds both pipes.
class StartGate {
public:
    StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    // False when the pipes could not be made.
    bool made() const;
    // In a child: reports ready, then blocks until the parent opens the
    // gate; false when either step failed.
    bool child_ready_then_wait();
    // In the parent: waits for one ready report from each of `children`,
    // then opens the gate (also when a report never came, so that the ready
    // ones are not left waiting); false when fewer reported.
    bool open_when_ready(int children);

private:
    brenik::files::Fd go_read_;
    brenik::files::Fd go_write_;
    brenik::files::Fd ready_read_;
    brenik::files::Fd ready_write_;
};

}  // namespace brenik::testing

// True inside the test launcher's private mount namespace, the only place a
// test may bind-mount over system files: run directly, its mounts would
// reach the machine.
namespace brenik::testing {
inline bool in_test_namespace() { return std::getenv("BRENIK_TEST_NAMESPACE") != nullptr; }
}  // namespace brenik::testing

// A check inside a child body: reports the line on standard error (the
// parent prints what the child wrote) and ends the child with 1.
#define CHILD_CHECK(cond)                                                                 \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "child check failed at line %d: %s\n", __LINE__, #cond); \
            return 1;                                                                     \
        }                                                                                 \
    } while (0)
