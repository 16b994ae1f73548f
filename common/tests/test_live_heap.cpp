// The live-heap count the long-run tests compare: it follows what is held,
// small blocks and mapped ones, on any thread, and falls back once freed.
#include "brenik/testing/live_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using brenik::testing::live_heap_bytes;

// Blocks the compiler cannot prove unused, so it keeps their allocation.
std::vector<std::unique_ptr<char[]>> hold(std::size_t count, std::size_t size) {
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        blocks.push_back(std::make_unique<char[]>(size));
        std::memset(blocks.back().get(), static_cast<int>(i), size);
        asm volatile("" : : "r"(blocks.back().get()) : "memory");
    }
    return blocks;
}

// What malloc may keep cached per size after a free, and what the vector of
// pointers itself takes.
constexpr std::size_t kSlack = 64 * 1024;

TEST(LiveHeap, FollowsWhatIsHeldAndFallsBackWhenFreed) {
    const struct {
        const char* name;
        std::size_t count;
        std::size_t size;
    } cases[] = {
        {"small blocks", 512, 1000},
        {"one mapped block", 1, 8 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        const std::size_t before = live_heap_bytes();
        auto blocks = hold(c.count, c.size);
        const std::size_t held = live_heap_bytes();
        EXPECT_GE(held, before + c.count * c.size) << c.name;
        blocks.clear();
        blocks.shrink_to_fit();
        EXPECT_LE(live_heap_bytes(), before + kSlack) << c.name;
        EXPECT_LT(live_heap_bytes(), held) << c.name;
    }
}

TEST(LiveHeap, CountsWhatOtherThreadsHold) {
    // Another thread allocates from an arena of its own.
    const std::size_t before = live_heap_bytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    std::thread([&] { blocks = hold(256, 4096); }).join();
    EXPECT_GE(live_heap_bytes(), before + 256 * 4096);
    blocks.clear();
    blocks.shrink_to_fit();
    EXPECT_LE(live_heap_bytes(), before + kSlack);
}

}  // namespace
