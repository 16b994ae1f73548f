// What one configuration-change poll (FC_CorePollForAEN: the event sweep,
// then the port-state sweep) costs over a core list of 16 ports x 64 targets
// x 32 LUNs on the simulated host: real time per poll and per port, the
// driver callbacks of one poll per port and the alarms it raises; once with
// nothing changed, once with every port's state turned between polls (each
// poll then asks for a rebuild and raises an alarm per port). And the
// unified API's idle poll (MORIX_DidConfigChange: the device database
// guard's try, then the same poll) on 16 and 256 ports of 8 targets x 8
// LUNs: time and driver callbacks per poll. The lists are built once per
// shape, their pauses on the virtual clock. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/api_services.h"
#include "morix/morix_api.h"
#include "morix/discovery.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kPorts = 16;
constexpr std::size_t kTargets = 64;
constexpr std::size_t kLuns = 32;

std::atomic<long> g_alarms{0};

void count_alarm(uint32_t, uint32_t, uint32_t, int64_t) { ++g_alarms; }

// Builds the core list of a shape once (again when the shape changes);
// false when not every port came up.
bool host_loaded(std::size_t ports = kPorts, std::size_t targets = kTargets, std::size_t luns = kLuns) {
    static std::size_t loaded_shape[3] = {};
    const std::size_t shape[3] = {ports, targets, luns};
    if (std::equal(shape, shape + 3, loaded_shape)) return true;
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(ports, targets, luns).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    CoreInitializeDevices();
    if (GetDeviceList()->Count != ports) return false;
    std::copy(shape, shape + 3, loaded_shape);
    return true;
}

// Record 19's port_state of a port online and offline.
constexpr std::uint16_t kDriverOnline = 0;
constexpr std::uint16_t kDriverOffline = 1;

// Every port down (or up again): the state word of record 19, no event.
void turn_ports(bool down) {
    for (std::size_t p = 0; p < kPorts; ++p)
        bksim::set_port_state(bktest::inventory_port_host_no(p), {.port_state = down ? kDriverOffline : kDriverOnline},
                              false);
}

void BM_Poll(benchmark::State& state) {
    const bool turning = state.range(0) != 0;
    if (!host_loaded()) {
        state.SkipWithError("the host did not come up");
        return;
    }
    turn_ports(false);
    FC_CorePollForAEN();  // the words settle
    gAlarmCallbacks[0] = count_alarm;
    g_alarms = 0;
    long rebuilds = 0;
    bool down = false;
    for (auto _ : state) {
        if (turning) {
            state.PauseTiming();
            down = !down;
            turn_ports(down);
            guConfigChanged = 0;
            state.ResumeTiming();
        }
        FC_CorePollForAEN();
        rebuilds += guConfigChanged != 0 ? 1 : 0;
    }
    const double polls = static_cast<double>(state.iterations());
    state.counters["alarms/poll"] = static_cast<double>(g_alarms.load()) / polls;
    state.counters["rebuild_asked"] = static_cast<double>(rebuilds) / polls;
    state.counters["per_port"] =
        benchmark::Counter(kPorts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    gAlarmCallbacks[0] = nullptr;
    count_callbacks(state, "port", kPorts, [] { FC_CorePollForAEN(); });
    turn_ports(false);
}
BENCHMARK(BM_Poll)->ArgName("turning")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The API's poll with nothing changed: the guard's try and the poll.
void BM_ApiIdlePoll(benchmark::State& state) {
    constexpr std::size_t kApiTargets = 8;
    constexpr std::size_t kApiLuns = 8;
    const auto ports = static_cast<std::size_t>(state.range(0));
    if (!host_loaded(ports, kApiTargets, kApiLuns)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    MORIX_DidConfigChange();  // the words settle
    guConfigChanged = 0;
    long changed = 0;
    for (auto _ : state) changed += MORIX_DidConfigChange() != 0 ? 1 : 0;
    state.counters["changed"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
    count_callbacks(state, "poll", 1, [] { MORIX_DidConfigChange(); });
}
BENCHMARK(BM_ApiIdlePoll)->ArgName("ports")->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
