// Many threads at once: requests from object manager threads through the
// provider's C tables (the names, instances and gets of the server and
// refreshes of the inventory among them, one request at a time inside the
// provider) with the debug log on, requests held at the start gate until
// the first inventory is complete, rebuilds of the polling thread beneath
// requests, and threads logging across a rotation of the log, whose lines
// stay whole; a flash job running while other threads read the job class
// and upload to another adapter; an FC ping on its thread while other
// threads read the test's instance and the FC ports; an ELS echo run on its
// thread beside instance reads.
#include "provider_test.h"

#include "bksim/control.h"
#include "brenik/testing/morix_double.h"
#include "fc_ping_test.h"
#include "flash_jobs.h"
#include "provider_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

// Requests of four threads made while the first inventory is held at the
// driver are served after it, none during it.
TEST(ProviderThreads, RequestsWaitAtTheGateForTheFirstInventory) {
    providertest::in_child([] {
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        bksim::on_call(bksim::kAnyPort, 16, 1, [&] {
            held = true;
            while (!release.load()) std::this_thread::yield();
        });
        Stand stand;
        ASSERT_TRUE(brenik::testing::spin_until([&] { return held.load(); }));
        std::atomic<int> sent{0};
        std::atomic<int> served{0};
        std::atomic<int> complete{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                ++sent;
                const cmpitest::Outcome outcome =
                    t % 2 == 0 ? stand.instances("Brenik_Server")
                               : stand.get(stand.request("Brenik_Server", {{"InstanceID", "10.0.0.7"}}));
                ++served;
                if (outcome.instances.size() == 1 && outcome.instances[0].property("NoOfFCAdapters")->bits == 2)
                    ++complete;
            });
        ASSERT_TRUE(brenik::testing::spin_until([&] { return sent.load() == 4; }));
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
        EXPECT_EQ(served.load(), 0);
        release = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(complete.load(), 4);
    });
}

// A link that turns every second, rebuilt at the checks of an interval of
// 0, while eight threads enumerate and get in every second, and some
// refresh. A check that meets a request using the library's devices, or a
// refresh that took the change first, rebuilds nothing; the last change,
// made after the requests, is rebuilt. One round per thread and second
// keeps the debug log within one generation.
constexpr int kTurns = 10;
constexpr int kRefreshingTurns = 2;

TEST(ProviderThreads, RebuildsEverySecondBesideEightRequestThreads) {
    providertest::in_child(
        [] {
            Stand stand;
            ASSERT_TRUE(stand.names("Brenik_Server").status.ok());
            const std::uint64_t port = bksim::ports(false).front().host_no;
            const cmpitest::Request get = stand.request("Brenik_Server", {{"InstanceID", "10.0.0.7"}});
            std::atomic<int> failures{0};
            std::atomic<int> turn{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int seen = 0; seen < kTurns;) {
                        if (turn.load() == seen) {
                            std::this_thread::yield();
                            continue;
                        }
                        ++seen;
                        const cmpitest::Outcome all = stand.instances("Brenik_Server");
                        if (all.instances.size() != 1 || all.instances[0].property("NoOfFCAdapters")->bits != 2)
                            ++failures;
                        if (stand.get(get).instances.size() != 1) ++failures;
                        if (seen <= kRefreshingTurns && t % 2 == 0) {
                            const cmpitest::Outcome refreshed =
                                stand.invoke(stand.method("Brenik_Server", "RefreshConfiguration"));
                            if (refreshed.data.empty() || refreshed.data[0].bits != 0) ++failures;
                        }
                    }
                });
            for (int second = 0; second < kTurns; ++second) {
                bksim::set_link(port, second % 2 != 0);
                ++turn;
                brenik::testing::run_clock_for(std::chrono::seconds(1));
            }
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(failures.load(), 0);
            bksim::set_link(port, false);  // the last turn left it up
            brenik::testing::run_clock_for(std::chrono::seconds(1));
            const std::string log = providertest::log_text();
            int rebuilds = 0;
            for (std::size_t at = log.find("gNeedRefresh flag is ON"); at != std::string::npos;
                 at = log.find("gNeedRefresh flag is ON", at + 1))
                ++rebuilds;
            EXPECT_FALSE(brenik::files::read_file(provider::OldLogFilePath()).has_value());
            EXPECT_GE(rebuilds, 1);
            EXPECT_LE(rebuilds, kTurns + 1);
        },
        "DebugLog=1\nLinkStatusPollIntervalSeconds=0\n");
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

// A job of one adapter runs (held before its update, then let go) while
// one thread reads the job class and another uploads images to a second
// adapter; the double answers the flashes.
TEST(ProviderThreads, AFlashJobBesideJobReadsAndUploads) {
    providertest::in_child([] {
        Stand stand;
        (void)stand.names("Brenik_Server");
        morixdouble::script();
        auto& tree = morixdouble::tree();
        tree.protocol(tree.port(tree.adapter("NIC1"), 0), MORIX_PROTOCOL_NIC).NICInfo.AdapterIndex = 1;
        tree.protocol(tree.port(tree.adapter("NIC2"), 0), MORIX_PROTOCOL_NIC).NICInfo.AdapterIndex = 2;
        std::promise<void> reached, released;
        std::shared_future<void> let_go = released.get_future().share();
        provider::FlashJobs::set_before_update([&](const provider::Concrete_Job&) {
            reached.set_value();
            let_go.wait();
        });
        const auto packet = [&](const char* key, std::uint32_t flags) {
            cmpitest::Request r = stand.request("Brenik_Adapter", {{"InstanceID", key}});
            r.method = "UpdateFlashFromImageBuffer";
            r.in = {{"ImageBuffer", cmpitest::Value::array(CMPI_uint8, {cmpitest::Value::integer(CMPI_uint8, 9),
                                                                       cmpitest::Value::integer(CMPI_uint8, 8)})},
                    {"TotalImageBufferSize", cmpitest::Value::integer(CMPI_uint64, 2)},
                    {"FlashUpdateFlags", cmpitest::Value::uint32(flags)}};
            const cmpitest::Outcome outcome = stand.broker().invoke(providertest::kProvider, r);
            return outcome.data.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(outcome.data[0].bits);
        };
        ASSERT_EQ(packet("NIC1", 1u << 17), 4096u);
        reached.get_future().wait();
        std::atomic<int> failures{0};
        std::thread reader([&] {
            for (int round = 0; round < 40; ++round)
                if (!stand.instances("Brenik_Adapter_ConcreteJob2").status.ok()) ++failures;
        });
        std::thread uploader([&] {
            for (int round = 0; round < 40; ++round)
                if (packet("NIC2", 0) != 0) ++failures;
        });
        released.set_value();
        reader.join();
        uploader.join();
        g_Brenik_Adapter_Provider.load()->flash_jobs().wait_for_running_jobs();
        provider::FlashJobs::set_before_update({});
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(morixdouble::calls_of("MORIX_UpdateFlash").size(), 41u);
    });
}

// The ping's thread writes its Status and results while request threads
// copy them into instances; the INQUIRY is held until the readers run.
TEST(ProviderThreads, AnFcPingBesideInstanceReads) {
    providertest::in_child(bktest::json::parse(bksim::diagnostics_description(0x2261)), [] {
        Stand stand;
        const cmpitest::Outcome ports = stand.names("BrenikFC_Port");
        ASSERT_FALSE(ports.paths.empty());
        const std::string port = ports.paths.front().key("InstanceID")->text;
        const std::uint64_t host_no = bksim::ports(false).front().host_no;
        const auto held = std::make_shared<std::atomic<int>>(0);  // 1 held, 2 released
        bksim::on_call(host_no, 30, 1, [held] {
            *held = 1;
            while (held->load() != 2) std::this_thread::yield();
        });
        constexpr const char* kPing = "BrenikFC_Port_FCPing_DiagTest";
        cmpitest::Request run = stand.request(kPing, {{"InstanceID", kPing}});
        run.method = "RunDiagTest";
        run.in = {{"FCPort_InstanceID", cmpitest::Value::string(port)},
                  {"TargetWWPN", cmpitest::Value::string("50:00:00:00:00:00:0a:01")},
                  {"iStopOnError", cmpitest::Value::integer(CMPI_sint32, 0)},
                  {"iIteration", cmpitest::Value::integer(CMPI_sint32, 3)}};
        const cmpitest::Outcome started = stand.invoke(run);
        ASSERT_EQ(started.data.size(), 1u);
        ASSERT_EQ(started.data[0].bits, 0u);
        ASSERT_TRUE(brenik::testing::spin_until([&] { return held->load() == 1; }));
        std::atomic<int> failures{0};
        std::atomic<int> reads{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
            readers.emplace_back([&] {
                for (int round = 0; round < kRounds * 2; ++round, ++reads) {
                    const cmpitest::Outcome got = stand.get(stand.request(kPing, {{"InstanceID", kPing}}));
                    if (!got.status.ok() || got.instances.size() != 1) ++failures;
                    if (!stand.instances("BrenikFC_Port").status.ok()) ++failures;
                }
            });
        // The run goes on once the readers are under way.
        while (reads.load() < kRounds) std::this_thread::yield();
        *held = 2;
        for (std::thread& reader : readers) reader.join();
        ASSERT_TRUE(brenik::testing::spin_until([] { return !g_bInDiagMode.load(); }));
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(gFC_Port_FCPing_DiagTest.result().Status, 2u);
    });
}

// An ELS echo run writes its results on its own thread while request
// threads read the instance in a loop.
TEST(ProviderThreads, EchoRunBesideInstanceReads) {
    providertest::in_child(bktest::json::parse(bksim::diagnostics_description(0x2261)), [] {
        Stand stand;
        const cmpitest::Outcome ports = stand.names("BrenikFC_Port");
        ASSERT_FALSE(ports.paths.empty());
        constexpr const char* kEcho = "BrenikFC_Port_FCEcho_DiagTest";
        cmpitest::Request run = stand.request(kEcho, {{"InstanceID", kEcho}});
        run.method = "RunDiagTest";
        run.in = {{"FCPort_InstanceID", cmpitest::Value::string(ports.paths.front().key("InstanceID")->text)},
                  {"TargetWWPN", cmpitest::Value::string("50:00:00:00:00:00:0a:01")},
                  {"iStopOnError", cmpitest::Value::integer(CMPI_sint32, 0)},
                  {"iAddressType", cmpitest::Value::integer(CMPI_sint16, 2)},
                  {"iIteration", cmpitest::Value::integer(CMPI_sint32, 200)}};
        const cmpitest::Request get = stand.request(kEcho, {{"InstanceID", kEcho}});
        std::atomic<bool> done{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
            readers.emplace_back([&] {
                while (!done.load())
                    if (stand.get(get).instances.size() != 1) ++failures;
            });
        for (int round = 0; round < 3; ++round) {
            const cmpitest::Outcome started = stand.invoke(run);
            if (started.data.empty() || started.data[0].bits != 0) ++failures;
            ASSERT_TRUE(brenik::testing::spin_until([&] {
                const cmpitest::Outcome shown = stand.get(get);
                const cmpitest::Value* sent = shown.instances.empty() ? nullptr : shown.instances[0].property("FrameSent");
                const cmpitest::Value* status = shown.instances.empty() ? nullptr : shown.instances[0].property("Status");
                return sent != nullptr && status != nullptr && status->as_signed() != 1 && sent->bits == 200;
            }));
            ASSERT_TRUE(brenik::testing::spin_until([] { return !g_bInDiagMode.load(); }));
        }
        done = true;
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(failures.load(), 0);
    });
}

}  // namespace
