// Several threads open, query and close ports at once, so that the library
// loads and unloads under them; every call must succeed, and the sanitizer
// build must see no race on the lists.
#include "bk_test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One round: open a port, ask everything, close it. Returns a description of
// the first failing call, or an empty text.
std::string one_round(SD_UINT32 instance) {
    int handle = 0;
    if (const auto st = SDOpenDevice(instance, &handle); st != SD_ERR_NONE) return "open " + std::to_string(st);
    std::string failure;
    const auto check = [&failure](const char* what, SDStatusCode st) {
        if (st != SD_ERR_NONE && st != SD_ERR_NOT_SUPPORTED && st != SD_ERR_DEVICE_NOT_FOUND &&
            st != SD_ERR_BUFFER_TOO_SMALL && failure.empty())
            failure = std::string(what) + " " + std::to_string(st);
    };
    DEVICEPORTPROPERTY port{};
    check("port", SDGetHbaDevicePortProperty(handle, 0, &port));
    DEVICENODEPROPERTY node{};
    check("node", SDGetHbaDeviceNodeProperty(handle, &node));
    CHIPPROPERTY chip{};
    check("chip", SDGetHbaDeviceChipProperty(handle, &chip));
    DRIVERPROPERTY driver{};
    check("driver", SDGetHbaDeviceDriverProperty(handle, &driver));
    DISCTARGETPROPERTY target{};
    check("target", SDGetDiscTargetProperty(handle, 0, 0, 0, &target));
    DEVICEINFO info{};
    check("database", SDGetPortDatabase(handle, 0, &info, sizeof info));
    if (const auto st = SDCloseDevice(handle); st != SD_ERR_NONE && failure.empty())
        failure = "close " + std::to_string(st);
    return failure;
}

TEST(Concurrency, OpensQueriesAndClosesFromManyThreads) {
    bksim::clear_injections();
    std::size_t port_count = 0;
    {
        const bktest::OpenPorts ports;
        port_count = ports.size();
    }
    ASSERT_GE(port_count, 2u);

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::string> first_failure(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const auto failure = one_round(static_cast<SD_UINT32>((t + r) % port_count));
                if (failure.empty()) continue;
                ++failures;
                if (first_failure[t].empty()) first_failure[t] = failure;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(first_failure[t], "") << "thread " << t;
    EXPECT_EQ(failures.load(), 0);
    // Everything was closed: the library unloaded and a handle is unknown.
    DEVICEPORTPROPERTY port{};
    EXPECT_EQ(SDGetHbaDevicePortProperty(1, 0, &port), SD_ERR_INVALID_HANDLE);
}

TEST(Concurrency, QueriesOnAHeldPortWhileOthersOpenAndClose) {
    bksim::clear_injections();
    int held = 0;
    ASSERT_EQ(SDOpenDevice(0, &held), SD_ERR_NONE);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread churn([&] {
        while (!stop.load()) {
            int h = 0;
            if (SDOpenDevice(1, &h) != SD_ERR_NONE || SDCloseDevice(h) != SD_ERR_NONE) ++failures;
        }
    });
    for (int i = 0; i < 200; ++i) {
        DEVICEPORTPROPERTY port{};
        if (SDGetHbaDevicePortProperty(held, 0, &port) != SD_ERR_NONE) ++failures;
    }
    stop = true;
    churn.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SDCloseDevice(held), SD_ERR_NONE);
}

}  // namespace
