// The flash semaphore the load takes first: a set at its key that is not a
// one-counter set of the effective user makes the load fail. Every case runs
// in a child of a process that never loaded, so that the semaphore is looked
// up afresh.
#include "bk_test_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

constexpr key_t kFlashKey = 0x3d4;
constexpr int kSkip = 77;

void remove_set(key_t key) {
    const int id = semget(key, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
}

// Puts a set at the flash key with `prepare`, then checks that the load
// fails; with the set gone a load works again.
brenik::testing::ChildResult load_with_bad_set(int counters, bool foreign_owner) {
    return brenik::testing::run_in_child([=] {
        bktest::use_host(bktest::three_port_host());
        remove_set(kFlashKey);
        const int id = semget(kFlashKey, counters, IPC_CREAT | IPC_EXCL | 0600);
        CHILD_CHECK(id >= 0);
        if (foreign_owner) {
            semid_ds ds{};
            CHILD_CHECK(semctl(id, 0, IPC_STAT, &ds) == 0);
            ds.sem_perm.uid = 4242;
            if (semctl(id, 0, IPC_SET, &ds) != 0) {
                remove_set(kFlashKey);
                return kSkip;
            }
        }
        int handle = 0;
        CHILD_CHECK(SDOpenDevice(0, &handle) == SD_ERR_UNKNOWN);
        remove_set(kFlashKey);
        CHILD_CHECK(SDOpenDevice(0, &handle) == SD_ERR_NONE);
        CHILD_CHECK(SDCloseDevice(handle) == SD_ERR_NONE);
        return 0;
    });
}

TEST(FlashSemaphore, TwoCounterSetFailsTheLoad) {
    const auto result = load_with_bad_set(2, false);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(FlashSemaphore, SetOfAnotherUserFailsTheLoad) {
    const auto result = load_with_bad_set(1, true);
    if (result.exit_code == kSkip) GTEST_SKIP() << "cannot give a semaphore set to another user here";
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
