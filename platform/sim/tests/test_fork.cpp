// A process that forks while another of its threads is inside the simulated
// driver gets a child that can still call the driver, as with a driver in the
// kernel.
#include "sim_test_util.h"

#include "brenik/testing/child.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace simtest;

namespace {

class Fork : public SimTest {};

// Waits up to `limit` for the child; kills it and answers -1 when it hangs
// (a child that inherited a held lock never ends; a slow one does).
int exit_code_within(pid_t pid, std::chrono::seconds limit) {
    const bool ended = brenik::testing::process_ends_within(pid, limit);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_F(Fork, AChildForkedDuringAnotherThreadsCallCanCallTheDriver) {
    const std::uint64_t host_no = bksim::ports().front().host_no;
    // Every lazily built table is built before the other thread starts: a
    // fork in the middle of its first use would catch that, not the driver.
    ASSERT_EQ(call(19, host_no).transport, 0);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop) call(19, host_no);
    });
    int hung = 0;
    for (int i = 0; i < 100 && hung == 0; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) _exit(call(19, host_no).transport == 0 ? 0 : 1);
        const int code = exit_code_within(pid, std::chrono::seconds(30));
        if (code == -1)
            ++hung;
        else
            EXPECT_EQ(code, 0);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(hung, 0);
}

}  // namespace
