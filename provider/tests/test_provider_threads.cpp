// Many threads at once: requests from object manager threads through the
// provider's C tables (the names, instances and gets of the server and
// refreshes of the inventory among them, one request at a time inside the
// provider) with the debug log on, and threads logging across a rotation
// of the log, whose lines stay whole.
#include "provider_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using providertest::Stand;

constexpr int kThreads = 8;
constexpr int kRounds = 10;

TEST(ProviderThreads, EightThreadsSendRequestsAtOnce) {
    providertest::in_child(
        [] {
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
                        if (names.paths.size() != 1 || all.instances.size() != 1 || one.instances.size() != 1)
                            ++failures;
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
            EXPECT_TRUE(providertest::log_has(" Entering getInstance_Server\n"));
        },
        providertest::kLogging);
}

// The log starts just under its limit, so the threads' lines cross a
// rotation: every line of every thread is in one of the two files, whole.
TEST(ProviderThreads, EightThreadsLoggingAcrossARotationWriteWholeLines) {
    providertest::in_child(
        [] {
            Brenik_NIC_Utils::InitializeLogFile();
            constexpr int kLines = 200;
            const std::string filler = std::string(static_cast<std::size_t>(kLogSizeLimit) - 4000, 'f') + "\n";
            ASSERT_TRUE(brenik::files::write_atomic(provider::LogFilePath(), filler));
            const std::string payload(40, 'p');
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kLines; ++i)
                        Brenik_NIC_Utils::DebugPrint("thread %d line %d %s", t, i, payload.c_str());
                });
            for (std::thread& thread : threads) thread.join();

            const std::string old = brenik::files::read_file(provider::OldLogFilePath()).value_or("");
            ASSERT_EQ(old.substr(0, filler.size()), filler);
            std::istringstream lines(old.substr(filler.size()) + providertest::log_text());
            const std::regex whole(
                "^\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} thread (\\d) line (\\d+) p{40}$");
            std::set<std::pair<int, int>> seen;
            for (std::string line; std::getline(lines, line);) {
                std::smatch match;
                ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
                seen.insert({std::stoi(match[1]), std::stoi(match[2])});
            }
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
        },
        "DebugLog=1");
}

}  // namespace
