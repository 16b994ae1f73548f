// The tool core's start and stop, each in a child process: command mode
// builds the tool device list of the built-in host, menu mode starts its
// status thread, and a termination signal after either stops a running
// loopback test, releases the core once, restores the terminal and ends the
// process by the signal.
#include "cli_test.h"

#include "toolstart_internal.h"

#include "morix/aen.h"
#include "morix/api_services.h"
#include "morix/commandline.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/toolstart.h"
#include "seams.h"

#include "bksim/control.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
// Bounds each child run that takes it. A child that ends in raise_and_wait() pauses for ever if
// the stop fails to end the process, so without a limit a broken stop would hang the whole test
// run.
constexpr auto kLimit = 60s;

// The stop's release, standing in for its first step: when a test asks, it
// tells the test it has begun and then waits for ever, so that a second
// signal comes while the stop runs.
std::atomic<int> g_release_began_fd{-1};

}  // namespace

// The names follow the GNU linker's --wrap option: calls to OSSStopCorePollingLoop land in the
// __wrap_ function, and the __real_ name reaches the function it replaces. Both need C linkage,
// since the linker matches the plain symbol name and a mangled one would not be found.
extern "C" int __real_OSSStopCorePollingLoop(void);
extern "C" int __wrap_OSSStopCorePollingLoop(void) {
    // The descriptor stays -1 unless a test stores one, so the other tests go straight to the real
    // function and their stop runs to its end.
    if (const int fd = g_release_began_fd.load(); fd >= 0) {
        (void)!::write(fd, "r", 1);
        // pause() returns after a handler has run, so a single call would let the first stop go on
        // once the second signal had been handled. The loop keeps it stuck there.
        for (;;) ::pause();
    }
    return __real_OSSStopCorePollingLoop();
}

namespace {

// The start of command mode in this process, as a run starts it.
void start_command_mode() {
    // The tool is set up before CmdInit runs, and debug lines are switched on before it too,
    // because the stop tests search the log for lines that start with "Debug:".
    clitest::set_up_tool();
    clitest::log_debug_lines();
    // Built as main() receives it: writable text, and a null pointer after the last argument. With
    // argc 1 there is only the program name and no option.
    char program[] = "trelwin";
    char* argv[] = {program, nullptr};
    morix::cli::CmdInit(1, argv);
}

// Sends `sig` to this process, as a terminal or another process does (a
// signal raised for the calling thread would stay blocked there), and waits
// until the stop ends the process.
[[noreturn]] void raise_and_wait(int sig) {
    ::kill(::getpid(), sig);
    // kill() may return before the signal has been dealt with, and pause() returns when a handler
    // does. Looping covers both and keeps the [[noreturn]] promise.
    for (;;) ::pause();
}

// Each test reads the log its own children wrote.
class ToolStartStop : public ::testing::Test {
protected:
    // messagesfile is read only after InitializeLogMessageFile() has run. Removing the log then
    // means that a later search cannot match lines of an earlier run; the result of the remove is
    // ignored, so a log that does not exist yet is no error.
    void SetUp() override {
        clitest::use_registry_fixture();
        InitializeLogMessageFile();
        std::remove(brenik::paths::resolve(messagesfile).c_str());
    }
};
using ToolStart = ToolStartStop;
using ToolStop = ToolStartStop;

// Counts overlapping matches as well, because each search resumes one character after the last
// match began: "aa" in "aaa" is found at 0 and at 1, which gives 2.
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(ToolStart, CommandModeBuildsTheToolDeviceListOfTheHost) {
    // The start changes globals of the process, so it runs in a child and the test process keeps
    // its own state. A failed check inside has to come back through the exit code and the error
    // text.
    const auto result = brenik::testing::run_in_child_within(
        [] {
            start_command_mode();
            CHILD_CHECK(morix::cli::g_Initialized == 1);
            // Port names are kept as raw 8-byte strings. The iterator pair copies all 8 bytes,
            // where a constructor from a C string would stop at the first zero byte.
            std::set<std::string> host;
            for (const bksim::PortInfo& port : bksim::ports()) host.emplace(port.wwpn, port.wwpn + 8);
            int devices = 0;
            for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next, ++devices)
                CHILD_CHECK(host.contains(std::string(d->DevicePortProperty.WWN, d->DevicePortProperty.WWN + 8)));
            // An empty device list would pass the loop above without one comparison, so the count
            // has to be checked as well.
            CHILD_CHECK(devices > 0);
            CHILD_CHECK(g_bIsIA64Host == 0);
            return 0;
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(clitest::tool_log().find("CmdInit completed."), std::string::npos);
}

TEST_F(ToolStart, AnotherUserIsRefused) {
    const auto result = brenik::testing::run_in_child_within(
        [] {
            // Set inside the child and before the start, so the refusal is in place when CmdInit
            // runs and the test process keeps its own root check.
            morix::seams::set_root_check([] { return false; });
            start_command_mode();
            // Reached only if the start comes back instead of ending the process; the 0 then fails
            // the expected exit code of 1.
            return 0;
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.stderr_text, "Error: You must be root to use this program.\n");
}

TEST_F(ToolStart, MenuModeStatusThreadReturnsAtOnceWithoutEventPolling) {
    const auto result = brenik::testing::run_in_child_within(
        [] {
            clitest::set_up_tool();
            char program[] = "trelwin";
            char* argv[] = {program, nullptr};
            CHILD_CHECK(morix::cli::initialize(1, argv) == &g_bIsIA64Host);
            CHILD_CHECK(morix::cli::g_Initialized == 1);
            CHILD_CHECK(GetMyDeviceList()->Count > 0);
            // Starts as a non-null value, the variable's own address, so that the null found after
            // the join can only have come from the thread.
            void* returned = &returned;
            // The join waits for the thread to end. A status thread that went on polling would
            // keep the child here until the limit.
            CHILD_CHECK(pthread_join(g_coreLoopThreadHandle, &returned) == 0);
            CHILD_CHECK(returned == nullptr);
            return 0;
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// ---- the stop ----------------------------------------------------------------

TEST_F(ToolStop, InterruptedLoopbackStopsReleasesOnceAndEndsBySignal) {
    const auto result = brenik::testing::run_in_child_within(
        []() -> int {
            start_command_mode();
            // No test is really started: these two globals alone make the stop see a loopback test
            // in state 2. The log lines below then follow the state from 2 to 1, the request to
            // stop, and on to 3.
            bLoopBackTest = 1;
            g_DiagState = 2;
            raise_and_wait(SIGINT);
        },
        kLimit);
    // A death by signal is expected as 128 plus the signal number, as shells report it: SIGINT is
    // 2, so 130.
    EXPECT_EQ(result.exit_code, 128 + SIGINT) << result.stderr_text;
    const std::string log = clitest::tool_log();
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. For example, g_ResourcesDeallocated = 0 has to come before "Shutting Down...", and
    // that before g_ResourcesDeallocated = 1.
    std::size_t at = 0;
    for (const char* line : {"Info: Signal (2) caught...", "Debug: g_signalHandlerInProgress=0",
                             "Debug: Setting SignalHandlerInProcess to (1).",
                             "Debug: Diagnostics test is running with status 2",
                             "Debug: Diagnostics test status is set to 1", "Debug: Loop: g_DiagState=1",
                             "Debug: g_DiagState set to 3", "Debug: Calling cleanup routine",
                             "Debug: cleanup: g_ResourcesDeallocated = 0", "Debug: Shutting Down...",
                             "Debug: cleanup: g_ResourcesDeallocated = 1", "Debug: termination_handler: exit -1."}) {
        SCOPED_TRACE(line);
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << log.substr(at);
        at = found;
    }
    // The ordered search would not notice a second release further down the log, so the release
    // line is counted too.
    EXPECT_EQ(count_of(log, "Shutting Down..."), 1);
}

TEST_F(ToolStop, ATestThatIsNotRunningIsOnlyMarkedFinished) {
    const auto result = brenik::testing::run_in_child_within(
        []() -> int {
            start_command_mode();
            bReadWriteBufferTest = 1;
            // State 0 takes the other path: the log must show the loop seeing 0 and the final 3,
            // but no line that sets the status in between.
            g_DiagState = 0;
            raise_and_wait(SIGHUP);
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 128 + SIGHUP);
    const std::string log = clitest::tool_log();
    EXPECT_NE(log.find("Loop: g_DiagState=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Diagnostics test status is set to"), std::string::npos) << log;
    EXPECT_NE(log.find("g_DiagState set to 3"), std::string::npos) << log;
}

TEST_F(ToolStop, ASignalIgnoredBeforeTheStartStaysIgnored) {
    const auto result = brenik::testing::run_in_child_within(
        [] {
            // Must come before the start, since the test is about a disposition that the tool
            // finds when it installs its own handling.
            std::signal(SIGTERM, SIG_IGN);
            start_command_mode();
            // sigaction() with a null new action only reads the current one, so the check itself
            // changes nothing.
            struct sigaction current {};
            CHILD_CHECK(sigaction(SIGTERM, nullptr, &current) == 0);
            CHILD_CHECK(current.sa_handler == SIG_IGN);
            ::kill(::getpid(), SIGTERM);
            // A signal that was blocked and held back would show up as pending here. Its absence,
            // with the child still running, shows that SIGTERM was dropped.
            sigset_t pending{};
            CHILD_CHECK(sigpending(&pending) == 0);
            CHILD_CHECK(sigismember(&pending, SIGTERM) == 0);
            return 0;
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(clitest::tool_log().find("Signal (15) caught"), std::string::npos);
}

TEST_F(ToolStop, AfterHelpAParseErrorOrTheVersionNothingIsReleased) {
    // The flag is a pointer to one of the tool's globals. It is written through in the child, so
    // the value does not reach the test process or the next case.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int32_t* flag;
    };
    for (const Case& c : {Case{"help", {"-h"}, &bHelp}, Case{"parse error", {"-o"}, &bParseErr},
                          Case{"version", {}, &bGetAppVersion}}) {
        SCOPED_TRACE(c.name);
        const auto result = brenik::testing::run_in_child_within(
            [&]() -> int {
                clitest::set_up_tool();
                clitest::Args run(c.args);
                const clitest::Console console;
                // The flag is set by hand after this run, so each case holds whatever the parse
                // left in it. The version case passes no arguments at all and rests on the flag
                // alone.
                RunFCCommandLine(run.argc(), run.argv());
                *c.flag = 1;
                start_command_mode();
                raise_and_wait(SIGTERM);
            },
            kLimit);
        EXPECT_EQ(result.exit_code, 128 + SIGTERM);
        const std::string log = clitest::tool_log();
        // The cleanup routine is still called, but neither its g_ResourcesDeallocated line nor the
        // shutdown line may follow: with one of these flags set it leaves before the release.
        EXPECT_NE(log.find("Calling cleanup routine"), std::string::npos) << log;
        EXPECT_EQ(log.find("cleanup: g_ResourcesDeallocated"), std::string::npos) << log;
        EXPECT_EQ(log.find("Shutting Down..."), std::string::npos) << log;
        // The fixture runs SetUp() once per test, not once per case. Without this call the next
        // case would also search the lines its predecessor logged.
        SetUp();
    }
}

TEST_F(ToolStop, ASecondSignalWhileTheStopRunsEndsTheProcess) {
    int began[2];
    ASSERT_EQ(::pipe(began), 0);
    // Uses Child directly because the parent has to act while the child is still running: it waits
    // for the byte, then sends the second signal.
    brenik::testing::Child child([&]() -> int {
        ::close(began[0]);
        start_command_mode();
        // Stored after the start, so the wrapper can block only in the stop that the signal below
        // sets off.
        g_release_began_fd = began[1];
        raise_and_wait(SIGINT);
    });
    ::close(began[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child dies early the read meets end of
    // file and returns 0. With that end still open it would wait for ever.
    ASSERT_EQ(::read(began[0], &byte, 1), 1) << "the stop never began its release";
    ::close(began[0]);
    // A different signal from the first one, so the exit code tells which of the two ended the
    // process: 143 for SIGTERM, where SIGINT would give 130.
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const auto result = child.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGTERM) << result.stderr_text;
    const std::string log = clitest::tool_log();
    EXPECT_NE(log.find("Signal (15) caught..."), std::string::npos) << log;
    EXPECT_NE(log.find("Already raised signal (15)..."), std::string::npos) << log;
    // The first stop logs this line before it blocks in the wrapper. The second signal must not
    // begin another release, and because the first never finishes, the line with
    // g_ResourcesDeallocated = 1 must be missing.
    EXPECT_EQ(count_of(log, "Shutting Down..."), 1);
    EXPECT_EQ(log.find("cleanup: g_ResourcesDeallocated = 1"), std::string::npos) << log;
}

TEST_F(ToolStop, ASignalDuringTheParseEndsTheProcessAsBefore) {
    clitest::set_up_tool();
    const std::string fifo = brenik::paths::resolve("/tmp/options.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    brenik::testing::Child child([&] {
        clitest::set_up_tool();
        clitest::log_debug_lines();
        clitest::Args run({"-f", fifo});
        RunFCCommandLine(run.argc(), run.argv());
        // Reached only if the parse finishes, and then the exit code would be 0 instead of 130.
        return 0;
    });
    // Open once the child reads the file: its parse waits for the options.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    // The writer is closed only after the wait. Closing it sooner would give the child end of
    // file, and the parse could finish before the signal arrives.
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const auto result = child.wait();
    ::close(writer);
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    // CmdInit has not run in this child, so the tool's own signal lines must not appear although
    // the process ends by the signal.
    EXPECT_EQ(clitest::tool_log().find("Signal (2) caught"), std::string::npos);
}

TEST_F(ToolStop, TheTerminalIsRestoredBeforeTheSignalEndsTheProcess) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after both grantpt() and unlockpt().
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Opens the slave afresh on each call. Terminal settings belong to the device and not to a
    // descriptor, so the parent sees what the child changed.
    const auto echo_of = [&] {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        termios attributes{};
        ::tcgetattr(fd, &attributes);
        ::close(fd);
        return (attributes.c_lflag & ECHO) != 0;
    };
    // Echo has to be on at the outset, or the last check would say nothing about a restore.
    ASSERT_TRUE(echo_of());
    const auto result = brenik::testing::run_in_child_within(
        [&]() -> int {
            const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            // The terminal becomes standard input before the start, so the tool meets it there
            // with echo still on. dup2() returns the target descriptor, hence the comparison with
            // 0.
            CHILD_CHECK(fd >= 0 && ::dup2(fd, 0) == 0);
            start_command_mode();
            termios attributes{};
            CHILD_CHECK(::tcgetattr(0, &attributes) == 0);
            // Cleared after the start, as a password prompt would do it. Only a return to the
            // earlier settings can switch echo on again.
            attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            CHILD_CHECK(::tcsetattr(0, TCSANOW, &attributes) == 0);
            raise_and_wait(SIGINT);
        },
        kLimit);
    EXPECT_EQ(result.exit_code, 128 + SIGINT) << result.stderr_text;
    EXPECT_TRUE(echo_of());
    // With no diagnostics test running, the handler logs exit 0, where the interrupted loopback
    // test logs exit -1. In both cases the process still ends by the signal.
    EXPECT_NE(clitest::tool_log().find("termination_handler: exit 0."), std::string::npos);
    ::close(master);
}

}  // namespace
