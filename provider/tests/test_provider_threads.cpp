// Requests from many object manager threads at once through the provider's
// C tables: the names, instances and gets of the server and refreshes of
// the inventory among them, one request at a time inside the provider.
#include "provider_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using providertest::Stand;

constexpr int kThreads = 8;
constexpr int kRounds = 10;

TEST(ProviderThreads, EightThreadsSendRequestsAtOnce) {
    providertest::in_child([] {
        Stand stand;
        const cmpitest::Request get = stand.request("Brenik_Server", {{"InstanceID", "10.0.0.7"}});
        std::atomic<int> failures{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int round = 0; round < kRounds; ++round) {
                    const cmpitest::Outcome names = stand.names("Brenik_Server");
                    const cmpitest::Outcome all = stand.instances("Brenik_Server");
                    const cmpitest::Outcome one = stand.get(get);
                    if (names.paths.size() != 1 || all.instances.size() != 1 || one.instances.size() != 1) ++failures;
                    // Two threads also rebuild the inventory beneath the others.
                    if (round == 0 && t % 4 == 0) {
                        const cmpitest::Outcome refreshed =
                            stand.invoke(stand.method("Brenik_Server", "RefreshConfiguration"));
                        if (refreshed.data.empty() || refreshed.data[0].bits != 0) ++failures;
                    }
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0);
        const cmpitest::Outcome all = stand.instances("Brenik_Server");
        ASSERT_EQ(all.instances.size(), 1u);
        EXPECT_EQ(all.instances[0].property("NoOfFCAdapters")->bits, 2u);
    });
}

}  // namespace
