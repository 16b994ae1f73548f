// Console loops on a worker thread: the creator waits for its worker's end
// whenever it comes, joins it, keeps the shared condition usable for its
// other waiters and reports a failed start; the abort key is polled after
// each pass with a pseudo-terminal as standard input.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "console_test_support.h"
#include "diagnostics_threads.h"
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/osd.h"
#include "morix/ossimpl.h"
#include "morix/tuvoprefs.h"

namespace {

using brenik::testing::ChildResult;
using brenik::testing::Pty;
using brenik::testing::run_in_child;
using morix::diag::AbortKeyPoll;
using morix::diag::CreatorReturn;
using morix::diag::CreatorRow;
using morix::diag::KeyKind;
using morix::diag::KeyPress;
using morix::diag::run_creator;
using namespace consoletest;

constexpr auto kHangLimit = std::chrono::seconds(60);

// Runs `body` in a child process that must end within the limit: a creator
// that never returns fails the test instead of hanging it.
ChildResult run_bounded(const std::function<int()>& body) {
    ChildResult result = brenik::testing::run_in_child_within(body, kHangLimit);
    if (result.hung) result.stderr_text += "\nthe child hung";
    return result;
}

// The thread count once the sanitizer runtimes have their own threads:
// ThreadSanitizer starts a helper thread with the first thread a process
// creates, which a count taken before would never see again. The joined
// thread itself must have left the task list before the count.
std::size_t settled_thread_count() {
    std::atomic<pid_t> tid{0};
    std::thread([&] { tid.store(static_cast<pid_t>(::gettid())); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid.load());
    CHILD_CHECK(brenik::testing::spin_until([&] { return ::access(task.c_str(), F_OK) != 0; }));
    return thread_count();
}

// True while thread `tid` of this process is blocked in a futex wait (a
// condition wait).
bool in_futex_wait(pid_t tid) {
    const auto call = brenik::files::read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (!call) return false;
    std::istringstream fields(*call);
    long number = -1;
    fields >> number;
    return number == SYS_futex;
}

// What a test worker saw and does.
struct WorkerPlan {
    std::atomic<int> calls{0};
    int32_t state_at_start = -1;
    int32_t set_result = 0;  // written to g_iDiagResult
    int32_t set_state = 1;   // written to g_DiagState
    int32_t* global = nullptr;
    int32_t set_global = 0;
    pid_t wait_for_creator = 0;  // ends only once this thread waits
};

void* test_worker(void* argument) {
    auto& plan = *static_cast<WorkerPlan*>(argument);
    plan.calls.fetch_add(1);
    plan.state_at_start = g_DiagState.load();
    if (plan.wait_for_creator != 0) brenik::testing::spin_until([&] { return in_futex_wait(plan.wait_for_creator); });
    g_iDiagResult = plan.set_result;
    g_DiagState.store(plan.set_state);
    if (plan.global != nullptr) *plan.global = plan.set_global;
    return nullptr;
}

int32_t g_monitorResult = 0;  // a monitor's result global

CreatorRow diagnostics_row(CreatorReturn returns) {
    return CreatorRow{"CreateTestThread", test_worker, returns, nullptr, true, false};
}

CreatorRow monitor_row() {
    return CreatorRow{"CreateMonitorThread", test_worker, CreatorReturn::global, &g_monitorResult, false, false};
}

// Target beacon style: no terminal steps, start lines to the debug print.
CreatorRow beacon_row() {
    return CreatorRow{"CreateBeaconThread", test_worker, CreatorReturn::zero, nullptr, false, false, true, true};
}

enum class Ending { at_once, before_the_wait, while_waiting };

struct EndingCase {
    const char* name;
    Ending ending;
};

class CreatorEnding : public ::testing::TestWithParam<EndingCase> {};

// The worker's end releases its creator whenever it comes; each run leaves
// no thread behind.
TEST_P(CreatorEnding, ReleasesItsCreatorEveryRun) {
    const Ending ending = GetParam().ending;
    const auto result = run_bounded([ending] {
        const std::size_t baseline = settled_thread_count();
        if (ending == Ending::before_the_wait) {
            // The thread has ended, end rule included, before the creator waits.
            morix::diag::set_thread_starter([baseline](pthread_t* handle, morix::diag::Worker entry, void* argument) {
                const int error = pthread_create(handle, nullptr, entry, argument);
                if (error == 0) threads_back_to(baseline);
                return error;
            });
        }
        const CreatorRow row = diagnostics_row(CreatorReturn::diag_result);
        for (int run = 0; run < 1000; ++run) {
            WorkerPlan plan;
            plan.set_result = run % 97;
            if (ending == Ending::while_waiting) plan.wait_for_creator = static_cast<pid_t>(::gettid());
            g_DiagState.store(2);
            const int answer = run_creator(row, &plan);
            CHILD_CHECK(plan.calls.load() == 1);
            CHILD_CHECK(plan.state_at_start == 0);  // the diagnostics creators start from 0
            CHILD_CHECK(answer == run % 97);
            CHILD_CHECK(threads_back_to(baseline));
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Endings, CreatorEnding,
                         ::testing::Values(EndingCase{"AtOnce", Ending::at_once},
                                           EndingCase{"BeforeTheWait", Ending::before_the_wait},
                                           EndingCase{"WhileWaiting", Ending::while_waiting}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row answers its own value, read after the worker has ended.
TEST(Creator, AnswersTheRowsValue) {
    const auto result = run_bounded([] {
        struct Case {
            CreatorRow row;
            int answer;
            int32_t state_at_start;
        };
        const Case cases[] = {
            {diagnostics_row(CreatorReturn::diag_result), 42, 0},
            {diagnostics_row(CreatorReturn::diag_state), 3, 0},
            {monitor_row(), 54, 2},  // a monitor leaves g_DiagState alone
            {beacon_row(), 0, 2},
        };
        for (const Case& c : cases) {
            WorkerPlan plan;
            plan.set_result = 42;
            plan.set_state = 3;
            plan.global = &g_monitorResult;
            plan.set_global = 54;
            g_DiagState.store(2);
            CHILD_CHECK(run_creator(c.row, &plan) == c.answer);
            CHILD_CHECK(plan.state_at_start == c.state_at_start);
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// A worker that cannot be started is not waited for, and its creator says
// so: out of memory in the row's result global, -1 without one.
TEST(Creator, FailedStartIsNotASuccess) {
    const auto result = run_bounded([] {
        enable_tool_log();
        const std::size_t baseline = settled_thread_count();
        struct Failure {
            int error;
            const char* line;
        };
        const Failure failures[] = {
            {EAGAIN, "pthread_create failed (11) (insufficient resources)"},
            {EINVAL, "pthread_create failed (22) (invalid arguments)"},
            {EPERM, "pthread_create failed (1) (unknown error)"},
        };
        for (const Failure& failure : failures) {
            morix::diag::set_thread_starter([&](pthread_t*, morix::diag::Worker, void*) { return failure.error; });
            WorkerPlan plan;
            // A diagnostics creator: g_iDiagResult 115, the test ended.
            for (const CreatorReturn returns : {CreatorReturn::diag_result, CreatorReturn::diag_state}) {
                g_iDiagResult = 0;
                g_DiagState.store(2);
                CHILD_CHECK(run_creator(diagnostics_row(returns), &plan) == 115);
                CHILD_CHECK(g_iDiagResult == 115);
                CHILD_CHECK(g_DiagState.load() == 1);
            }
            CHILD_CHECK(logged(std::string("CreateTestThread: ") + failure.line));
            // A monitor: its own global, the diagnostics globals untouched.
            g_iDiagResult = 0;
            g_DiagState.store(2);
            g_monitorResult = 0;
            CHILD_CHECK(run_creator(monitor_row(), &plan) == 115);
            CHILD_CHECK(g_monitorResult == 115);
            CHILD_CHECK(g_iDiagResult == 0 && g_DiagState.load() == 2);
            // No result global: -1.
            CHILD_CHECK(run_creator(beacon_row(), &plan) == -1);
            CreatorRow restore_row = monitor_row();
            restore_row.returns = CreatorReturn::terminal_restore;
            CHILD_CHECK(run_creator(restore_row, &plan) == -1);
            CHILD_CHECK(plan.calls.load() == 0);
            CHILD_CHECK(thread_count() == baseline);
        }
        // The beacon's start lines go to the debug print, not the log.
        CHILD_CHECK(!logged("CreateBeaconThread"));
        morix::diag::set_thread_starter({});
        WorkerPlan plan;
        CHILD_CHECK(run_creator(diagnostics_row(CreatorReturn::diag_result), &plan) == 0);
        CHILD_CHECK(logged("CreateTestThread: pthread_create OK."));
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// The condition and mutex are the process's own: a thread that waits on
// them for its own flag (as the event thread's creator does) throughout the
// runs is still woken by its own broadcast afterwards.
TEST(Creator, SharedConditionKeepsServingAnotherWaiter) {
    const auto result = run_bounded([] {
        bool other_ended = false;  // under g_mainWaitConditionMutex
        std::atomic<int> wakeups{0};
        std::atomic<pid_t> waiter_tid{0};
        std::thread waiter([&] {
            waiter_tid.store(static_cast<pid_t>(::gettid()));
            pthread_mutex_lock(&g_mainWaitConditionMutex);
            while (!other_ended) {
                pthread_cond_wait(&g_mainWaitCondition, &g_mainWaitConditionMutex);
                wakeups.fetch_add(1);
            }
            pthread_mutex_unlock(&g_mainWaitConditionMutex);
        });
        CHILD_CHECK(brenik::testing::spin_until([&] { return waiter_tid.load() != 0 && in_futex_wait(waiter_tid); }));
        const std::size_t baseline = settled_thread_count();
        for (int run = 0; run < 200; ++run) {
            WorkerPlan plan;
            plan.set_result = 7;
            CHILD_CHECK(run_creator(diagnostics_row(CreatorReturn::diag_result), &plan) == 7);
            CHILD_CHECK(threads_back_to(baseline));
        }
        CHILD_CHECK(wakeups.load() > 0);  // it shared the condition
        pthread_mutex_lock(&g_mainWaitConditionMutex);
        other_ended = true;
        pthread_cond_broadcast(&g_mainWaitCondition);
        pthread_mutex_unlock(&g_mainWaitConditionMutex);
        waiter.join();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

void* cbreak_worker(void*) {
    kbhit();  // as a console loop's first poll does
    return nullptr;
}

// The terminal is saved before the worker and restored after it; without a
// terminal both failures are logged and the shell command puts it back.
TEST(Creator, TerminalSavedAndRestored) {
    const auto with_terminal = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        CommandLog runner;
        const termios original = pty.attributes();
        CreatorRow row{"CreateTerminalThread", cbreak_worker, CreatorReturn::terminal_restore};
        CHILD_CHECK(run_creator(row, nullptr) == 0);
        CHILD_CHECK(pty.attributes().c_lflag == original.c_lflag);
        CHILD_CHECK(runner.commands.empty());
        return 0;
    });
    EXPECT_EQ(with_terminal.exit_code, 0) << with_terminal.stderr_text;

    const auto without_terminal = run_in_child([] {
        no_keyboard();
        enable_tool_log();
        CommandLog runner;
        CreatorRow row{"CreateTerminalThread", cbreak_worker, CreatorReturn::terminal_restore};
        CHILD_CHECK(run_creator(row, nullptr) == -1);
        CHILD_CHECK(logged("CreateTerminalThread: get_terminfo() returns -1"));
        CHILD_CHECK(logged("CreateTerminalThread: Unable to get terminal attribute!"));
        CHILD_CHECK(logged("CreateTerminalThread: Unable to restore terminal attribute!"));
        CHILD_CHECK(runner.commands == std::vector<Argv>{kStty});
        // Unprefixed lines for a creator that does not name itself.
        row.name = "CreatePlainThread";
        row.prefixed = false;
        run_creator(row, nullptr);
        CHILD_CHECK(logged("CreatePlainThread: get_terminfo() returns -1"));
        CHILD_CHECK(!logged("CreatePlainThread: Unable"));
        // Without the terminal steps nothing of it is touched.
        runner.commands.clear();
        WorkerPlan plan;
        CHILD_CHECK(run_creator(beacon_row(), &plan) == 0);
        CHILD_CHECK(!logged("CreateBeaconThread: get_terminfo()"));
        CHILD_CHECK(runner.commands.empty());
        return 0;
    });
    EXPECT_EQ(without_terminal.exit_code, 0) << without_terminal.stderr_text;
}

// The configuration file of the tool, in a folder of its own.
void use_configuration(const char* abort_key) {
    const std::string dir = brenik::paths::resolve("/tmp/abortkey_" + std::to_string(::getpid()));
    brenik::paths::make_dirs(dir, false);
    TUVOSetInstallationDir((dir + "/").c_str());
    TUVOSetReferenceFile();
    if (abort_key == nullptr) return;
    std::ofstream(dir + "/dornix.properties") << "node.app.diag.ascii.abortkey=" << abort_key << "\n";
}

struct PollCase {
    const char* name;
    const char* abort_key;  // the configured value; null: no file
    bool line_feed;         // the loop compares with the line feed
    int key;                // the key it polls for
    // Keys typed before the poll of pass n (n > 1: the first poll makes the
    // terminal non-canonical, so that a key reaches the input alone).
    std::vector<std::pair<int, std::string>> typed;
    int ends_after;  // the pass the loop ends after; 0: never (runs 10)
};

class AbortKeyPolling : public ::testing::TestWithParam<PollCase> {};

// A loop polls after each pass: the abort key ends it after that pass, any
// other key is dropped and the loop goes on.
TEST_P(AbortKeyPolling, EndsTheLoopOnTheAbortKeyOnly) {
    const PollCase c = GetParam();
    const auto result = run_in_child([&c] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        use_configuration(c.abort_key);
        const AbortKeyPoll poll = c.line_feed ? AbortKeyPoll::line_feed() : AbortKeyPoll("TestLoop");
        CHILD_CHECK(poll.key() == c.key);
        if (!c.line_feed) CHILD_CHECK(logged("TestLoop: Ascii Abort Key=" + std::to_string(c.key)));
        int passes = 0;
        for (int pass = 1; pass <= 10; ++pass) {
            passes = pass;
            for (const auto& [after, keys] : c.typed)
                if (after == pass) CHILD_CHECK(type_keys(pty, keys));
            if (poll.pressed()) break;
        }
        CHILD_CHECK(passes == (c.ends_after == 0 ? 10 : c.ends_after));
        CHILD_CHECK(kbhit() == 0);  // each key was read
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AbortKeyPolling,
    ::testing::Values(PollCase{"NoKeyRunsOn", "q", false, 'q', {}, 0},
                      PollCase{"ConfiguredKey", "q", false, 'q', {{2, "x"}, {4, "q"}}, 4},
                      PollCase{"OtherKeysIgnored", "q", false, 'q', {{2, "x"}, {3, "\n"}, {5, "Q"}}, 0},
                      PollCase{"NoFileGivesLineFeed", nullptr, false, 10, {{2, "q"}, {3, "\n"}}, 3},
                      PollCase{"CRGivesLineFeed", "CR", false, 10, {{6, "\n"}}, 6},
                      PollCase{"LineFeedLoopIgnoresTheConfiguredKey", "q", true, 10, {{2, "q"}, {3, "\n"}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A poll tells no key from the abort key and from another key, which it
// names; given a name it logs the key it read, without one nothing.
TEST(AbortKeyPolling, PollAnswersWhichKeyWasWaiting) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        use_configuration("q");
        const AbortKeyPoll keys("TestLoop");
        // The first poll makes the terminal non-canonical, so that a key
        // reaches the input alone.
        CHILD_CHECK(keys.poll("Keys").kind == KeyKind::none);
        CHILD_CHECK(type_keys(pty, "x"));
        const KeyPress other = keys.poll("Keys");
        CHILD_CHECK(other.kind == KeyKind::other && other.key == 'x');
        CHILD_CHECK(logged("Keys: Key press=0x78 (120)"));
        CHILD_CHECK(type_keys(pty, "q"));
        const KeyPress abort = keys.poll();
        CHILD_CHECK(abort.kind == KeyKind::abort && abort.key == 'q');
        CHILD_CHECK(!logged("Key press=0x71"));
        CHILD_CHECK(kbhit() == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(AbortKeyPolling, TerminalPutBackThroughTheRunner) {
    CommandLog runner;
    EXPECT_EQ(morix::diag::restore_console_mode(), 0);
    EXPECT_EQ(runner.commands, std::vector<Argv>{kStty});
}

}  // namespace
