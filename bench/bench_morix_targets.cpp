// What the discovered-target work costs on a simulated host of 16 ports
// with 256 (and, for comparison, 64) targets of one LUN each: the lookup by
// port name of the first, middle and last target of a port
// (FindTargetInTargetListByWWPN, which refreshes the records it walks from
// the driver's table), the target display of every port
// (DisplayAllHBATargetInfo) and the link-speed set of every target of every
// port (SetFCTargetLinkSpeedAllTargetsAllHBAs, one code for all targets).
// For comparison, the same sets made straight through the FC library
// (SDSetTargetIDMALinkSpeed per target): the simulated driver's own cost,
// which keeps its state on disk after each set. Reported: real time per call
// and per target, and the driver callbacks of one call. Run the program through cmake/ctest-launcher or as root
// (private IPC namespace).
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/targetbeacon.h"
#include "morix/targetlinkspeed.h"
#include "morix/targetlookup.h"
#include "morix/targetviews.h"

#include "bk_inventory_host.h"
#include "bk_test_host.h"
#include "bksdm/sd_port.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kPorts = 16;
constexpr const char* kEveryTargetCode = "8";

// The tool device list of kPorts ports with `targets` targets each, built
// once per size; false when the host did not come up whole.
bool load_host(std::size_t targets) {
    static std::size_t loaded = 0;
    if (loaded == targets) return true;
    loaded = 0;
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(kPorts, targets, 1).dump());
    bksim::reset_state();
    {
        const brenik::testing::ClockFollower pauses;
        TUVOReinitializeDevices();
    }
    if (GetMyDeviceList()->Count != kPorts) return false;
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceTargetList.Count != targets) return false;
    loaded = targets;
    return true;
}

// Real time per `per` units of one iteration, under `name`.
void time_per(benchmark::State& state, const char* name, double per) {
    state.counters[name] =
        benchmark::Counter(per, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void discard(int, const char*) {}

// Lookup of the target at the given position (0 first, 1 middle, 2 last)
// of the first port.
void BM_FindTargetByWWPN(benchmark::State& state) {
    const auto targets = static_cast<std::size_t>(state.range(0));
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const std::array<std::size_t, 3> positions{0, targets / 2, targets - 1};
    const std::size_t t = positions.at(static_cast<std::size_t>(state.range(1)));
    SDMDevice* device = GetMyDeviceList()->Head;
    const auto wwpn = bktest::inventory_target_wwpn(0, t);
    if (FindTargetInTargetListByWWPN(device, wwpn.data()) == nullptr) {
        state.SkipWithError("the target was not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(FindTargetInTargetListByWWPN(device, wwpn.data()));
    time_per(state, "per_target_walked", static_cast<double>(t + 1));
    count_callbacks(state, "lookup", 1, [&] { FindTargetInTargetListByWWPN(device, wwpn.data()); });
}
BENCHMARK(BM_FindTargetByWWPN)
    ->ArgsProduct({{64, 256}, {0, 1, 2}})
    ->ArgNames({"targets", "position"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_DisplayAllHBATargetInfo(benchmark::State& state) {
    const auto targets = static_cast<std::size_t>(state.range(0));
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    zefxSetCaptureHook(discard);
    if (DisplayAllHBATargetInfo(TARGET_VIEW_DETAIL) != 0) {
        zefxSetCaptureHook(nullptr);
        state.SkipWithError("the display failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(DisplayAllHBATargetInfo(TARGET_VIEW_DETAIL));
    time_per(state, "per_target", static_cast<double>(kPorts * targets));
    count_callbacks(state, "target", static_cast<double>(kPorts * targets),
                    [] { DisplayAllHBATargetInfo(TARGET_VIEW_DETAIL); });
    zefxSetCaptureHook(nullptr);
}
BENCHMARK(BM_DisplayAllHBATargetInfo)->Arg(64)->Arg(256)->ArgName("targets")->Unit(benchmark::kMillisecond)->UseRealTime();

// Every target of every port set to one code (an entry with an all-zero
// port name), as the command line asks it for all adapters.
int set_all() {
    constexpr std::array<std::uint8_t, 8> kEveryTarget{};
    AddTargetToBeaconTargetList(nullptr, kEveryTarget.data(), kEveryTargetCode, 0, 0);
    return SetFCTargetLinkSpeedAllTargetsAllHBAs();
}

void BM_SetLinkSpeedAllTargetsAllHBAs(benchmark::State& state) {
    const auto targets = static_cast<std::size_t>(state.range(0));
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    zefxSetCaptureHook(discard);
    bAllHBA = 1;
    if (set_all() != 0) {
        state.SkipWithError("the sets did not all apply");
    } else {
        for (auto _ : state) benchmark::DoNotOptimize(set_all());
        time_per(state, "per_target", static_cast<double>(kPorts * targets));
        count_callbacks(state, "target", static_cast<double>(kPorts * targets), [] { set_all(); });
    }
    bAllHBA = 0;
    zefxSetCaptureHook(nullptr);
}
BENCHMARK(BM_SetLinkSpeedAllTargetsAllHBAs)
    ->Arg(64)
    ->Arg(256)
    ->ArgName("targets")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: every target's set asked of the FC library directly.
void set_all_through_library() {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        for (SDMTarget* t = d->DeviceTargetList.Head; t != nullptr; t = t->Next) {
            std::array<std::uint8_t, 8> wwpn{};
            std::copy_n(t->DiscTargetProperty.PortWWN, wwpn.size(), wwpn.begin());
            DESTINATIONADDRESS address = bktest::by_port_wwn(wwpn);
            benchmark::DoNotOptimize(SDSetTargetIDMALinkSpeed(d->DeviceHandle, 0, 1, &address, 8));
        }
}

void BM_DriverSetsOnly(benchmark::State& state) {
    const auto targets = static_cast<std::size_t>(state.range(0));
    if (!load_host(targets)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    for (auto _ : state) set_all_through_library();
    time_per(state, "per_target", static_cast<double>(kPorts * targets));
}
BENCHMARK(BM_DriverSetsOnly)->Arg(64)->Arg(256)->ArgName("targets")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
