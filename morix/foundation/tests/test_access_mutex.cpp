/*
 * Checks a recursive lock built on a System V semaphore set, in which semaphore 0 is the lock
 * itself and semaphore 1 counts the nesting levels still free. The tests take and release it from
 * one thread, from a second thread, from forked children and from this program started anew, and
 * compare return codes with the raw semaphore values. Cases that wait run on a virtual clock,
 * which has to be enabled before the waiter starts. For a hand-over between processes, the other
 * side leaves a marker file and prints the time of its take, and the fixture checks both.
 */
#include "logtest.h"
#include "morix/api_services.h"
#include "morix/logmessage2.h"
#include "morix/morixAccessMutex.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using brenik::testing::Child;
using brenik::testing::ClockedThread;
using brenik::testing::run_in_child;

// Not endless in practice: a take with this timeout still fails after about 120 seconds, as
// AStuckHolderFailsTheTakeAfterTwoMinutes checks.
constexpr uint32_t kForever = 0xFFFFFFFFu;

// Both variables must be set for the program to act as the exec'd side; with either one missing it
// runs the tests as usual.
constexpr const char* kExecNameEnv = "MORIX_LOCK_TEST_EXEC_NAME";
constexpr const char* kExecMarkerEnv = "MORIX_LOCK_TEST_EXEC_MARKER";

// The exec'd side of the cross-program test: this same program started
// again with the lock's name in its environment opens the set, takes it,
// reports the time and leaves before any test runs.
// The other side of a hand-over: takes the lock, prints the time it got it,
// leaves the marker and releases it; 0, or `failure` / `failure + 1`.
int take_report_release(int id, const char* marker, int failure) {
    // The two failures get neighbouring exit codes: with `failure` 2, a failed take ends in 2 and
    // a failed release in 3.
    if (morix_LockAccessMutex(id, kForever) != 0) return failure;
    std::printf("%lld\n", static_cast<long long>(brenik::timeseam::now_ns()));
    // The exec'd side leaves through _exit, which does not flush stdio, so without this the time
    // would be lost in the buffer.
    std::fflush(stdout);
    // Written while the lock is still held, so a marker that exists proves that the take
    // succeeded.
    brenik::files::write_atomic(marker, std::string_view("x"));
    return morix_UnlockAccessMutex(id) == 0 ? 0 : failure + 1;
}

int run_exec_side(const char* name, const char* marker) {
    // The name is the only link to the parent's set: the new program has none of the parent's
    // memory and must find the set by its key.
    const int id = morix_CreateAccessMutex(reinterpret_cast<const unsigned char*>(name), std::strlen(name));
    if (id < 0) return 2;
    // Written before the take, so the parent can tell a program that sleeps on the lock from one
    // that never opened the set.
    brenik::files::write_atomic(std::string(marker) + ".ready", std::string_view("x"));
    return take_report_release(id, marker, 3);
}

// The initialiser runs before main, so the exec'd program never reaches the test runner. _exit
// also skips static destructors and exit handlers, and hands the parent 0, 2, 3 or 4 as the
// result.
const bool g_exec_side_checked = [] {
    const char* name = std::getenv(kExecNameEnv);
    const char* marker = std::getenv(kExecMarkerEnv);
    if (name != nullptr && marker != nullptr) ::_exit(run_exec_side(name, marker));
    return true;
}();

// Free nesting levels: 1000 when nobody holds the lock, 999 after one take. A failed semctl gives
// -1, which matches no expected value.
int counter_of(int id) { return ::semctl(id, 1, GETVAL); }
// 1 when the lock is free, 0 while it is held at whatever depth.
int lock_value_of(int id) { return ::semctl(id, 0, GETVAL); }

// One set per test, named after the test, removed afterwards.
class AccessMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A name per test gives each its own key, so a lock left held by one test cannot block the
        // next.
        name_ = std::string("lock-") + info->name();
        id_ = morix_CreateAccessMutex(reinterpret_cast<const unsigned char*>(name_.data()), name_.size());
        ASSERT_GE(id_, 0);
    }
    void TearDown() override {
        // Semaphore sets outlive the process, so the set has to be removed here. Id 0 is valid;
        // only a negative id means there is nothing to remove.
        if (id_ >= 0) morix_DestroyAccessMutex(id_);
    }

    // Holds the lock a virtual second while `child` waits for it, then
    // releases it: the child must get it at its next try, within 100 ms of
    // the release.
    void hand_over(Child& child, const std::string& marker) {
        // The caller must hold the lock exactly once and have the virtual clock enabled.
        const int pid = child.pid();
        const auto child_asleep = [pid] { return brenik::timeseam::process_asleep(pid); };
        brenik::testing::run_clock_for(1s, child_asleep);
        EXPECT_FALSE(std::filesystem::exists(marker));
        // Read before the unlock, so that the time the child prints can be equal or later but
        // never earlier.
        const std::int64_t released = brenik::timeseam::now_ns();
        ASSERT_EQ(morix_UnlockAccessMutex(id_), 0);
        // The child must be asleep again before the clock moves, or its next deadline might not be
        // set yet.
        brenik::testing::settle(child_asleep);
        // A single step to the child's next deadline: if it needed more than one further try, it
        // would not end and the next check would fail.
        brenik::timeseam::advance_to_next_deadline();
        ASSERT_TRUE(brenik::testing::process_ends_within(pid, brenik::testing::kClockGuard));
        EXPECT_TRUE(std::filesystem::exists(marker));
        const auto result = child.wait();
        ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
        // The child's standard output holds just the time of its take, in nanoseconds of the same
        // clock.
        EXPECT_GE(std::stoll(result.stdout_text), released);
    }

    std::string name_;
    int id_ = -1;
};

TEST(AccessMutexKeyTest, KeyIsTheCrcOfTheName) {
    // 0xCBF43926 is the well-known check value of CRC-32 over these nine digits.
    EXPECT_EQ(morix_crc(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(morix_crc(reinterpret_cast<const unsigned char*>(MORIX_MUTEX_NAME), 13), MORIX_MUTEX_KEY);
    // The update form works on the raw running value: start with all ones, pass the result on, and
    // invert once at the end. The 5 and 8 bytes here must give the same key as the 13 in one go.
    const uint32_t partial = morix_update_crc(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>("MORIX"), 5);
    EXPECT_EQ(morix_update_crc(partial, reinterpret_cast<const unsigned char*>("MutexKey"), 8) ^ 0xFFFFFFFFu,
              MORIX_MUTEX_KEY);
    EXPECT_EQ(morix_crc_table_computed, 1);
}

TEST(AccessMutexKeyTest, ApiLockIsAPrivateTwoSemaphoreSet) {
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    // A second call has to return the set already opened, not make another.
    EXPECT_EQ(getMORIXMutexID(), id);
    semid_ds info{};
    ASSERT_EQ(::semctl(id, 0, IPC_STAT, &info), 0);
    // key_t is signed, so the cast is needed to compare it with the unsigned key.
    EXPECT_EQ(static_cast<uint32_t>(info.sem_perm.__key), MORIX_MUTEX_KEY);
    EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(info.sem_nsems, 2u);
    EXPECT_EQ(lock_value_of(id), 1);
    EXPECT_EQ(counter_of(id), MORIX_MUTEX_COUNTER_FREE);
    // The first set of a fresh namespace has id 0, which is a valid id.
    if (id == 0) {
        EXPECT_EQ(morix_LockAccessMutex(id, kForever), 0);
        EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    }
    EXPECT_EQ(morix_DestroyAccessMutex(id), 0);
}

// One thread may take the lock repeatedly. Each take uses up a level while semaphore 0 stays at 0,
// and the lock becomes free only with the last release.
TEST_F(AccessMutexTest, NestedTakesCountDownAndBack) {
    for (int expected : {999, 998, 997}) {
        ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
        EXPECT_EQ(counter_of(id_), expected);
        EXPECT_EQ(lock_value_of(id_), 0);
    }
    for (int expected : {998, 999, 1000}) {
        ASSERT_EQ(morix_UnlockAccessMutex(id_), 0);
        EXPECT_EQ(counter_of(id_), expected);
    }
    EXPECT_EQ(lock_value_of(id_), 1);
    // One release too many is refused and must not raise the lock to 2, which would let two
    // holders in.
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 1);
    EXPECT_EQ(lock_value_of(id_), 1);
}

TEST_F(AccessMutexTest, AThousandLevelsFitAndNoMore) {
    for (int level = 0; level < 1000; ++level) ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0) << level;
    EXPECT_EQ(counter_of(id_), 0);
    // The 1001st take finds the counter at 0 and is refused, even with the longest timeout.
    EXPECT_EQ(morix_LockAccessMutex(id_, kForever), 1);
    // Exactly 1000 releases restore the full count, so the refused take left no level behind.
    for (int level = 0; level < 1000; ++level) ASSERT_EQ(morix_UnlockAccessMutex(id_), 0) << level;
    EXPECT_EQ(lock_value_of(id_), 1);
    EXPECT_EQ(counter_of(id_), 1000);
}

TEST_F(AccessMutexTest, OpeningAnExistingSetKeepsItsState) {
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    // Opening must not set the semaphores to their start values again, or any program that opens
    // the set would free a lock held by another.
    EXPECT_EQ(morix_CreateAccessMutex(reinterpret_cast<const unsigned char*>(name_.data()), name_.size()), id_);
    EXPECT_EQ(lock_value_of(id_), 0);
    EXPECT_EQ(counter_of(id_), 999);
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 0);
    // The table entry outlasts the release; only its `locked` count goes back to 0.
    const LockInfo* entry = morix_getLockInfo(id_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->locked, 0u);
}

TEST_F(AccessMutexTest, ASecondThreadWaitsForTheHolder) {
    brenik::timeseam::enable_virtual();
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    std::atomic<bool> taken{false};
    std::atomic<int> foreign_unlock{-1};
    ClockedThread waiter([&] {
        // Ownership is per thread: this unlock comes from the holder's process but not from the
        // holder's thread, so it must return 1 and change nothing.
        foreign_unlock = morix_UnlockAccessMutex(id_);
        if (morix_LockAccessMutex(id_, kForever) == 0) taken = true;
        morix_UnlockAccessMutex(id_);
    });
    brenik::testing::run_clock_for(2s, waiter);
    EXPECT_FALSE(taken.load());
    EXPECT_EQ(counter_of(id_), 999);
    ASSERT_EQ(morix_UnlockAccessMutex(id_), 0);
    brenik::testing::run_clock_until_done(waiter);
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(foreign_unlock.load(), 1);
    EXPECT_EQ(lock_value_of(id_), 1);
}

// The waiter may not rely on a table entry from before its sleep. If its hold were not recorded in
// the new table, its own unlock would be refused and `released` would be 1.
TEST_F(AccessMutexTest, ATableFreedWhileAThreadWaitsStillRecordsItsHold) {
    brenik::timeseam::enable_virtual();
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    std::atomic<int> took{-1};
    std::atomic<int> released{-1};
    ClockedThread waiter([&] {
        took = morix_LockAccessMutex(id_, kForever);
        released = morix_UnlockAccessMutex(id_);
    });
    // Returns with the waiter asleep on the standing clock; the holder lets
    // go and drops the table before the waiter can try again.
    brenik::testing::run_clock_for(2s, waiter);
    ASSERT_EQ(morix_UnlockAccessMutex(id_), 0);
    morix_freeAccessMutexMemory();
    brenik::testing::run_clock_until_done(waiter);
    EXPECT_EQ(took.load(), 0);
    EXPECT_EQ(released.load(), 0);
    EXPECT_EQ(lock_value_of(id_), 1);
    EXPECT_EQ(counter_of(id_), MORIX_MUTEX_COUNTER_FREE);
}

TEST_F(AccessMutexTest, AChildGetsTheLockWithin100MsOfTheUnlock) {
    brenik::timeseam::enable_virtual();
    const std::string marker = logtest::host_path("/tmp/child-took-lock");
    const int id = id_;
    // The pipe orders the two processes: the child blocks in read until the parent holds the lock
    // and sends a byte.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    Child child([id, marker, held] {
        // Forked before the parent's take: wait until the lock is held.
        char c = 0;
        // Exit code 4 is a failed pipe read; 2 and 3 come from the take and the release.
        if (::read(held[0], &c, 1) != 1) return 4;
        return take_report_release(id, marker.c_str(), 2);
    });
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    const char c = 1;
    ASSERT_EQ(::write(held[1], &c, 1), 1);
    ::close(held[0]);
    ::close(held[1]);
    hand_over(child, marker);
}

TEST_F(AccessMutexTest, AnExecdProgramGetsTheLockWithin100MsOfTheUnlock) {
    brenik::timeseam::enable_virtual();
    const std::string marker = logtest::host_path("/tmp/exec-took-lock");
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    const std::string name = name_;
    Child child([name, marker] {
        ::setenv(kExecNameEnv, name.c_str(), 1);
        ::setenv(kExecMarkerEnv, marker.c_str(), 1);
        // The link names the running binary itself, so no path to the test program is needed.
        // execv wants writable strings, hence the array.
        char program[] = "/proc/self/exe";
        char* argv[] = {program, nullptr};
        ::execv(program, argv);
        // Reached only if execv fails, since on success it does not return.
        return 127;
    });
    // The clock waits for the program to start and sleep on the lock.
    const int pid = child.pid();
    brenik::testing::settle([pid] { return brenik::timeseam::process_asleep(pid); });
    // Asleep alone could mean a sleep before the set was opened; the .ready file rules that out.
    ASSERT_TRUE(std::filesystem::exists(marker + ".ready"));
    hand_over(child, marker);
}

TEST_F(AccessMutexTest, ADeadHolderFreesTheLock) {
    const int id = id_;
    // The child exits without releasing, and its exit code is the result of its take.
    const auto result = run_in_child([id] { return morix_LockAccessMutex(id, kForever); });
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(lock_value_of(id_), 1);
    EXPECT_EQ(morix_LockAccessMutex(id_, 5), 0);
    // 999 and not 998: the dead child's nesting level came back along with the lock.
    EXPECT_EQ(counter_of(id_), 999);
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 0);
}

TEST_F(AccessMutexTest, TimeoutAllowsOneTryPerTenUnits) {
    brenik::timeseam::enable_virtual();
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    struct Case {
        uint32_t timeout;
        std::int64_t waited_ms;
    };
    // A failed try costs 100 ms, and there is at least one. For 25 units, 25 / 10 = 2 tries give
    // 200 ms; 5 and 0 units both come down to the minimum of 100 ms.
    for (const Case c : {Case{25, 200}, Case{5, 100}, Case{0, 100}}) {
        std::atomic<int> rc{-1};
        std::atomic<std::int64_t> waited{0};
        ClockedThread other([&] {
            // Measured inside the waiting thread, so the time spent starting and joining it does
            // not count.
            const std::int64_t start = brenik::timeseam::now_ns();
            rc = morix_LockAccessMutex(id_, c.timeout);
            waited = (brenik::timeseam::now_ns() - start) / 1'000'000;
        });
        brenik::testing::run_clock_until_done(other);
        EXPECT_EQ(rc.load(), 1) << c.timeout;
        EXPECT_GE(waited.load(), c.waited_ms) << c.timeout;
        // One more try would have waited another 100 ms.
        EXPECT_LT(waited.load(), c.waited_ms + 100) << c.timeout;
    }
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 0);
}

TEST_F(AccessMutexTest, AStuckHolderFailsTheTakeAfterTwoMinutes) {
    brenik::timeseam::enable_virtual();
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    std::atomic<int> rc{-1};
    std::atomic<std::int64_t> waited{0};
    ClockedThread other([&] {
        const std::int64_t start = brenik::timeseam::now_ns();
        rc = morix_LockAccessMutex(id_, kForever);
        // Whole seconds, rounded down: the checks below accept a wait from 120 up to just under
        // 125 seconds.
        waited = (brenik::timeseam::now_ns() - start) / 1'000'000'000;
    });
    brenik::testing::run_clock_until_done(other);
    EXPECT_EQ(rc.load(), 1);
    EXPECT_GE(waited.load(), 120);
    EXPECT_LT(waited.load(), 125);
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 0);
}

// The fork copies the holder's lock table, so the child sees an entry that looks like its own
// hold. It must still be treated as a stranger: its unlock is refused, and its take times out
// instead of nesting.
TEST_F(AccessMutexTest, TheHoldersForkedChildNeitherNestsNorUnlocks) {
    ASSERT_EQ(morix_LockAccessMutex(id_, kForever), 0);
    const int id = id_;
    const auto result = run_in_child([id] {
        brenik::timeseam::enable_virtual();
        const brenik::testing::ClockFollower clock;
        CHILD_CHECK(morix_UnlockAccessMutex(id) == 1);
        CHILD_CHECK(morix_LockAccessMutex(id, 5) == 1);
        CHILD_CHECK(::semctl(id, 1, GETVAL) == 999);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    // The child's refused calls and its exit must leave the parent's hold as it was.
    EXPECT_EQ(lock_value_of(id_), 0);
    EXPECT_EQ(counter_of(id_), 999);
    EXPECT_EQ(morix_UnlockAccessMutex(id_), 0);
    EXPECT_EQ(lock_value_of(id_), 1);
}

TEST(AccessMutexRefusalTest, AOneSemaphoreSetIsRefusedAndKept) {
    const key_t key = 0x5151A001;
    // IPC_EXCL makes this fail if the key is already in use, so the test works only on a set it
    // made itself.
    const int single = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(single, 0);
    EXPECT_EQ(morix_CreateAccessMutex2(key), -1);
    // With no IPC_CREAT this only looks the key up; the same id shows that the refused set was
    // neither removed nor replaced.
    EXPECT_EQ(::semget(key, 0, 0), single);
    ::semctl(single, 0, IPC_RMID);
}

TEST(AccessMutexRefusalTest, AForeignSetIsRefusedAndKept) {
    const key_t key = 0x5151A002;
    const int foreign = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(foreign, 0);
    semid_ds info{};
    ASSERT_EQ(::semctl(foreign, 0, IPC_STAT, &info), 0);
    // Handing the set to another uid makes it foreign. The mode read by IPC_STAT goes back
    // unchanged, so the log can still show 0666.
    info.sem_perm.uid = ::geteuid() + 1;
    if (::semctl(foreign, 0, IPC_SET, &info) != 0) {
        ::semctl(foreign, 0, IPC_RMID);
        GTEST_SKIP() << "another owner cannot be set here";
    }
    // The trace level is raised only around the refused call, so that its message reaches the log
    // and later tests run with tracing off.
    gTraceLevel = 0x4;
    InitializeLogMessageFile();
    EXPECT_EQ(morix_CreateAccessMutex2(key), -1);
    gTraceLevel = 0;
    EXPECT_EQ(::semget(key, 0, 0), foreign);
    ::semctl(foreign, 0, IPC_RMID);
    // The log says whose set it is, so that the user can tell why.
    const std::string owner = "owned by uid " + std::to_string(::geteuid() + 1) + ", mode 0666, not by this user";
    // Only part of the message is matched, so whatever else the log holds does not matter.
    EXPECT_NE(logtest::file_text("/var/tmp/morix.log").find("the set of key 0x5151a002 is not usable (" + owner),
              std::string::npos)
        << logtest::file_text("/var/tmp/morix.log");
}

// A failed create returns -1, so a caller that does not check it passes that value on; each call
// must report failure for it.
TEST(AccessMutexRefusalTest, BadIdsAreRefused) {
    EXPECT_EQ(morix_LockAccessMutex(-1, 10), 1);
    EXPECT_EQ(morix_UnlockAccessMutex(-1), 1);
    EXPECT_EQ(morix_DestroyAccessMutex(-1), 1);
    EXPECT_EQ(morix_getLockInfo(-1), nullptr);
}

TEST_F(AccessMutexTest, ProfiledFormsBehaveLikeThePlainOnes) {
    EXPECT_EQ(morix_cnaLockAccessMutex(id_, kForever), 0);
    EXPECT_EQ(morix_cnaUnlockAccessMutex(id_), 0);
    EXPECT_EQ(morix_cnaDestroyAccessMutex(id_), 0);
    // The set is already gone, so TearDown must not destroy it a second time.
    id_ = -1;
}

}  // namespace
