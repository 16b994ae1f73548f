#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <vector>

namespace {

struct Alarm {
    int slot;
    uint32_t instance;
    uint32_t kind;
    uint32_t status;
    int64_t extra;
};
std::vector<Alarm> g_seen;

template <int Slot>
void record(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra) {
    g_seen.push_back({Slot, instance, kind, status, extra});
}

TEST(AlarmTableTest, EveryFilledSlotIsCalledInOrder) {
    gAlarmCallbacks[31] = record<31>;
    gAlarmCallbacks[4] = record<4>;
    gAlarmCallbacks[0] = record<0>;
    EXPECT_EQ(FC_GenerateHostNotificationAlarm(2, 7, 0x20000000u, -9), 0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].slot, 0);
    EXPECT_EQ(g_seen[1].slot, 4);
    EXPECT_EQ(g_seen[2].slot, 31);
    EXPECT_EQ(g_seen[2].instance, 2u);
    EXPECT_EQ(g_seen[2].kind, 7u);
    EXPECT_EQ(g_seen[2].status, 0x20000000u);
    EXPECT_EQ(g_seen[2].extra, -9);
    for (auto& slot : gAlarmCallbacks) slot = nullptr;
    g_seen.clear();
    EXPECT_EQ(FC_GenerateHostNotificationAlarm(1, 1, 1, 1), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST(ApiHooksTest, EnterKeystrokeDoesNothing) { EXPECT_EQ(ZEFX_GetEnterKeystroke(), 0); }

TEST(ApiLockTest, AnUnusableSetIsAskedForAgainOnTheNextCall) {
    // Someone else's shape of set under the lock's key: refused, kept.
    const int squatter = ::semget(static_cast<key_t>(MORIX_MUTEX_KEY), 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(squatter, 0);
    EXPECT_EQ(getMORIXMutexID(), -1);
    EXPECT_EQ(::semget(static_cast<key_t>(MORIX_MUTEX_KEY), 0, 0), squatter);
    ASSERT_EQ(::semctl(squatter, 0, IPC_RMID), 0);
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    EXPECT_EQ(getMORIXMutexID(), id);
    EXPECT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFFu), 0);
    EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    EXPECT_EQ(morix_DestroyAccessMutex(id), 0);
}

}  // namespace
