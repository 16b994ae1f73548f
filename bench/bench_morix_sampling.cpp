// What one sampling pass of the FC monitors and diagnostics costs per port
// on the simulated host: a statistics reading (GetHBAStatistics), a link
// status pass over a port with 0, 16 or 64 targets (GetLinkStatus, the list
// freed after each pass as its callers do), the same pass as the link status
// monitor makes it with its two CSV lines appended, one loopback pass
// (DiagnosticsLoopBackTest, the driver answering success at once), a SAN
// congestion query over 0, 16 or 64 targets (GetSCMRStatistics, the list
// freed), a private statistics reading (GetAdapterFwPrivateStatsData) and a
// bandwidth reading (GetHBABandwidth); and the temperature of 16 adapters
// in one list (ReadTemperatureAllAdapters), per adapter. The readings that
// space themselves from a port's previous one are run with SetRate 0, so
// that they never sleep. Reported: real time per port (or adapter), the
// driver callbacks of one pass per port, and the bytes one pass allocates
// through the engine's allocator and operator new.
// Run the program through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/coreutil.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/discovery.h"
#include "morix/bandwidth.h"
#include "morix/cnamonitoring.h"
#include "morix/orvelmonitoring.h"
#include "morix/ossimpl.h"
#include "morix/fwprivstats.h"
#include "morix/hba.h"
#include "morix/hbatemperature.h"
#include "morix/linkstatus.h"
#include "morix/rebuild.h"
#include "morix/sancongestion.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_counting_allocator.h"
#include "bench_journal.h"
#include "bench_morix_main.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

extern "C" void* __real_CoreZMalloc(std::size_t size);

namespace {

constexpr std::size_t kPorts = 4;
// Two ports to an adapter.
constexpr std::size_t kTemperatureAdapters = 16;
// The driver's congestion management of the second generation on every port.
constexpr std::uint32_t kCongestionV2 = 0x4000000;

std::atomic<std::size_t> g_engine_bytes{0};

}  // namespace

// The engine's own allocations, counted on their way to the real allocator.
extern "C" void* __wrap_CoreZMalloc(std::size_t size) {
    g_engine_bytes += size;
    return __real_CoreZMalloc(size);
}

namespace {

// Loads a host of `port_count` ports with `targets` targets each afresh,
// the tool device list built over it; false when not every port came up.
bool load_host(std::size_t targets, std::size_t port_count = kPorts) {
    static std::tuple<std::size_t, std::size_t> loaded{SIZE_MAX, SIZE_MAX};
    if (loaded == std::tuple{targets, port_count}) return true;
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    const nlohmann::json options = {{"driver", {{"attrib", kCongestionV2}}}};
    bksim::use_description(bktest::inventory_host(port_count, targets, 0, options).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    CoreInitializeDevices();
    if (GetDeviceList()->Count != port_count) return false;
    BuildTUVODevices();
    loaded = {targets, port_count};
    return true;
}

std::vector<SDMDevice*> ports() {
    std::vector<SDMDevice*> all;
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) all.push_back(d);
    return all;
}

// One pass over every port, counted: callbacks by id and bytes allocated
// (operator new's peak is reset first, so its growth is this pass's).
template <typename Pass>
void count_one_pass(benchmark::State& state, const std::vector<SDMDevice*>& devices, Pass pass) {
    g_peak = g_in_use.load();
    const std::size_t engine_before = g_engine_bytes.load();
    const std::size_t new_before = g_peak.load();
    const double n = static_cast<double>(devices.size());
    count_callbacks(state, "port", n, [&] {
        for (SDMDevice* device : devices) pass(device);
    });
    state.counters["engine_bytes/port"] = static_cast<double>(g_engine_bytes.load() - engine_before) / n;
    state.counters["new_peak_bytes/port"] = static_cast<double>(g_peak.load() - new_before) / n;
}

// SetRate 0 while it lives: a reading in the same second as the port's
// previous one does not sleep first.
class NoSpacing {
public:
    NoSpacing() {
        GetStatisticsUserConfig("SetRate", saved_);
        AddUserDataForHBAStatistics("SetRate", "0", 2);
    }
    ~NoSpacing() { AddUserDataForHBAStatistics("SetRate", saved_, 2); }
    NoSpacing(const NoSpacing&) = delete;
    NoSpacing& operator=(const NoSpacing&) = delete;

private:
    char saved_[USER_HBA_STAT_VALUE_SIZE] = {};
};

// Times `pass` over every port of `devices`, per port, then counts one
// more pass.
template <typename Pass>
void time_passes(benchmark::State& state, const std::vector<SDMDevice*>& devices, Pass pass) {
    for (auto _ : state)
        for (SDMDevice* device : devices) pass(device);
    state.counters["per_port"] =
        benchmark::Counter(static_cast<double>(devices.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    count_one_pass(state, devices, pass);
}

template <typename Pass>
void run(benchmark::State& state, std::size_t targets, Pass pass) {
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const brenik::testing::ClockFollower pauses;
    time_passes(state, ports(), pass);
}

void BM_Statistics(benchmark::State& state) {
    run(state, 0, [](SDMDevice* device) { benchmark::DoNotOptimize(GetHBAStatistics(device)); });
    FreeHBAStatisticList();
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The passes that read a port's targets, with none, some and many of them.
void per_target_count(benchmark::internal::Benchmark* b) {
    b->ArgName("targets")->Arg(0)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_LinkStatus(benchmark::State& state) {
    run(state, static_cast<std::size_t>(state.range(0)),
        [](SDMDevice* device) { FreeLinkStatusResultList(GetLinkStatus(device)); });
    DeleteAllDevicesInLinkStatusList();
}
BENCHMARK(BM_LinkStatus)->Apply(per_target_count);

void BM_LoopbackPass(benchmark::State& state) {
    InitializeUserDiagnosticsTable(0);
    run(state, 0, [](SDMDevice* device) {
        DiagTestParams params{};
        CopyUserDiagnosticsDataToDiagTable(device, &params, 0);
        benchmark::DoNotOptimize(DiagnosticsLoopBackTest(device, &params));
    });
    FreeDiagLoopBackList();
}
BENCHMARK(BM_LoopbackPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LinkStatusMonitorPass(benchmark::State& state) {
    const std::string port_file = brenik::paths::resolve("/tmp/bench_link_port.csv");
    const std::string targets_file = brenik::paths::resolve("/tmp/bench_link_targets.csv");
    run(state, static_cast<std::size_t>(state.range(0)), [&](SDMDevice* device) {
        MORIX_LinkStatus* list = GetLinkStatus(device);
        ExportFcHBALinkStatusResultToCsvFile(list, port_file.c_str());
        ExportFcTargetLinkStatusResultToCsvFile(list, targets_file.c_str());
        FreeLinkStatusResultList(list);
    });
    DeleteAllDevicesInLinkStatusList();
    std::remove(port_file.c_str());
    std::remove(targets_file.c_str());
}
BENCHMARK(BM_LinkStatusMonitorPass)->Apply(per_target_count);

void BM_CongestionStatistics(benchmark::State& state) {
    std::size_t entries = 0;
    std::size_t passes = 0;
    run(state, static_cast<std::size_t>(state.range(0)), [&](SDMDevice* device) {
        MORIX_SANCONGTMGMTV2* list = nullptr;
        benchmark::DoNotOptimize(GetSCMRStatistics(device, &list));
        for (const MORIX_SANCONGTMGMTV2* e = list; e != nullptr; e = e->Next) ++entries;
        ++passes;
        FreeScmrStatsList(list);
    });
    // One entry for the port and one per target when the query is served.
    state.counters["entries/port"] = static_cast<double>(entries) / static_cast<double>(passes);
}
BENCHMARK(BM_CongestionStatistics)->Apply(per_target_count);

void BM_FwPrivateStats(benchmark::State& state) {
    const NoSpacing no_spacing;
    std::uint8_t record[FW_PRIV_STATS_SIZE];
    run(state, 0, [&](SDMDevice* device) {
        benchmark::DoNotOptimize(GetAdapterFwPrivateStatsData(device, record, FW_PRIV_STATS_SIZE));
    });
}
BENCHMARK(BM_FwPrivateStats)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Bandwidth(benchmark::State& state) {
    const NoSpacing no_spacing;
    BandwidthHistoryEntry reading{};
    run(state, 0, [&](SDMDevice* device) { benchmark::DoNotOptimize(GetHBABandwidth(device, &reading)); });
}
BENCHMARK(BM_Bandwidth)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One list of every adapter's temperature, timed and counted per adapter.
void BM_TemperatureAllAdapters(benchmark::State& state) {
    if (!load_host(0, 2 * kTemperatureAdapters)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const NoSpacing no_spacing;
    std::size_t listed = 0;
    const auto one_list = [&] {
        BoardTemperatureEntry* list = ReadTemperatureAllAdapters();
        for (const BoardTemperatureEntry* e = list; e != nullptr; e = e->Next) ++listed;
        FreeBoardTemperatureList(list);
    };
    {
        const brenik::testing::ClockFollower pauses;
        for (auto _ : state) one_list();
    }
    const double adapters = static_cast<double>(kTemperatureAdapters);
    state.counters["per_adapter"] = benchmark::Counter(
        adapters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["entries/list"] = static_cast<double>(listed) / static_cast<double>(state.iterations());
    g_peak = g_in_use.load();
    const std::size_t engine_before = g_engine_bytes.load();
    const std::size_t new_before = g_peak.load();
    count_callbacks(state, "adapter", adapters, one_list);
    state.counters["engine_bytes/adapter"] = static_cast<double>(g_engine_bytes.load() - engine_before) / adapters;
    state.counters["new_peak_bytes/adapter"] = static_cast<double>(g_peak.load() - new_before) / adapters;
}
BENCHMARK(BM_TemperatureAllAdapters)->Unit(benchmark::kMicrosecond)->UseRealTime();


// ---- Converged statistics ----------------------------------------------------------
// They load a host of converged adapters (four ports): they run after the
// benchmarks above, whose host load_host would otherwise take for loaded.

bool load_converged_host() {
    static bool loaded = false;
    if (loaded) return true;
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(kPorts, 0, 0, {{"device_id", 0x8001}}).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    // The tool's start makes the critical section every engine call takes.
    OSSInitCriticalSection();
    CoreInitializeDevices();
    if (GetDeviceList()->Count != kPorts) return false;
    BuildTUVODevices();
    loaded = true;
    return true;
}

// One read of a port's DCE block over the real FC library, per port.
void BM_CnaStatisticsRead(benchmark::State& state) {
    if (!load_converged_host()) {
        state.SkipWithError("the converged host did not come up");
        return;
    }
    std::vector<std::uint8_t> block(CNA_STAT_BLOCK_SIZE);
    const auto read = [&](SDMDevice* device) {
        benchmark::DoNotOptimize(GetCnaStatisticsInfo(device, block.data(), CNA_STAT_BLOCK_SIZE));
    };
    time_passes(state, ports(), read);
}
BENCHMARK(BM_CnaStatisticsRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The conversion of a block read once: load and sort of the 80 counters,
// per sort type (0 table order, 1-2 by name, 3-4 by value).
void BM_CnaStatisticsLoadSort(benchmark::State& state) {
    if (!load_converged_host()) {
        state.SkipWithError("the converged host did not come up");
        return;
    }
    std::vector<std::uint8_t> block(CNA_STAT_BLOCK_SIZE);
    if (GetCnaStatisticsInfo(ports().front(), block.data(), CNA_STAT_BLOCK_SIZE) != 0) {
        state.SkipWithError("the DCE block was not read");
        return;
    }
    g_MaxStatEntryNum = static_cast<std::uint16_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable));
    std::vector<CnaStatEntry> entries(g_MaxStatEntryNum);
    g_pSorted64BitStatTable = entries.data();
    g_iSortType = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        LoadCnaStatTableStructure(block.data(), CNA_STAT_BLOCK_SIZE, DCE_64BitStatTable);
        SortCnaStatTable();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["counters"] = g_MaxStatEntryNum;
    g_iSortType = CNA_SORT_TABLE;
    g_pSorted64BitStatTable = nullptr;
}
BENCHMARK(BM_CnaStatisticsLoadSort)->ArgName("sort")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The engine chip's statistics display of a 1,528-byte block.
void BM_AsicPrint(benchmark::State& state) {
    std::vector<std::uint8_t> block(1528);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (auto _ : state) OrvelPrintASICStats(block.data(), static_cast<std::uint16_t>(block.size()));
}
BENCHMARK(BM_AsicPrint)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
