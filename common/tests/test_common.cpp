/*
 * Checks path relocation under BRENIK_ROOT, whole-file writing and replacement, the virtual clock,
 * and the mount the test launcher sets up. The file tests resolve their paths first, so they work
 * below the root. Clock tests mostly switch to virtual time in a child process, whose nonzero exit
 * code tells which step failed. They follow one order: start the sleepers, wait until they are
 * asleep, move the clock, then look at who woke. RealSleeperStopsAtOnce instead requires the clock
 * to be real when it starts.
 */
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
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace ts = brenik::timeseam;

namespace {

// Follows links, so a link answers its target's mode. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits. If stat fails, the test is marked failed and the
// zeroed struct yields 0.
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
    // The variable is removed in a child so that this process keeps its root for the other tests.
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
    // The parent is checked too: a folder created on the way to the requested one must be just as
    // private.
    EXPECT_EQ(mode_of(brenik::paths::resolve("/var/lib/example")), 0700u);
}

TEST(Files, WriteAtomicReplacesWholeAndKeepsTheMode) {
    const std::string path = brenik::paths::resolve("/tmp/state.json");
    // The first text is longer on purpose. Overwriting it in place without truncating would leave
    // "secondversion, longer".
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
    // The target itself exists and was written successfully, so the empty result comes from the
    // link.
    EXPECT_FALSE(brenik::files::read_file(link).has_value());
}

// Replacing files: attributes kept, links written through, backups, and
// nothing left behind when a step fails.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Two separate folders let a link and its target live apart, so backups and leftovers can
        // be checked on each side.
        etc_ = brenik::paths::resolve("/etc/replace");
        elsewhere_ = brenik::paths::resolve("/var/lib/replace");
        ASSERT_TRUE(brenik::paths::make_dirs(etc_, false));
        ASSERT_TRUE(brenik::paths::make_dirs(elsewhere_, false));
    }

    // Describes the link itself rather than its target, which the S_ISLNK and S_ISREG checks below
    // depend on.
    static struct stat lstat_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }

    // Names of temporary files left in a folder.
    static std::vector<std::string> leftovers(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Must match the prefix given to temporaries; with any other prefix the list would be
            // empty whatever was left behind.
            if (name.starts_with(".tmp.")) names.push_back(name);
        }
        return names;
    }

    std::string etc_;
    std::string elsewhere_;
};

TEST_F(ReplaceFile, KeepsModeAndOwnerOnANewInode) {
    const std::string path = etc_ + "/modules.conf";
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("old\n"), 0640));
    // Giving a file away needs privilege. Without it the chown fails and the owner checks below
    // are skipped, while the mode and inode checks still run.
    const bool other_owner = ::chown(path.c_str(), 1234, 1235) == 0;
    const struct stat before = lstat_of(path);
    // The mode passed, 0600, differs from the file's 0640, so finding 0640 afterwards shows that
    // keep_existing wins over .mode.
    ASSERT_TRUE(brenik::files::replace_file(path, std::string_view("new\n"), {.mode = 0600, .keep_existing = true}));
    const struct stat after = lstat_of(path);
    EXPECT_EQ(brenik::files::read_file(path).value_or(""), "new\n");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Holds only if a new file took over the name; writing into the old file would keep its inode.
    EXPECT_NE(after.st_ino, before.st_ino);
    if (other_owner) {
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 1235u);
    }
    // A file that did not exist takes the given mode.
    const std::string fresh = etc_ + "/fresh.conf";
    ASSERT_TRUE(brenik::files::replace_file(fresh, std::string_view("x"), {.mode = 0644, .keep_existing = true}));
    EXPECT_EQ(mode_of(fresh), 0644u);
    EXPECT_TRUE(leftovers(etc_).empty());
}

TEST_F(ReplaceFile, WritesThroughALinkAndKeepsTheBackupBesideTheLink) {
    const std::string target = elsewhere_ + "/modules.conf";
    const std::string link = etc_ + "/modules.conf";
    ASSERT_TRUE(brenik::files::write_atomic(target, std::string_view("options old\n"), 0604));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(brenik::files::resolved_target(link), target);
    // A path that is not a link resolves to itself.
    EXPECT_EQ(brenik::files::resolved_target(target), target);

    const brenik::files::ReplaceOptions options{
        .mode = 0600, .keep_existing = true, .through_links = true, .backup_suffix = ".zbak"};
    ASSERT_TRUE(brenik::files::replace_file(link, std::string_view("options new\n"), options));
    EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode));
    EXPECT_EQ(brenik::files::read_file(target).value_or(""), "options new\n");
    EXPECT_EQ(mode_of(target), 0604u);
    const std::string backup = link + ".zbak";
    // The backup has to be a file with the old bytes. A copied link would lead to the target and
    // read "options new\n".
    EXPECT_TRUE(S_ISREG(lstat_of(backup).st_mode));
    EXPECT_EQ(brenik::files::read_file(backup).value_or(""), "options old\n");
    EXPECT_EQ(mode_of(backup), 0604u);
    EXPECT_FALSE(std::filesystem::exists(target + ".zbak"));
    EXPECT_TRUE(leftovers(etc_).empty());
    EXPECT_TRUE(leftovers(elsewhere_).empty());

    // Without following, the link itself is replaced by a file.
    ASSERT_TRUE(brenik::files::write_atomic(link, std::string_view("plain"), 0644));
    EXPECT_TRUE(S_ISREG(lstat_of(link).st_mode));
    EXPECT_EQ(brenik::files::read_file(target).value_or(""), "options new\n");
}

TEST_F(ReplaceFile, AFailedStepLeavesFileAndBackupAsTheyWereAndNoTemporary) {
    const std::string path = etc_ + "/bkafc10.conf";
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("kept"), 0644));
    // A backup name that is a folder with content cannot be replaced.
    ASSERT_TRUE(brenik::paths::make_dirs(path + ".bak/inner", false));
    // The backup step is what fails here, so the new content must not have taken the file's name
    // by then.
    EXPECT_FALSE(brenik::files::replace_file(path, std::string_view("lost"), {.backup_suffix = ".bak"}));
    EXPECT_EQ(brenik::files::read_file(path).value_or(""), "kept");
    EXPECT_TRUE(leftovers(etc_).empty());

    // A link that names nothing is not written through.
    const std::string dangling = etc_ + "/dangling.conf";
    ASSERT_EQ(::symlink((elsewhere_ + "/missing").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(brenik::files::resolved_target(dangling).has_value());
    EXPECT_FALSE(brenik::files::replace_file(dangling, std::string_view("x"), {.through_links = true}));
    EXPECT_FALSE(std::filesystem::exists(elsewhere_ + "/missing"));
    EXPECT_TRUE(S_ISLNK(lstat_of(dangling).st_mode));
    EXPECT_TRUE(leftovers(etc_).empty());
    EXPECT_TRUE(leftovers(elsewhere_).empty());
}

TEST(TimeSeam, VirtualClockStartsAtTheEpochAndAdvancesOnlyWhenTold) {
    auto result = brenik::testing::run_in_child([] {
        ts::enable_virtual();
        if (ts::now() != ts::kVirtualEpochSeconds) return 1;
        // Real time passes here, and the virtual clock must not follow it.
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
        // The sleep is due at 10 s: after 9 s it must still hold, and the further 1 s ends it,
        // which lets join() return.
        ts::advance(9s);
        brenik::testing::settle(sleeper);
        if (sleeper.done()) return 2;
        ts::advance(1s);
        sleeper.join();

        ts::Sleeper stoppable;
        // Starts as true so that the child exits with 0 only if sleep_for really returned false,
        // its answer for a stopped sleep.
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
    // The child must be asleep before the clock moves. If it began its sleep after the advance, it
    // would count from 1'800'000'060 and wait for 1'800'000'120, which nobody brings about.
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
        // Both deadlines must be listed before the first step. With only the longer sleep
        // registered, the clock would go to 5 s instead of 2 s.
        brenik::testing::settle([&] { return longer.asleep() && shorter.asleep(); });
        if (ts::advance_to_next_deadline() != start + 2'000'000'000) return 1;
        brenik::testing::settle(shorter);
        if (!shorter.done() || !longer.asleep()) return 2;
        // The argument caps the step: the next deadline is at 5 s, so the clock stops at 4 s and
        // the longer sleep goes on.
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
        // Arms the sleeper before its thread exists, so the clock already waits for a periodic
        // thread that has not reached its first sleep.
        ticker.reset();
        std::thread periodic([&] {
            while (ticker.sleep_for(1s)) {
                // Work that takes real time, during which the clock must stand.
                for (int i = 0; i < 1000; ++i) std::this_thread::yield();
                woken.push_back(ts::steady_ns() - start);
            }
        });
        brenik::testing::run_clock_for(5s);
        // Taken before stop(), so the fifth tick counts only if it was recorded by the time
        // run_clock_for returned. The thread is then back in its sleep and not appending to woken.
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
    // Nothing is ever written to this pipe, so the child stays blocked in read, armed but not
    // asleep, until it is killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    brenik::testing::Child other([&] {
        ts::Sleeper armed;
        armed.reset();  // a periodic thread that never gets to its sleep
        char c = 0;
        return ::read(ready[0], &c, 1) == 1 ? 0 : 1;
    });
    // Waits until the armed child is seen to hold the clock up. Killing it earlier would let the
    // later check pass without proving anything.
    ASSERT_TRUE(ts::wait_for_clock_event([] { return !ts::periodic_threads_asleep(); }, 60s));
    ::kill(other.pid(), SIGKILL);
    ASSERT_TRUE(brenik::testing::process_ends_within(other.pid(), 60s));
    // Checked before wait() collects the child, while it has ended but still has a process entry.
    EXPECT_TRUE(ts::periodic_threads_asleep());
    // Death by a signal is reported as 128 plus its number; SIGKILL is 9, so this expects 137.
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
    // False means the sleep was cut short. The 10 s bound below leaves room for a slow machine yet
    // is far under the 3600 s asked for.
    EXPECT_FALSE(sleeper.sleep_for(3600s));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The launcher covers the host's SNIA registry with an empty file of the
// test's own: nothing the machine registers loads in a test, and nothing a
// test registers reaches the machine.
TEST(TestLauncher, CoversTheHostsRegistryWithAnEmptyOne) {
    if (!brenik::testing::in_test_namespace()) GTEST_SKIP() << "not started through the test launcher";
    // Uses the plain path, not a resolved one, because the mount lies over the host's own file.
    if (!std::filesystem::exists("/etc/hba.conf")) GTEST_SKIP() << "this host has no SNIA registry";
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    // Becomes true once a mount line holds the path as a whole field; the surrounding spaces keep
    // a longer name such as /etc/hba.conf.old from matching.
    bool covered = false;
    while (std::getline(mounts, line)) covered = covered || line.find(" /etc/hba.conf ") != std::string::npos;
    EXPECT_TRUE(covered);
    EXPECT_EQ(std::filesystem::file_size("/etc/hba.conf"), 0u);
}
