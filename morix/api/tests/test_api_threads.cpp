// The unified API under threads: the device database guard, and a model of
// the CIM provider on the virtual clock (a polling thread rebuilding and
// swapping the tree while links flap, request threads walking it and
// reading through the FC back end, a refresh now and then), run under
// AddressSanitizer, LeakSanitizer and ThreadSanitizer.
#include "api_test_host.h"
#include "device_guard.h"
#include "fchelper.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using apitest::json;
using morix::api::ExclusiveDeviceAccess;
using morix::api::SharedDeviceAccess;
using namespace std::chrono_literals;

// ---- The guard ----

// Spins until `done` holds (another thread's step), yielding.
template <class Done>
void wait_until(Done done) {
    while (!done()) std::this_thread::yield();
}

TEST(DeviceGuard, ReadersShareAndKeepTheWriterOut) {
    std::latch readers_in(2);
    std::atomic<bool> release{false};
    std::atomic<bool> writer_in{false};
    auto reader = [&] {
        const SharedDeviceAccess shared;
        readers_in.count_down();
        wait_until([&] { return release.load(); });
    };
    std::thread r1(reader), r2(reader);
    readers_in.wait();
    EXPECT_FALSE(ExclusiveDeviceAccess::try_take().has_value());
    std::thread writer([&] {
        const ExclusiveDeviceAccess exclusive;
        writer_in = true;
    });
    std::this_thread::sleep_for(20ms);  // real time: the writer has had its chance to go in wrongly
    EXPECT_FALSE(writer_in.load());
    release = true;
    r1.join();
    r2.join();
    writer.join();
    EXPECT_TRUE(writer_in.load());
    EXPECT_TRUE(ExclusiveDeviceAccess::try_take().has_value());
}

TEST(DeviceGuard, AWaitingWriterHoldsNewReadersBack) {
    std::atomic<bool> release{false};
    std::atomic<int> order{0};
    int writer_at = 0, reader_at = 0;
    std::latch first_in(1);
    std::thread first([&] {
        const SharedDeviceAccess shared;
        first_in.count_down();
        wait_until([&] { return release.load(); });
    });
    first_in.wait();
    std::thread writer([&] {
        const ExclusiveDeviceAccess exclusive;
        writer_at = ++order;
    });
    // The writer waits: a poll does not get in, nor does a new reader.
    wait_until([] { return !ExclusiveDeviceAccess::try_take().has_value(); });
    std::this_thread::sleep_for(20ms);
    std::thread late([&] {
        const SharedDeviceAccess shared;
        reader_at = ++order;
    });
    std::this_thread::sleep_for(20ms);
    release = true;
    first.join();
    writer.join();
    late.join();
    EXPECT_EQ(writer_at, 1);
    EXPECT_EQ(reader_at, 2);
}

TEST(DeviceGuard, ReEntrantForItsHolder) {
    {
        const ExclusiveDeviceAccess outer;
        const ExclusiveDeviceAccess inner;
        const SharedDeviceAccess shared_inside;
        EXPECT_TRUE(ExclusiveDeviceAccess::try_take().has_value());
        bool other_got_it = true;
        std::thread other([&] { other_got_it = ExclusiveDeviceAccess::try_take().has_value(); });
        other.join();
        EXPECT_FALSE(other_got_it);
    }
    {
        const SharedDeviceAccess outer;
        const SharedDeviceAccess inner;
        EXPECT_THROW(ExclusiveDeviceAccess upgrade, std::logic_error);
        EXPECT_FALSE(ExclusiveDeviceAccess::try_take().has_value());
    }
    // Every hold was given back.
    EXPECT_TRUE(ExclusiveDeviceAccess::try_take().has_value());
}

// ---- A provider over the library ----

// What a request sees of one tree: every level's count is the number of
// entries its list holds, every FC copy's live record has the copy's names;
// the VPD of the port `vpd_port` (in tree order) is read.
void walk_tree(const _morix_list_t* tree, std::size_t vpd_port, std::atomic<long>& reads) {
    std::size_t port_index = 0;
    ASSERT_NE(tree, nullptr);
    const auto adapters = apitest::entries<_morix_adapter_t>(tree);
    ASSERT_EQ(adapters.size(), tree->Count);
    for (const _morix_adapter_t* a : adapters) {
        const auto ports = apitest::entries<_morix_phy_port_t>(a->PhyPortList);
        ASSERT_EQ(ports.size(), a->PhyPortList->Count);
        for (const _morix_phy_port_t* p : ports) {
            const auto functions = apitest::entries<_morix_protocol_t>(p->ProtocolList);
            ASSERT_EQ(functions.size(), p->ProtocolList->Count);
            for (const _morix_protocol_t* f : functions) {
                const MORIX_SDMDevice& copy = f->FCInfo.Device;
                std::uint32_t targets = 0;
                for (const MORIX_SDMTarget* t = copy.TargetList.Head; t != nullptr; t = t->Next, ++targets) {
                    std::uint32_t luns = 0;
                    for (const MORIX_SDMLun* l = t->LunList.Head; l != nullptr; l = l->Next) ++luns;
                    ASSERT_EQ(luns, t->LunList.Count);
                }
                ASSERT_EQ(targets, copy.TargetList.Count);
                {
                    const SharedDeviceAccess shared;
                    const SDMDevice* live = morix::api::fc::GetSDMDevice(&copy);
                    ASSERT_TRUE(live == nullptr || std::memcmp(live->DevicePortProperty.WWN, f->FCInfo.WWPN, 8) == 0);
                }
                if (port_index++ != vpd_port) continue;
                std::vector<std::uint8_t> vpd(512);
                auto size = static_cast<std::uint32_t>(vpd.size());
                if (morix::api::fc::FC_GetVpd(copy.DeviceHandle, 0, vpd.data(), &size) == 0) ++reads;
            }
        }
    }
}

// A thread of the model: `turn` once every `period` virtual seconds, from
// `phase` on, until stopped.
class ModelThread {
public:
    ModelThread(std::chrono::seconds period, std::function<void(long)> turn,
                std::chrono::milliseconds phase = std::chrono::milliseconds(0))
        : thread_([this, period, phase, turn = std::move(turn)] {
              sleeper_.reset();
              if (!sleeper_.sleep_for(phase)) return;
              for (long n = 1; sleeper_.sleep_for(period); ++n) turn(n);
          }) {}
    void stop() { sleeper_.stop(); }
    bool idle() const { return thread_.idle(); }
    brenik::testing::ClockedThread& thread() { return thread_; }

private:
    brenik::timeseam::Sleeper sleeper_;
    brenik::testing::ClockedThread thread_;
};

TEST(ProviderModel, PollingSwapsAndRequestsOverFlappingLinks) {
    apitest::on_host(apitest::dual_port_host("THREADS1", 2, 2, 0x2532), [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        std::mutex request_lock;  // the provider's: requests and the swap
        std::mutex write_lock;    // the provider's: the backup build
        std::atomic<long> swaps{0}, walks{0}, reads{0}, refreshes{0};
        std::vector<std::unique_ptr<ModelThread>> threads;
        // The polling thread: a poll every fifth second; on a change the
        // backup build, then the swap.
        threads.push_back(std::make_unique<ModelThread>(1s, [&](long second) {
            if (second % 5 != 0 || MORIX_DidConfigChange() == 0) return;
            MORIX_ResetConfigChange();
            {
                const std::lock_guard writing(write_lock);
                MORIX_UpdateBackupAdapterList();
            }
            const std::lock_guard requests(request_lock);
            MORIX_SwapBackupToMainAdapterList();
            ++swaps;
        }));
        // Between the polls one port's link goes down as the other's comes
        // back.
        threads.push_back(std::make_unique<ModelThread>(
            5s,
            [&](long turn) {
                const std::uint64_t down = 1 + static_cast<std::uint64_t>(turn % 2);
                bksim::set_link(3 - down, true);
                bksim::set_link(down, false);
            },
            2500ms));
        // Three request threads, between the polls.
        for (int i = 0; i < 3; ++i)
            threads.push_back(std::make_unique<ModelThread>(
                1s,
                [&](long turn) {
                    const std::lock_guard requests(request_lock);
                    const _morix_list_t* tree = MORIX_GetAdapterList();
                    // One port's VPD every eighth request, the ports in turn.
                    walk_tree(tree, turn % 8 == 0 ? static_cast<std::size_t>(turn / 8 % 2) : SIZE_MAX, reads);
                    EXPECT_EQ(MORIX_GetAdapterList(), tree);  // no swap while the request runs
                    ++walks;
                },
                500ms));
        // A refresh now and then.
        threads.push_back(std::make_unique<ModelThread>(97s, [&](long) {
            const std::lock_guard requests(request_lock);
            MORIX_RefreshData();
            ++refreshes;
        }));
        brenik::testing::run_clock_for(1000s, [&] {
            return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->idle(); });
        });
        for (auto& t : threads) t->stop();
        for (auto& t : threads) brenik::testing::run_clock_until_done(t->thread());
        EXPECT_GE(swaps.load(), 190);
        EXPECT_EQ(refreshes.load(), 10);
        EXPECT_GE(walks.load(), 2900);
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
    });
}

}  // namespace
