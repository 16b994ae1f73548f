// What a change of an FC port's link settings in the FC board configuration
// costs: a FEC change (ConfigureAdapterFECSupport) of port 1 and a
// credit-recovery change (ConfigureAdapterBBCR) of port 2 (FEC off there: on
// chip type 27 a credit-recovery change may not turn FEC off) on a chip type
// 27 adapter (0x2281, four ports, both 128 KiB copies 0xBA and 0x10B: the
// active copy read, the other written and made active) and on a chip type
// 25 adapter (0x2261, two ports, region 0xBA of 128 KiB read and written in
// place), each change under the library-wide lock; and
// ConfigureAllAdaptersHostFECSupport over 16 adapters (these two and 14
// chip type 25 adapters of one port each). Counters: real time per change
// (virtual sleeps are not counted: the clock is virtual), and per change
// the driver callbacks made and the flash bytes read (callback 21) and
// written (callback 22), from the driver's journal of one change.
// The shipped templates are copied into an installation folder under the
// private BRENIK_ROOT. Run through cmake/ctest-launcher or as root (private
// IPC namespace).
#include "morix/discovery.h"
#include "morix/fcbrdcfg.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_installation.h"
#include "bench_morix_main.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kChip27 = 0x2281;
constexpr std::uint16_t kChip25 = 0x2261;
// With the two adapters of the single changes, the all-adapter command
// walks 16 adapters.
constexpr int kMoreAdapters = 14;
// Not a mezzanine board: the configure-host command refuses those.
constexpr std::uint16_t kSubSystem = 0x0999;
constexpr std::uint32_t kSpeed16G = 0x16;

bktest::json board_regions(std::uint16_t device_id, std::uint32_t start) {
    bktest::json regions =
        bktest::json::array({{{"code", 0xBA}, {"start", start}, {"size", 0x20000}, {"contents", "fc_board_config"}}});
    if (device_id == kChip27)
        regions.push_back(
            {{"code", 0x10B}, {"start", start + 0x20000}, {"size", 0x20000}, {"contents", "fc_board_config"}});
    return regions;
}

bktest::json bench_adapter(const std::string& serial, std::uint16_t device_id, int ports, int first_host, int bus) {
    bktest::json functions = bktest::json::array();
    for (int p = 0; p < ports; ++p) {
        // Configure-host changes FEC at 16 Gb/s (or with no speed) only.
        bktest::json port = bktest::phys_port(first_host + p);
        port["speed"] = kSpeed16G;
        functions.push_back(bktest::function(bus, 0, p, bktest::json::array({std::move(port)})));
    }
    bktest::json flash = {{"regions", board_regions(device_id, 0x160000)}, {"fec", {1, 0, 1, 0}}};
    return bktest::adapter(serial, device_id, std::move(functions),
                           {{"flash", std::move(flash)}, {"sub_vendor_id", 0x1E6B}, {"sub_system_id", kSubSystem}});
}

// Two adapters for the single changes, then 14 one-port chip type 25
// adapters more for the all-adapter command.
bktest::json bench_host() {
    bktest::json adapters = bktest::json::array();
    adapters.push_back(bench_adapter("BENCH27", kChip27, 4, 1, 0x41));
    adapters.push_back(bench_adapter("BENCH25", kChip25, 2, 5, 0x42));
    for (int i = 0; i < kMoreAdapters; ++i)
        adapters.push_back(bench_adapter("BENCHALL" + std::to_string(10 + i), kChip25, 1, 10 + i, 0x50 + i));
    return bktest::host(std::move(adapters));
}

struct Setup {
    SDMDevice* chip27 = nullptr;
    SDMDevice* chip25 = nullptr;
    std::string error;  // why the setup failed, or empty
};

SDMDevice* first_port_of(std::uint16_t device_id) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceChipProperty.DeviceID == device_id && d->DeviceChipProperty.PortNumber == 1) return d;
    return nullptr;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        if (!bring_up_bench_host(bench_host().dump(),
                                 "0x0999,0x1E6B,0x2281,Bench adapter,TRUE\n0x0999,0x1E6B,0x2261,Bench adapter,TRUE\n",
                                 out.error))
            return out;
        // The setup\'s own flash reads wait on the virtual clock too.
        const brenik::testing::ClockFollower pauses;
        out.chip27 = first_port_of(kChip27);
        out.chip25 = first_port_of(kChip25);
        if (out.chip27 == nullptr || out.chip25 == nullptr) out.error = "the adapters did not come up";
        return out;
    }();
    return s;
}

// The change as the benchmark's iterations, then once more under the
// journal for the counters.
void run_changes(benchmark::State& state, const std::function<bool()>& change, const char* failure) {
    const brenik::testing::ClockFollower follower;
    bool ok = true;
    for (auto _ : state) ok = change() && ok;
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    count_flash_traffic(state, change, "change", "the change failed");
}

bool ok_status(std::uint32_t st) { return st == 0 || st == MORIX_TOOL_REBOOT_REQUIRED; }

SDMDevice* device_for(const Setup& s, benchmark::State& state) { return state.range(0) == 27 ? s.chip27 : s.chip25; }

void BM_FecChange(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    SDMDevice* device = device_for(s, state);
    std::uint8_t on = 0;
    const auto change = [&] {
        FecDataInfo record{};
        record.CmdType = 1;
        record.PortNumber = 1;
        record.FECPort1 = on;
        on ^= 1;
        return ok_status(ConfigureAdapterFECSupport(device, &record));
    };
    run_changes(state, change, "a FEC change failed");
}
BENCHMARK(BM_FecChange)->ArgName("chip")->Arg(27)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreditRecoveryChange(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    SDMDevice* device = device_for(s, state);
    std::uint8_t enable = 0;
    const auto change = [&] {
        BBCreditInfo record{};
        record.CmdType = 1;
        record.PortNumber = 2;
        record.BBCR_Port2_Enable = enable;
        record.BBCR_Port2_Configured = 3;
        enable ^= 1;
        return ok_status(ConfigureAdapterBBCR(device, &record));
    };
    run_changes(state, change, "a credit-recovery change failed");
    // Credit recovery off again: on chip type 27 a FEC change of a port with
    // credit recovery enabled is refused, and the all-adapter bench follows.
    if (enable == 0) change();
}
BENCHMARK(BM_CreditRecoveryChange)->ArgName("chip")->Arg(27)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllAdaptersFec(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::int32_t on = 0;
    const auto change = [&] {
        const std::uint32_t st = ConfigureAllAdaptersHostFECSupport(on, 1);
        on ^= 1;
        return ok_status(st);
    };
    run_changes(state, change, "an all-adapter FEC change failed");
}
BENCHMARK(BM_AllAdaptersFec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
