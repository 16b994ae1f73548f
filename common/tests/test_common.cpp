#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace ts = brenik::timeseam;

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST(Paths, ResolveMovesAbsolutePathsUnderTheRootAndMakesTheStandardFolders) {
    const std::string root = brenik::paths::root();
    ASSERT_FALSE(root.empty()) << "the test launcher sets BRENIK_ROOT";
    EXPECT_EQ(brenik::paths::resolve("/var/tmp/morix.log"), root + "/var/tmp/morix.log");
    struct stat st {};
    EXPECT_EQ(::stat((root + "/tmp").c_str(), &st), 0);
    EXPECT_EQ(::stat((root + "/var/tmp").c_str(), &st), 0);
}

TEST(Paths, WithoutRootPathsAreUnchanged) {
    auto result = brenik::testing::run_in_child([] {
        ::unsetenv("BRENIK_ROOT");
        return brenik::paths::resolve("/etc/hba.conf") == "/etc/hba.conf" ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Paths, PrivateFoldersAre0700) {
    const std::string dir = brenik::paths::resolve("/var/lib/example/inner");
    ASSERT_TRUE(brenik::paths::make_dirs(dir, true));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(brenik::paths::resolve("/var/lib/example")), 0700u);
}

TEST(Files, WriteAtomicReplacesWholeAndKeepsTheMode) {
    const std::string path = brenik::paths::resolve("/tmp/state.json");
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("first version, longer"), 0600));
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("second"), 0600));
    EXPECT_EQ(brenik::files::read_file(path).value_or(""), "second");
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Files, WriteAtomicIntoAMissingFolderFailsAndLeavesNothing) {
    EXPECT_FALSE(brenik::files::write_atomic(brenik::paths::resolve("/nowhere/x"), std::string_view("x")));
}

TEST(Files, ReadFileDoesNotFollowSymlinks) {
    const std::string target = brenik::paths::resolve("/tmp/target");
    const std::string link = brenik::paths::resolve("/tmp/link");
    ASSERT_TRUE(brenik::files::write_atomic(target, std::string_view("secret")));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(brenik::files::read_file(link).has_value());
}

TEST(TimeSeam, VirtualClockStartsAtTheEpochAndAdvancesOnlyWhenTold) {
    auto result = brenik::testing::run_in_child([] {
        ts::enable_virtual();
        if (ts::now() != ts::kVirtualEpochSeconds) return 1;
        std::this_thread::sleep_for(20ms);
        if (ts::now() != ts::kVirtualEpochSeconds) return 2;
        ts::advance(90s);
        return ts::now() == ts::kVirtualEpochSeconds + 90 ? 0 : 3;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(TimeSeam, VirtualSleepWaitsForAdvancedTimeAndStopWakesAtOnce) {
    auto result = brenik::testing::run_in_child([] {
        ts::enable_virtual();
        brenik::testing::ClockedThread sleeper([] { ts::sleep_for(10s); });
        brenik::testing::settle(sleeper);
        if (sleeper.done()) return 1;  // slept without virtual time passing
        ts::advance(9s);
        brenik::testing::settle(sleeper);
        if (sleeper.done()) return 2;
        ts::advance(1s);
        sleeper.join();

        ts::Sleeper stoppable;
        std::atomic<bool> completed{true};
        brenik::testing::ClockedThread waiter([&] { completed = stoppable.sleep_for(3600s); });
        brenik::testing::settle(waiter);
        stoppable.stop();
        waiter.join();
        return completed ? 3 : 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(TimeSeam, ProcessesShareTheVirtualTime) {
    ts::enable_virtual(1'800'000'000);
    brenik::testing::Child other([] {
        // Waits for the parent to advance the shared clock.
        ts::sleep_for(60s);
        return ts::now() >= 1'800'000'060 ? 0 : 1;
    });
    const int pid = other.pid();
    brenik::testing::settle([pid] { return ts::process_asleep(pid); });
    ts::advance(60s);
    EXPECT_EQ(other.wait().exit_code, 0);
}

// Sleeps are listed with their deadlines: the clock moves to the earliest
// one, and a sleep never ends before its own.
TEST(TimeSeam, TimeMovesToTheEarliestDeadline) {
    auto result = brenik::testing::run_in_child([] {
        ts::enable_virtual();
        const std::int64_t start = ts::steady_ns();
        brenik::testing::ClockedThread longer([] { ts::sleep_for(5s); });
        brenik::testing::ClockedThread shorter([] { ts::sleep_for(2s); });
        brenik::testing::settle([&] { return longer.asleep() && shorter.asleep(); });
        if (ts::advance_to_next_deadline() != start + 2'000'000'000) return 1;
        brenik::testing::settle(shorter);
        if (!shorter.done() || !longer.asleep()) return 2;
        if (ts::advance_to_next_deadline(start + 4'000'000'000) != start + 4'000'000'000) return 3;
        if (!longer.asleep()) return 4;
        if (ts::advance_to_next_deadline() != start + 5'000'000'000) return 5;
        longer.join();
        // Nobody sleeps: the clock stays.
        if (ts::advance_to_next_deadline() != start + 5'000'000'000) return 6;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// A periodic thread is back asleep before each step, so that it sees every
// one of its ticks, and its last tick is handled when the run returns.
TEST(TimeSeam, PeriodicThreadsKeepInStepWithTheClock) {
    auto result = brenik::testing::run_in_child([] {
        ts::enable_virtual();
        const std::int64_t start = ts::steady_ns();
        ts::Sleeper ticker;
        std::vector<std::int64_t> woken;
        ticker.reset();
        std::thread periodic([&] {
            while (ticker.sleep_for(1s)) {
                // Work that takes real time, during which the clock must stand.
                for (int i = 0; i < 1000; ++i) std::this_thread::yield();
                woken.push_back(ts::steady_ns() - start);
            }
        });
        brenik::testing::run_clock_for(5s);
        const std::vector<std::int64_t> seen = woken;
        ticker.stop();
        periodic.join();
        const std::vector<std::int64_t> expected = {1'000'000'000, 2'000'000'000, 3'000'000'000, 4'000'000'000,
                                                    5'000'000'000};
        return seen == expected ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// A process that ended without stopping its periodic thread (killed, not yet
// reaped) does not hold the clock up.
TEST(TimeSeam, AnEndedProcessNoLongerCounts) {
    ts::enable_virtual();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    brenik::testing::Child other([&] {
        ts::Sleeper armed;
        armed.reset();  // a periodic thread that never gets to its sleep
        char c = 0;
        return ::read(ready[0], &c, 1) == 1 ? 0 : 1;
    });
    ASSERT_TRUE(ts::wait_for_clock_event([] { return !ts::periodic_threads_asleep(); }, 60s));
    ::kill(other.pid(), SIGKILL);
    ASSERT_TRUE(brenik::testing::process_ends_within(other.pid(), 60s));
    EXPECT_TRUE(ts::periodic_threads_asleep());
    EXPECT_EQ(other.wait().exit_code, 128 + SIGKILL);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(TimeSeam, RealSleeperStopsAtOnce) {
    ASSERT_FALSE(ts::is_virtual());
    ts::Sleeper sleeper;
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        sleeper.stop();
    });
    EXPECT_FALSE(sleeper.sleep_for(3600s));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
