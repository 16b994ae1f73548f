// What the firmware preload version costs per FC port: the read that the
// unified API's FC back end makes for every port instance it reports
// (GetFwPreloadVersionFromAdapter: region size query, whole-region read,
// version take), then the free, on 16 ports of one chip family: chip type
// 12 (0x2532, 64 KiB table region), 25 (0x2261, 128 KiB) and 27 (0x2281,
// 128 KiB, the active set's copy chosen by the active-regions query). Ports
// and regions as the configuration-table test hosts describe them. Counters:
// real time per call, and per call the flash bytes moved over the
// management channel (callback 21 chunks) and the callback-21 calls, from
// the driver's journal of one round of 16 calls. Run through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/discovery.h"
#include "fwtable_internal.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "config_table_hosts.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kFlashCallback = 21;
constexpr std::size_t kPorts = 16;
constexpr std::uint16_t kFamilies[] = {0x2532, 0x2261, 0x2281};

// Adapters of each family, copies of its configuration-table adapter with
// serials, buses and host numbers of their own, until it has 16 ports.
bktest::json bench_host() {
    bktest::json adapters = bktest::json::array();
    std::uint32_t next_host = 1;
    int bus = 0x10;
    for (const std::uint16_t device_id : kFamilies) {
        const bktest::json model = famhost::config_table_description(device_id, 0x0175)["adapters"][0];
        std::size_t ports = 0;
        for (int copy = 0; ports < kPorts; ++copy) {
            bktest::json a = model;
            a["serial"] = famhost::config_table_serial(device_id) + "-" + std::to_string(copy);
            for (bktest::json& function : a["functions"]) {
                function["bus"] = bus;
                for (bktest::json& port : function["ports"]) {
                    port = bktest::phys_port(next_host++);
                    ++ports;
                }
            }
            ++bus;
            adapters.push_back(std::move(a));
        }
    }
    return bktest::host(std::move(adapters));
}

// The discovered ports of each family; empty when the host did not come up.
const std::map<std::uint16_t, std::vector<SDMDevice*>>& bench_ports() {
    static const std::map<std::uint16_t, std::vector<SDMDevice*>> ports = [] {
        std::map<std::uint16_t, std::vector<SDMDevice*>> out;
        bksim::clear_injections();
        bksim::use_description(bench_host().dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        CoreInitializeDevices();
        for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
            out[d->DeviceChipProperty.DeviceID].push_back(d);
        return out;
    }();
    return ports;
}

// One call per port, each followed by the free, as the FC back end does;
// false on any failed read.
bool one_round(const std::vector<SDMDevice*>& ports) {
    bool ok = true;
    for (SDMDevice* port : ports) {
        ok = GetFwPreloadVersionFromAdapter(port) == 0 && GetFwPreloadVersion() != nullptr && ok;
        FreeFwPreloadVersion();
    }
    return ok;
}

void BM_PreloadVersionPerPort(benchmark::State& state) {
    const auto device_id = static_cast<std::uint16_t>(state.range(0));
    const auto found = bench_ports().find(device_id);
    if (found == bench_ports().end() || found->second.size() != kPorts) {
        state.SkipWithError("the host's ports did not come up");
        return;
    }
    const std::vector<SDMDevice*>& ports = found->second;
    bool ok = true;
    for (auto _ : state) ok = one_round(ports) && ok;
    bksim::start_journal();
    ok = one_round(ports) && ok;
    double calls = 0, moved = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged || e.callback_id != kFlashCallback) continue;
        ++calls;
        moved += static_cast<double>(flash_chunk_len(e));
    }
    if (!ok) {
        state.SkipWithError("a preload version read failed");
        return;
    }
    state.counters["cb21/call"] = calls / kPorts;
    state.counters["bytes_read/call"] = moved / kPorts;
    state.counters["time/call"] = benchmark::Counter(
        static_cast<double>(kPorts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreloadVersionPerPort)
    ->ArgName("device")
    ->Arg(0x2532)
    ->Arg(0x2261)
    ->Arg(0x2281)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
