// The unified API under threads: the device database guard, a model of
// the CIM provider on the virtual clock (a polling thread rebuilding and
// swapping the tree while FC and NIC links flap, request threads walking it
// and reading through the FC and NIC back ends, a refresh now and then), and
// the FC tests on test threads of their own beside request threads, an
// abort, the poll and a rebuild; run under AddressSanitizer, LeakSanitizer
// and ThreadSanitizer.
#include "api_test_host.h"
#include "device_guard.h"
#include "fchelper.h"
#include "nichelper.h"

#include "bksim/nic.h"
#include "morix/bkfuversions.h"
#include "morix/flashversions.h"
#include "morix/hbaparamsinfo.h"
#include "morix/optionromfile.h"
#include "morix/sdmdevice.h"

#include "morix/corechange.h"
#include "morix/diagrwbuffer.h"
#include "morix/rebuild.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// What the FC tests, the poll and the rebuild do, seen through the linker
// (--wrap): the ELS echo frames sent (one may be held before it goes out),
// the read/write-buffer runs, the event polls and the rebuilds of the device
// database.
namespace {
std::atomic<int> g_frames_started{0};
std::atomic<int> g_frames_done{0};
std::atomic<int> g_hold_frame{0};  // the frame held until released; 0: none
std::atomic<bool> g_holding{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_buffer_test_running{false};
std::atomic<int> g_buffer_test_frames_seen{-1};  // echo frames done when it started
std::atomic<int> g_event_polls{0};
std::atomic<int> g_rebuilds{0};
std::atomic<int> g_rebuild_frames_seen{-1};
std::atomic<bool> g_rebuild_saw_buffer_test{false};
}  // namespace

extern "C" SDStatusCode __real_SDSendElsPassThru(int, SD_UINT16, PDESTINATIONADDRESS, SD_UINT8*, SD_UINT32, SD_UINT8*,
                                                 SD_UINT32*, SD_UINT8);
extern "C" SDStatusCode __wrap_SDSendElsPassThru(int device, SD_UINT16 port, PDESTINATIONADDRESS address,
                                                 SD_UINT8* request, SD_UINT32 size, SD_UINT8* answer,
                                                 SD_UINT32* answer_size, SD_UINT8 opcode) {
    constexpr SD_UINT8 kEcho = 0x10;
    if (opcode != kEcho)
        return __real_SDSendElsPassThru(device, port, address, request, size, answer, answer_size, opcode);
    if (++g_frames_started == g_hold_frame.load()) {
        g_holding = true;
        while (!g_release.load()) std::this_thread::yield();
        g_holding = false;
    }
    const SDStatusCode status =
        __real_SDSendElsPassThru(device, port, address, request, size, answer, answer_size, opcode);
    ++g_frames_done;
    return status;
}
extern "C" MORIX_ReadWriteBufferTestResult* __real_DiagnosticsReadWriteBufferTest(SDMDevice*, DiagTestParams*);
extern "C" MORIX_ReadWriteBufferTestResult* __wrap_DiagnosticsReadWriteBufferTest(SDMDevice* device,
                                                                                  DiagTestParams* params) {
    g_buffer_test_frames_seen = g_frames_done.load();
    g_buffer_test_running = true;
    MORIX_ReadWriteBufferTestResult* list = __real_DiagnosticsReadWriteBufferTest(device, params);
    g_buffer_test_running = false;
    return list;
}
extern "C" int __real_CoreHandleAEN(void);
extern "C" int __wrap_CoreHandleAEN(void) {
    ++g_event_polls;
    return __real_CoreHandleAEN();
}
extern "C" int __real_TUVOReinitializeDevices(void);
extern "C" int __wrap_TUVOReinitializeDevices(void) {
    g_rebuild_frames_seen = g_frames_done.load();
    g_rebuild_saw_buffer_test = g_buffer_test_running.load();
    ++g_rebuilds;
    return __real_TUVOReinitializeDevices();
}

namespace {

// The FC flash of the job threads: a link changes while it runs (a poll
// would see it, but a poll now answers no change), other threads get their
// turns, and it records what it was asked and the request record it found.
// It does not wait on the virtual clock: the threads it holds back wait on
// locks, which the clock does not follow.
struct FlashRecord {
    std::string file;
    std::string requested;
};
std::mutex g_flash_lock;
std::vector<FlashRecord> g_flashes;
std::atomic<int> g_fc_flashing{0};
std::atomic<int> g_changes_seen_in_flash{0};
std::atomic<bool> g_stand_in{false};

}  // namespace

extern "C" {
std::uint32_t __real_updateOptionROMSingleHBA(SDMDevice* device, const char* fileName, std::uint16_t* count,
                                              int allPorts, std::uint16_t disableReset);
std::uint32_t __wrap_updateOptionROMSingleHBA(SDMDevice* device, const char* fileName, std::uint16_t* count,
                                              int allPorts, std::uint16_t disableReset) {
    if (!g_stand_in) return __real_updateOptionROMSingleHBA(device, fileName, count, allPorts, disableReset);
    const SOptionROMRequest* request = getUserOptionROMReq();
    {
        const std::lock_guard lock(g_flash_lock);
        g_flashes.push_back({fileName, request != nullptr ? request->FileName : ""});
    }
    ++g_fc_flashing;
    bksim::set_link(2, device->DeviceNumber % 2 == 0);
    if (MORIX_DidConfigChange() != 0) ++g_changes_seen_in_flash;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    --g_fc_flashing;
    return 0;
}
}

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

// A request's reads of a NIC entry: the adapter family through the library
// (K4X, so 0) and the live link of the interface.
void read_nic_entry(const _morix_protocol_t& f, std::atomic<long>& reads) {
    namespace nic = morix::api::nic;
    const std::string if_name = nic::if_name_text(f);
    ASSERT_FALSE(if_name.empty());
    EXPECT_STREQ(nic::MACAddressToString2(f.NICInfo.PortProps.PhysicalAddr.Addr),
                 nic::MACAddressToString(f.NICInfo.PortProps.PhysicalAddr));
    EXPECT_EQ(nic::isK4Nic(if_name.c_str()), 0u);
    CnaHandle port = 0;
    if (cnaOpenPortByIfName(if_name.c_str(), &port) != CNA_STATUS_OK) return;
    CNA_LINK_PROPERTIES link{};
    if (cnaGetLinkProperties(port, &link) == CNA_STATUS_OK) ++reads;
    cnaClosePort(port);
}

// What a request sees of one tree: every level's count is the number of
// entries its list holds, every FC copy's live record has the copy's names;
// the VPD of the port `vpd_port` (in tree order) is read, and with
// `nic_reads` every NIC entry's family and link.
void walk_tree(const _morix_list_t* tree, std::size_t vpd_port, bool nic_reads, std::atomic<long>& reads,
               std::atomic<long>& nic_link_reads) {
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
                if (f->ProtocolType == MORIX_PROTOCOL_NIC) {
                    if (nic_reads) read_nic_entry(*f, nic_link_reads);
                    continue;
                }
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
    json host = apitest::dual_port_host("THREADS1", 2, 2, 0x2532);
    host["adapters"].push_back(bktest::nic_adapter(
        "THREADS-NIC", 0x8020,
        json::array({bktest::nic_function(0x42, 0, 0, "tn0"), bktest::nic_function(0x42, 0, 1, "tn1")})));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        std::mutex request_lock;  // the provider's: requests and the swap
        std::mutex write_lock;    // the provider's: the backup build
        std::atomic<long> swaps{0}, walks{0}, reads{0}, nic_link_reads{0}, refreshes{0};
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
                bksim::set_nic_link("tn0", turn % 2 == 0);
                bksim::set_nic_link("tn1", turn % 2 != 0);
            },
            2500ms));
        // Three request threads, between the polls.
        for (int i = 0; i < 3; ++i)
            threads.push_back(std::make_unique<ModelThread>(
                1s,
                [&](long turn) {
                    const std::lock_guard requests(request_lock);
                    const _morix_list_t* tree = MORIX_GetAdapterList();
                    // One port's VPD every eighth request, the ports in turn;
                    // the NIC entries' reads every fourth.
                    walk_tree(tree, turn % 8 == 0 ? static_cast<std::size_t>(turn / 8 % 2) : SIZE_MAX, turn % 4 == 1,
                              reads, nic_link_reads);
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
        EXPECT_GT(nic_link_reads.load(), 0);
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
    });
}

// ---- Flash jobs outside the request lock ----

// A copy holding only the names of the tree's FC port with this host number.
MORIX_SDMDevice names_of(const _morix_list_t* tree, std::uint32_t hostNo) {
    MORIX_SDMDevice names{};
    const _morix_protocol_t* entry = apitest::fc_entry(tree, hostNo);
    if (entry == nullptr) return names;
    std::memcpy(names.DeviceNodeProperty.WWN, entry->FCInfo.Device.DeviceNodeProperty.WWN, 8);
    std::memcpy(names.DevicePortProperty.WWN, entry->FCInfo.Device.DevicePortProperty.WWN, 8);
    return names;
}

std::string scratch_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = brenik::paths::resolve("/var/tmp/" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(ProviderModel, FlashJobsBesideRequestsAndPolling) {
    json host = apitest::dual_port_host("FLASHJOB1", 1, 1, 0x2261);
    auto port = [](std::uint32_t n) { return json::array({bktest::phys_port(n)}); };
    host["adapters"].push_back(
        bktest::adapter("FLASHJOB2", 0x2261,
                        json::array({bktest::function(0x51, 0, 0, port(5)), bktest::function(0x51, 0, 1, port(6))})));
    host["adapters"].push_back(bktest::nic_adapter(
        "FLASHJOB-NIC", 0x8030,
        json::array({bktest::nic_function(0x42, 0, 0, "fn0"), bktest::nic_function(0x42, 0, 1, "fn1")})));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        g_stand_in = true;
        const std::string imageA = scratch_file("image-a.bin", {1, 2, 3});
        const std::string imageB = scratch_file("image-b.bin", {4, 5, 6});
        bksim::NicFlashImage nicImage;
        nicImage.device_ids = {0x8030};
        nicImage.firmware = "9.1.1";
        const std::string nicFile = scratch_file("nic.bin", bksim::nic_flash_image_bytes(nicImage, 16));
        std::mutex request_lock;
        std::atomic<long> swaps{0}, walks{0}, reads{0}, nic_reads{0}, fc_jobs{0}, nic_jobs{0}, polls_in_flash{0};
        std::atomic<long> changes_in_flash{0};
        std::vector<std::unique_ptr<ModelThread>> threads;
        threads.push_back(std::make_unique<ModelThread>(1s, [&](long) {
            const bool before = g_fc_flashing.load() != 0;
            const std::uint32_t changed = MORIX_DidConfigChange();
            if (before && g_fc_flashing.load() != 0) {
                ++polls_in_flash;
                if (changed != 0) ++changes_in_flash;
            }
            if (changed == 0) return;
            MORIX_ResetConfigChange();
            MORIX_UpdateBackupAdapterList();
            const std::lock_guard requests(request_lock);
            MORIX_SwapBackupToMainAdapterList();
            ++swaps;
        }));
        // Between the flashes the second adapter's link flaps too.
        threads.push_back(std::make_unique<ModelThread>(
            5s, [&](long turn) { bksim::set_link(6, turn % 2 == 0); }, 2500ms));
        // Two FC flash jobs, on the two FC adapters, and a NIC flash job:
        // each takes its record under the request lock and flashes outside it.
        auto fc_job = [&](std::uint32_t hostNo, const std::string& image) {
            return [&, hostNo, image](long) {
                MORIX_SDMDevice names{};
                {
                    const std::lock_guard requests(request_lock);
                    names = names_of(MORIX_GetAdapterList(), hostNo);
                }
                EXPECT_EQ(MORIX_doOptionROMUpdate(&names, image.c_str(), 1), 0u);
                ++fc_jobs;
            };
        };
        threads.push_back(std::make_unique<ModelThread>(7s, fc_job(1, imageA), 1000ms));
        threads.push_back(std::make_unique<ModelThread>(7s, fc_job(5, imageB), 1200ms));
        threads.push_back(std::make_unique<ModelThread>(
            11s,
            [&](long) {
                EXPECT_EQ(MORIX_UpdateFlash(0, nicFile.c_str(), 1), 0u);
                ++nic_jobs;
            },
            1500ms));
        // Two request threads: the tree walk and this reads.
        for (int i = 0; i < 2; ++i)
            threads.push_back(std::make_unique<ModelThread>(
                1s,
                [&](long turn) {
                    const std::lock_guard requests(request_lock);
                    _morix_list_t* tree = MORIX_GetAdapterList();
                    walk_tree(tree, SIZE_MAX, turn % 3 == 0, reads, nic_reads);
                    const _morix_protocol_t* other = apitest::fc_entry(tree, 6);
                    ASSERT_NE(other, nullptr);
                    auto* copy = const_cast<MORIX_SDMDevice*>(&other->FCInfo.Device);
                    SBkfuVersions versions{};
                    MORIX_FCGetAdapterVersions(copy, &versions);
                    std::vector<std::uint8_t> components(sizeof(SFlashComponentsVersion));
                    MORIX_GetFlashComponentVersion(copy, reinterpret_cast<SFlashComponentsVersion*>(components.data()));
                    HBAParamsInfo params{};
                    EXPECT_EQ(MORIX_GetHBAParamsInfo(copy, &params, nullptr, 1), 0u);
                    EXPECT_EQ(MORIX_GetBootDeviceInfo(copy, &params, 1), 0u);
                    char description[64];
                    MORIX_GetFCAdapterDecription(copy, description, sizeof description);
                    char* text = nullptr;
                    std::uint32_t size = 0;
                    auto* nicAdapter = const_cast<_morix_adapter_t*>(apitest::adapter_entry(tree, "FLASHJOB-NIC"));
                    if (nicAdapter != nullptr && MORIX_NicGetVpd(nicAdapter, "fn1", &text, &size) == 0)
                        MORIX_FreeMem(text);
                    ++walks;
                },
                300ms));
        brenik::testing::run_clock_for(
            60s, [&] { return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->idle(); }); });
        for (auto& t : threads) t->stop();
        for (auto& t : threads) brenik::testing::run_clock_until_done(t->thread());
        g_stand_in = false;
        EXPECT_GE(fc_jobs.load(), 14);
        EXPECT_GE(nic_jobs.load(), 4);
        EXPECT_GE(walks.load(), 100);
        EXPECT_EQ(changes_in_flash.load(), 0);
        EXPECT_EQ(g_changes_seen_in_flash.load(), 0);
        EXPECT_GT(swaps.load(), 0);
        const std::lock_guard lock(g_flash_lock);
        for (const FlashRecord& f : g_flashes) EXPECT_EQ(f.requested, f.file);
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
    });
}

// ---- FC tests on test threads ----

// The port of this host number as a test object holds it: its names and
// handle, none of the tree's target copies (a swap may free those).
MORIX_SDMDevice test_copy(std::uint32_t host_no) {
    const _morix_protocol_t* entry = apitest::fc_entry(MORIX_GetAdapterList(), host_no);
    if (entry == nullptr) throw std::logic_error("no FC entry");
    MORIX_SDMDevice copy{};
    std::memcpy(copy.DeviceNodeProperty.WWN, entry->FCInfo.Device.DeviceNodeProperty.WWN, 8);
    std::memcpy(copy.DevicePortProperty.WWN, entry->FCInfo.Device.DevicePortProperty.WWN, 8);
    copy.DeviceHandle = entry->FCInfo.Device.DeviceHandle;
    return copy;
}

// A request of the FC port and target classes on the port: this issue's
// reads, each answered as a port of this host answers them.
void port_requests(std::uint32_t host_no) {
    MORIX_SDMDevice* copy = const_cast<MORIX_SDMDevice*>(&apitest::fc_entry(MORIX_GetAdapterList(), host_no)->FCInfo.Device);
    EXPECT_EQ(MORIX_UpdatePortProperty(copy), MORIX_SUCCESS);
    EXPECT_EQ(MORIX_RefreshDeviceStats(copy), MORIX_SUCCESS);
    SD_SFP_DATA sfp{};
    EXPECT_EQ(MORIX_GetSFPData(copy, &sfp), SD_ERR_NONE);
    MORIX_LOCKDOWN_STATUS lockdown{};
    EXPECT_EQ(MORIX_GetLockdownStatus(copy, &lockdown), MORIX_SUCCESS);
    MORIX_STAT_ENTRY* stats = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(MORIX_GetFWPrivateStats(copy, &stats, &count), MORIX_SUCCESS);
    EXPECT_EQ(count, 2u);
    MORIX_FreeMem(stats);
    SDM_QOS_CONFIG qos{};
    qos.NumEntries = 1;
    const MorixStatus qos_status = MORIX_SDGetQoS(copy, &qos);
    EXPECT_TRUE(qos_status == MORIX_SUCCESS || qos_status == MORIX_STATUS_BUFFER_TOO_SMALL) << qos_status;
    for (const MORIX_SDMTarget* t = copy->TargetList.Head; t != nullptr; t = t->Next) {
        std::uint32_t speed = 0;
        EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, t->DiscTargetProperty.TargetID, &speed), MORIX_SUCCESS);
    }
}

// An ELS echo of 100 frames on port 1 and a read/write-buffer test on port
// 2, each on a test thread of its own, run one after the other; request
// threads read ports 3 and 4 all the while. With the echo's 60th frame held,
// the poll is skipped, a request thread aborts the echo (it stops after that
// frame) and the polling thread's rebuild waits for the running tests.
constexpr int kHeldFrame = 60;

TEST(FcTestThreads, TestsRunOneAtATimeBesideRequestsAbortPollAndRebuild) {
    apitest::on_host(bktest::inventory_host(4, 2, 1), [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        const int rebuilds = g_rebuilds.load();  // the start's
        std::mutex request_lock;  // the provider's: requests and the swap
        const MORIX_SDMDevice echo_port = test_copy(1);
        const MORIX_SDMDevice buffer_port = test_copy(2);
        const std::string target = bktest::inventory_target_wwpn_text(0, 0);
        DiagTestParams params = MORIX_ResetToDefaultSettings(const_cast<MORIX_SDMDevice*>(&buffer_port), 1);
        params.TestCount = 2;
        g_hold_frame = kHeldFrame;

        MORIX_ElsEchoTestResult echoed{};
        MorixStatus echo_status = MORIX_STATUS_BAD;
        std::thread echo([&] {
            echo_status = MORIX_DiagnosticsEchoElsTest(const_cast<MORIX_SDMDevice*>(&echo_port), target.c_str(), 100,
                                                       0, MORIX_SDMGT_ADDRESSTYPE_PORT, &echoed);
        });
        MORIX_ReadWriteBufferTestResult* buffer_results = nullptr;
        std::thread buffer([&] {
            const brenik::testing::ClockFollower pauses;
            buffer_results = MORIX_DiagnosticsReadWriteBufferTest(const_cast<MORIX_SDMDevice*>(&buffer_port), &params);
        });
        std::atomic<bool> stop_requests{false};
        std::atomic<long> requests{0};
        std::vector<std::thread> readers;
        for (const std::uint32_t host_no : {3u, 4u})
            readers.emplace_back([&, host_no] {
                const brenik::testing::ClockFollower pauses;
                while (!stop_requests.load()) {
                    {
                        const std::lock_guard serialised(request_lock);
                        port_requests(host_no);
                        ++requests;
                    }
                    std::this_thread::yield();  // the other requests' turn
                }
            });

        ASSERT_TRUE(brenik::testing::spin_until([] { return g_holding.load(); }));
        EXPECT_FALSE(g_buffer_test_running.load()) << "the second test waits for the first";
        const int polls = g_event_polls.load();
        EXPECT_EQ(MORIX_DidConfigChange(), 0u);
        EXPECT_EQ(g_event_polls.load(), polls) << "no poll while a test runs";
        std::thread([&] {
            const std::lock_guard serialised(request_lock);
            MORIX_AbortDiagTest(nullptr, 0);
        }).join();
        std::atomic<bool> rebuilding{false};
        std::thread polling([&] {
            const brenik::testing::ClockFollower pauses;
            rebuilding = true;
            EXPECT_EQ(MORIX_UpdateBackupAdapterList(), MORIX_SUCCESS);
            const std::lock_guard serialised(request_lock);
            EXPECT_EQ(MORIX_SwapBackupToMainAdapterList(), MORIX_SUCCESS);
        });
        ASSERT_TRUE(brenik::testing::spin_until([&] { return rebuilding.load(); }));
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        EXPECT_EQ(g_rebuilds.load(), rebuilds) << "the rebuild waits for the test";
        g_release = true;

        echo.join();
        buffer.join();
        polling.join();
        ASSERT_TRUE(brenik::testing::spin_until([&] { return requests.load() >= 4; }));
        stop_requests = true;
        for (std::thread& r : readers) r.join();

        EXPECT_EQ(echo_status, MORIX_SUCCESS);
        EXPECT_EQ(echoed.FrameSent, static_cast<std::uint32_t>(kHeldFrame)) << "the abort lands at the next frame";
        EXPECT_EQ(echoed.FrameReceived, echoed.FrameSent);
        ASSERT_NE(buffer_results, nullptr);
        MORIX_FreeRWBufferTestResultList(buffer_results);
        const int frames = g_frames_done.load();
        EXPECT_EQ(frames, kHeldFrame);
        EXPECT_TRUE(g_buffer_test_frames_seen.load() == 0 || g_buffer_test_frames_seen.load() == frames)
            << "the buffer test ran before the echo or after it, not within";
        EXPECT_EQ(g_rebuilds.load(), rebuilds + 1);
        EXPECT_EQ(g_rebuild_frames_seen.load(), frames) << "the rebuild ran after the echo";
        EXPECT_FALSE(g_rebuild_saw_buffer_test.load());
        MORIX_DidConfigChange();
        EXPECT_GT(g_event_polls.load(), polls) << "polls again once the tests are done";
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
    });
}

// A D-port test (about 90 virtual seconds) on port 1 and a loopback on port
// 2, on test threads of their own; request threads ask ports 3 and 4
// whether they boot from SAN and read their DCB settings; a request thread
// registers and unregisters alarm callbacks while the polling thread raises
// alarms; another aborts the tests.
std::atomic<long> g_alarms_seen{0};
void count_alarm(std::uint32_t, std::uint32_t, std::uint32_t, std::int64_t) { ++g_alarms_seen; }
void other_alarm(std::uint32_t, std::uint32_t, std::uint32_t, std::int64_t) { ++g_alarms_seen; }

TEST(FcTestThreads, DportAndLoopbackBesideBootQueriesAlarmsAndAnAbort) {
    json functions = json::array();
    for (std::uint32_t n = 1; n <= 4; ++n)
        functions.push_back(bktest::function(0x41, 0, static_cast<int>(n - 1),
                                             json::array({bktest::phys_port(n, {{"link_state2", 3}})})));
    const json host = bktest::host(json::array({bktest::adapter("DPT1", 0x2261, std::move(functions))}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        MORIX_SDMDevice dport_port = test_copy(1);
        ASSERT_EQ(MORIX_ConfigureAdapterDPortSettings(&dport_port, 1, 0), MORIX_SUCCESS);
        dport_port.DevicePortProperty.PortState = 1;
        dport_port.DevicePortProperty.PortSpeed = 22;
        MORIX_SDMDevice loop_port = test_copy(2);
        DiagTestParams params = MORIX_ResetToDefaultSettings(&loop_port, 0);
        params.TestCount = 1;

        MorixStatus dport_status = MORIX_STATUS_BAD;
        DPortTestResult dport_result{};
        std::thread dport([&] {
            const brenik::testing::ClockFollower pauses;
            dport_status = MORIX_DiagnosticDPortTestV2(&dport_port, &dport_result);
        });
        LoopbackTestResult loop_result{};
        std::thread loopback([&] {
            const brenik::testing::ClockFollower pauses;
            loop_result = MORIX_DiagnosticsLoopBackTest(&loop_port, &params);
        });
        std::atomic<bool> stop{false};
        std::atomic<long> requests{0};
        std::vector<std::thread> threads;
        for (const std::uint32_t host_no : {3u, 4u})
            threads.emplace_back([&, host_no] {
                MORIX_SDMDevice copy = test_copy(host_no);
                while (!stop.load()) {
                    std::uint8_t boots = 0xEE;
                    EXPECT_EQ(MORIX_FCIsConfigureToBootFromSAN(&copy, &boots), MORIX_SUCCESS);
                    EXPECT_EQ(boots, 0);
                    MORIX_DataCenterBridgingParams dcb{};
                    EXPECT_EQ(MORIX_GetMpiConfigTableParams(&copy, &dcb), MORIX_FUNCTION_NOT_APPLICABLE);
                    ++requests;
                }
            });
        threads.emplace_back([&] {
            while (!stop.load()) {
                EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(count_alarm), MORIX_SUCCESS);
                EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(other_alarm), MORIX_SUCCESS);
                EXPECT_EQ(MORIX_UnRegisterAlarmNotificationCallback(count_alarm), MORIX_SUCCESS);
                EXPECT_EQ(MORIX_UnRegisterAlarmNotificationCallback(other_alarm), MORIX_SUCCESS);
            }
        });
        threads.emplace_back([&] {
            while (!stop.load()) FC_GenerateHostNotificationAlarm(0, 0, 0, 0);
        });
        ASSERT_TRUE(brenik::testing::spin_until([&] { return requests.load() >= 20; }));
        std::thread([] { MORIX_AbortDiagTest(nullptr, 0); }).join();
        dport.join();
        loopback.join();
        stop = true;
        for (std::thread& t : threads) t.join();

        EXPECT_EQ(dport_status, MORIX_SUCCESS);
        EXPECT_EQ(std::count(std::begin(gAlarmCallbacks), std::end(gAlarmCallbacks), nullptr), MORIX_ALARM_SLOTS)
            << "every registration undone";
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
    });
}

}  // namespace
