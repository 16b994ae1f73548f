// What the unified API's rebuilds cost over the simulated host, on 16 FC
// ports x 64 targets x 32 LUNs and on four times the ports, each host with
// 32 NIC functions on its adapters:
// - the backup build with its swap (MORIX_UpdateBackupAdapterList, then
//   MORIX_SwapBackupToMainAdapterList), the polling thread's rebuild;
// - the refresh (MORIX_RefreshData: stop and start again).
// Per row: real time per run, the driver callbacks of one run per port, the
// bytes the run copies into the tree (records, target and LUN copies), the
// share of the run spent rebuilding the device database
// (TUVOReinitializeDevices, timed through the linker's --wrap), the NIC
// library calls of one run per NIC function and the share of the run spent
// in the NIC half of the build (BuildAdapterInfoForNIC, wrapped too), and
// the process's peak RSS after the row. Pauses run on the virtual clock; a
// fresh copy of the SNIA registry is bound over /etc/hba.conf (the start
// registers the FC library there). Run the program through
// cmake/ctest-launcher (private mount and IPC namespaces).
#include "morix/morix_api.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>

extern "C" int __real_TUVOReinitializeDevices(void);
// The NIC half of the build, morix::api::nic::BuildAdapterInfoForNIC, by
// its linker name.
extern "C" int __real__ZN5morix3api3nic22BuildAdapterInfoForNICEP13_morix_list_t(_morix_list_t* adapters);

namespace {

constexpr std::size_t kTargets = 64;
constexpr std::size_t kLuns = 32;
constexpr std::size_t kNicFunctions = 32;

// Real time spent rebuilding the device database, and in the NIC half.
std::chrono::nanoseconds g_rebuild_time{0};
std::chrono::nanoseconds g_nic_time{0};

template <class Call>
auto timed(std::chrono::nanoseconds& total, Call call) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = call();
    total += std::chrono::steady_clock::now() - start;
    return result;
}

}  // namespace

extern "C" int __wrap_TUVOReinitializeDevices(void) {
    return timed(g_rebuild_time, [] { return __real_TUVOReinitializeDevices(); });
}

extern "C" int __wrap__ZN5morix3api3nic22BuildAdapterInfoForNICEP13_morix_list_t(_morix_list_t* adapters) {
    return timed(g_nic_time, [&] { return __real__ZN5morix3api3nic22BuildAdapterInfoForNICEP13_morix_list_t(adapters); });
}

namespace {

// The library started over the host of `ports` ports (once per shape); an
// error text when it could not be.
std::string start_over(std::size_t ports) {
    static std::size_t started_ports = 0;
    if (started_ports == ports) return {};
    static const std::string registry = brenik::testing::snia::mount_fixture_copy();
    if (!registry.empty()) return registry;
    if (started_ports != 0) MORIX_Uninitialize();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(ports, kTargets, kLuns, {{"nic_functions", kNicFunctions}}).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    if (MORIX_Initialize(0, nullptr) != MORIX_SUCCESS) return "MORIX_Initialize failed";
    const _morix_list_t* tree = MORIX_GetAdapterList();
    std::size_t fc = 0;
    std::size_t nic = 0;
    for (auto* a = static_cast<const _morix_adapter_t*>(tree->Head); a != nullptr; a = a->Next)
        for (auto* p = static_cast<const _morix_phy_port_t*>(a->PhyPortList->Head); p != nullptr; p = p->Next)
            for (auto* f = static_cast<const _morix_protocol_t*>(p->ProtocolList->Head); f != nullptr; f = f->Next)
                ++(f->ProtocolType == MORIX_PROTOCOL_NIC ? nic : fc);
    if (fc != ports || nic != kNicFunctions) return "not every port came up";
    started_ports = ports;
    return {};
}

// The bytes of the tree's records and copies.
double tree_bytes(const _morix_list_t* tree) {
    std::size_t bytes = sizeof *tree;
    for (auto* a = static_cast<const _morix_adapter_t*>(tree->Head); a != nullptr; a = a->Next) {
        bytes += sizeof *a + sizeof(_morix_list_t);
        for (auto* p = static_cast<const _morix_phy_port_t*>(a->PhyPortList->Head); p != nullptr; p = p->Next) {
            bytes += sizeof *p + sizeof(_morix_list_t);
            for (auto* f = static_cast<const _morix_protocol_t*>(p->ProtocolList->Head); f != nullptr; f = f->Next) {
                bytes += sizeof *f;
                for (const MORIX_SDMTarget* t = f->FCInfo.Device.TargetList.Head; t != nullptr; t = t->Next)
                    bytes += sizeof *t + t->LunList.Count * sizeof(MORIX_SDMLun);
            }
        }
    }
    return static_cast<double>(bytes);
}

double peak_rss_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

template <class Run>
void measure(benchmark::State& state, Run run) {
    const auto ports = static_cast<std::size_t>(state.range(0));
    if (const std::string why = start_over(ports); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const brenik::testing::ClockFollower pauses;
    g_rebuild_time = {};
    g_nic_time = {};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) run();
    const auto elapsed = static_cast<double>(std::max<std::int64_t>((std::chrono::steady_clock::now() - start).count(), 1));
    state.counters["rebuild_share"] = static_cast<double>(g_rebuild_time.count()) / elapsed;
    state.counters["nic_share"] = static_cast<double>(g_nic_time.count()) / elapsed;
    state.counters["tree_bytes"] = tree_bytes(MORIX_GetAdapterList());
    count_callbacks(state, "port", static_cast<double>(ports), run);
    state.counters["cna/nic_function"] =
        static_cast<double>(bksim::nic_journal().size()) / static_cast<double>(kNicFunctions);
    state.counters["peak_rss"] = peak_rss_bytes();
}

void BM_BackupAndSwap(benchmark::State& state) {
    measure(state, [] {
        MORIX_UpdateBackupAdapterList();
        MORIX_SwapBackupToMainAdapterList();
    });
}
BENCHMARK(BM_BackupAndSwap)->ArgName("ports")->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshData(benchmark::State& state) {
    measure(state, [] { MORIX_RefreshData(); });
}
BENCHMARK(BM_RefreshData)->ArgName("ports")->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
