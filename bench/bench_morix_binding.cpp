// What automatic persistent binding costs on a simulated host of 16 ports
// with 255 targets each, every target unbound: the all-adapters command
// (AutoConfigureTargetPersistentBindingAllHBAs: each port's bindings
// loaded, its targets refreshed and bound under the lowest free IDs, the
// port saved through the failover layer into an old-form store of its own
// driver module, behind the legacy-layer fake); and the save's target ID
// check (checkForInvalidAndDuplicateID) over a binding list of 255 nodes.
// Reported: real time per call, per port and per target; the driver
// callbacks, the failover reads (persistent and current target and LUN
// data) and the failover driver's requests per port; the bindings each
// port's store holds afterwards. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/autobinding.h"
#include "morix/bkfoapi.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/targetitems.h"
#include "seams.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPorts = 16;
constexpr std::size_t kTargets = 255;

std::uint64_t g_target_data_reads = 0;
std::uint64_t g_lun_data_reads = 0;

// The failover layer's store writes run no command.
int g_runner_calls = 0;

void discard(int, const char*) {}

// The tool device list of kPorts ports with kTargets targets each, built
// once; false when the host did not come up whole.
bool load_host() {
    static bool loaded = false;
    if (loaded) return true;
    bksim::use_description(bktest::inventory_host(kPorts, kTargets, 1).dump());
    bksim::reset_state();
    {
        const brenik::testing::ClockFollower pauses;
        TUVOReinitializeDevices();
    }
    if (GetMyDeviceList()->Count != kPorts) return false;
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceTargetList.Count != kTargets) return false;
    morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "bench", "5.10.0-bench", "x86_64"}; });
    morix::seams::set_runner([](const std::vector<std::string>&, morix::seams::Output) {
        ++g_runner_calls;
        return 0;
    });
    loaded = true;
    return true;
}

// The legacy layer's records: each port's instance names a driver module of
// its own ("bkafc10", "bkafc11" ...), so that each port's bindings fill an
// options line of their own in the old-form store.
std::unique_ptr<morix::legacy::testing::Fake> fake_layer() {
    auto fake = std::make_unique<morix::legacy::testing::Fake>();
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        const std::string module = "bkafc" + std::to_string(10 + d->DeviceNumber);
        bkapi_priv_db_t& r = fake->add_record(d->DeviceNumber, module);
        std::memcpy(r.wwpn, d->DevicePortProperty.WWN, sizeof r.wwpn);
    }
    return fake;
}

// An old-form store without bindings.
bool fresh_store() {
    const std::string etc = brenik::paths::resolve("/etc");
    std::filesystem::remove_all(etc);
    return brenik::paths::make_dirs(etc, false) &&
           brenik::files::write_atomic(etc + "/modules.conf", "alias scsi bkafc10\n", 0644);
}

// The bindings every port's store holds, on average.
double bindings_per_port() {
    std::size_t bound = 0;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        FreeTargetItemList();
        GetTargetItemBindingListfromHBA(d, 1);
        bound += GetTotalTargetInTargetItemList();
    }
    FreeTargetItemList();
    return static_cast<double>(bound) / kPorts;
}

void per_unit(benchmark::State& state, const char* name, double per) {
    state.counters[name] =
        benchmark::Counter(per, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AutoConfigureAllHBAs(benchmark::State& state) {
    if (!load_host()) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const auto fake = fake_layer();
    zefxSetCaptureHook(discard);
    for (auto _ : state) {
        state.PauseTiming();
        const bool fresh = fresh_store();
        state.ResumeTiming();
        if (!fresh) {
            state.SkipWithError("the store could not be reset");
            break;
        }
        benchmark::DoNotOptimize(AutoConfigureTargetPersistentBindingAllHBAs());
    }
    per_unit(state, "per_port", static_cast<double>(kPorts));
    per_unit(state, "per_target", static_cast<double>(kPorts * kTargets));

    // One more run, counted.
    fresh_store();
    g_target_data_reads = g_lun_data_reads = 0;
    g_runner_calls = 0;
    fake->journal.clear();
    count_callbacks(state, "port", static_cast<double>(kPorts), [] { AutoConfigureTargetPersistentBindingAllHBAs(); });
    state.counters["target_data_reads/port"] = static_cast<double>(g_target_data_reads) / kPorts;
    state.counters["lun_data_reads/port"] = static_cast<double>(g_lun_data_reads) / kPorts;
    state.counters["fo_driver_requests/port"] = static_cast<double>(fake->journal.size()) / kPorts;
    state.counters["runner_calls/port"] = static_cast<double>(g_runner_calls) / kPorts;
    state.counters["bindings/port"] = bindings_per_port();
    zefxSetCaptureHook(nullptr);
}
BENCHMARK(BM_AutoConfigureAllHBAs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's ID check over a binding list of 255 nodes with IDs 0 to 254
// (no finding: every pair compared).
void BM_CheckForInvalidAndDuplicateID(benchmark::State& state) {
    if (!load_host()) {
        state.SkipWithError("the host did not come up");
        return;
    }
    SDMDevice* device = GetMyDeviceList()->Head;
    FreeTargetItemList();
    for (std::uint16_t id = 0; id < kTargets; ++id) {
        const auto port = bktest::inventory_target_wwpn(0, id);
        const auto node = bktest::inventory_target_wwnn(0, id);
        const std::uint8_t port_id[3] = {0x20, static_cast<std::uint8_t>(id + 1), static_cast<std::uint8_t>(id + 1)};
        AddConfiguredTargetItemToList(node.data(), port.data(), port_id, id, 0);
    }
    if (GetTotalTargetInTargetItemList() != kTargets || checkForInvalidAndDuplicateID(device) != 0) {
        FreeTargetItemList();
        state.SkipWithError("the binding list is not as built");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(checkForInvalidAndDuplicateID(device));
    per_unit(state, "per_node", static_cast<double>(kTargets));
    FreeTargetItemList();
}
BENCHMARK(BM_CheckForInvalidAndDuplicateID)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The failover layer's target and LUN data reads, counted on their way to
// the engine's own (the linker's --wrap).
extern "C" uint32_t __real_ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey* names,
                                              FoPortSummaryList* list, uint16_t persistent);
extern "C" uint32_t __wrap_ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey* names,
                                              FoPortSummaryList* list, uint16_t persistent) {
    ++g_target_data_reads;
    return __real_ISDFoGetTargetData(handle, instance, names, list, persistent);
}
extern "C" uint32_t __real_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent);
extern "C" uint32_t __wrap_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent) {
    ++g_lun_data_reads;
    return __real_ISDFoGetLunData(handle, instance, names, list, persistent);
}

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
