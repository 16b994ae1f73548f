// What one sampling pass of the FC monitors and diagnostics costs per port
// on the simulated host: a statistics reading (GetHBAStatistics), a link
// status pass over a port with 0, 16 or 64 targets (GetLinkStatus, the list
// freed after each pass as its callers do) and one loopback pass
// (DiagnosticsLoopBackTest, the driver answering success at once). Reported:
// real time per port, the driver callbacks of one pass per port, and the
// bytes one pass allocates through the engine's allocator and operator new.
// Run the program through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/coreutil.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/discovery.h"
#include "morix/hba.h"
#include "morix/linkstatus.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_counting_allocator.h"
#include "bench_journal.h"
#include "bench_morix_main.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" void* __real_CoreZMalloc(std::size_t size);

namespace {

constexpr std::size_t kPorts = 4;

std::atomic<std::size_t> g_engine_bytes{0};

}  // namespace

// The engine's own allocations, counted on their way to the real allocator.
extern "C" void* __wrap_CoreZMalloc(std::size_t size) {
    g_engine_bytes += size;
    return __real_CoreZMalloc(size);
}

namespace {

// Loads a host of kPorts ports with `targets` targets each afresh; false
// when not every port came up.
bool load_host(std::size_t targets) {
    static std::size_t loaded = SIZE_MAX;
    if (loaded == targets) return true;
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(kPorts, targets, 0).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    CoreInitializeDevices();
    if (GetDeviceList()->Count != kPorts) return false;
    loaded = targets;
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

template <typename Pass>
void run(benchmark::State& state, std::size_t targets, Pass pass) {
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const std::vector<SDMDevice*> devices = ports();
    const brenik::testing::ClockFollower pauses;
    for (auto _ : state)
        for (SDMDevice* device : devices) pass(device);
    state.counters["per_port"] =
        benchmark::Counter(static_cast<double>(devices.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    count_one_pass(state, devices, pass);
}

void BM_Statistics(benchmark::State& state) {
    run(state, 0, [](SDMDevice* device) { benchmark::DoNotOptimize(GetHBAStatistics(device)); });
    FreeHBAStatisticList();
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LinkStatus(benchmark::State& state) {
    run(state, static_cast<std::size_t>(state.range(0)),
        [](SDMDevice* device) { FreeLinkStatusResultList(GetLinkStatus(device)); });
    DeleteAllDevicesInLinkStatusList();
}
BENCHMARK(BM_LinkStatus)->ArgName("targets")->Arg(0)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
