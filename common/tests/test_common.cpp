#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        std::atomic<bool> woke{false};
        std::thread sleeper([&] {
            ts::sleep_for(10s);
            woke = true;
        });
        std::this_thread::sleep_for(50ms);
        if (woke) return 1;  // slept without virtual time passing
        ts::advance(10s);
        sleeper.join();

        ts::Sleeper stoppable;
        std::atomic<bool> completed{true};
        std::thread waiter([&] { completed = stoppable.sleep_for(3600s); });
        std::this_thread::sleep_for(20ms);
        stoppable.stop();
        waiter.join();
        return completed ? 2 : 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(TimeSeam, ProcessesShareTheVirtualTime) {
    ts::enable_virtual(1'800'000'000);
    brenik::testing::Child other([] {
        // Waits for the parent to advance the shared clock.
        ts::sleep_for(60s);
        return ts::now() >= 1'800'000'060 ? 0 : 1;
    });
    std::this_thread::sleep_for(50ms);
    ts::advance(60s);
    EXPECT_EQ(other.wait().exit_code, 0);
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
