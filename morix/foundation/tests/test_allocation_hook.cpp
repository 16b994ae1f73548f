// The test builds' allocation hook: the n-th CoreZMalloc fails once,
// whichever file or thread makes it, so that a test can reach the failure
// path of one allocation among several.
#include "morix/corestring.h"
#include "morix/coreutil.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class AllocationHook : public ::testing::Test {
protected:
    void TearDown() override { morix::seams::fail_nth_allocation(0); }
};

// Whether each of `count` allocations of 16 bytes succeeded (and came
// zero-filled); the blocks are freed.
std::vector<bool> allocate(int count) {
    std::vector<bool> served;
    for (int i = 0; i < count; ++i) {
        auto* block = static_cast<unsigned char*>(CoreZMalloc(16));
        served.push_back(block != nullptr);
        if (block == nullptr) continue;
        EXPECT_TRUE(std::all_of(block, block + 16, [](unsigned char b) { return b == 0; }));
        CoreFree(block);
    }
    return served;
}

TEST_F(AllocationHook, TheNthAllocationFailsOnce) {
    EXPECT_EQ(allocate(4), (std::vector<bool>{true, true, true, true})) << "no failure asked for";
    morix::seams::fail_nth_allocation(3);
    EXPECT_EQ(allocate(5), (std::vector<bool>{true, true, false, true, true}));
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(allocate(2), (std::vector<bool>{false, true}));
}

TEST_F(AllocationHook, ZeroCancelsAFailureStillToCome) {
    morix::seams::fail_nth_allocation(2);
    morix::seams::fail_nth_allocation(0);
    EXPECT_EQ(allocate(3), (std::vector<bool>{true, true, true}));
}

TEST_F(AllocationHook, CallersInOtherFilesSeeTheFailure) {
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(CoreGetSubString("abcdef", 1, 3), nullptr) << "its allocation refused";
    char* again = CoreGetSubString("abcdef", 1, 3);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "bcd");
    CoreFree(again);
}

TEST_F(AllocationHook, ExactlyOneOfManyThreadsAllocationsFails) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    morix::seams::fail_nth_allocation(kThreads * kEach / 2);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&failed] {
            for (const bool served : allocate(kEach))
                if (!served) failed.fetch_add(1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 1);
}

}  // namespace
