// What the iSCSI factory commands of the converged adapters cost, over a
// host of eight K4X adapters (0x8021, chip type 17, two ports each) and a
// Wenna adapter (0x8031, chip type 21, four ports):
// - a factory-defaults update of one port through the general port command
//   (FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort), K4X and Wenna:
//   the board configuration read and checked, the 6176-byte data file laid
//   over an erased region 0x6F image, the IQNs and checksum put in, then
//   region 0x6F (64 KiB) and the control block 0x69 (64 KiB) written;
// - a parameters update of one port (FABWERKUpdateiSCSIParametersFromFileToHBAPort),
//   K4X and Wenna: the board configuration read, the data file describing
//   the whole region 0x65 (4 KiB), the MACs and checksum put in, the region
//   written once;
// - an erase walk over the eight K4X adapters
//   (FABWERKEraseiSCSIDriverRegionAllHBAs): region 0x6E (64 KiB) of each
//   adapter's chosen port written with 0xFF, then the five-second settle.
// Counters: real time per operation (virtual sleeps cost no real time: the
// clock is virtual), the virtual seconds one operation sleeps ("virtual_s"),
// and per operation the driver callbacks made and the flash bytes read
// (callback 21) and written (callback 22), from the driver's journal of one
// operation. Run through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/iscsifactory.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "config_table_hosts.h"

#include "../morix/config/features/tests/iscsi_data_files.h"

#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_installation.h"
#include "bench_morix_main.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr std::uint16_t kK4x = 0x8021;
constexpr std::uint16_t kWenna = 0x8031;
constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint32_t kK4xFamily = 2;
constexpr std::uint32_t kWennaFamily = 3;
constexpr int kK4xAdapters = 8;

// Copies of the configuration-table adapters with serials, buses and host
// numbers of their own.
bktest::json bench_host() {
    bktest::json adapters = bktest::json::array();
    std::uint32_t next_host = 1;
    int bus = 0x10;
    const auto add = [&](std::uint16_t device_id, const std::string& serial) {
        bktest::json a = famhost::config_table_description(device_id, kSubSystem)["adapters"][0];
        a["serial"] = serial;
        for (bktest::json& function : a["functions"]) {
            function["bus"] = bus;
            for (bktest::json& port : function["ports"]) port = bktest::phys_port(next_host++);
        }
        ++bus;
        adapters.push_back(std::move(a));
    };
    for (int i = 0; i < kK4xAdapters; ++i) add(kK4x, "BENCHK4X" + std::to_string(i));
    add(kWenna, "BENCHWENNA");
    return bktest::host(std::move(adapters));
}

struct Setup {
    SDMDevice* k4x = nullptr;
    SDMDevice* wenna = nullptr;
    std::string defaults_file;
    std::string parameters_file;
    std::string error;  // why the setup failed, or empty
};

std::string put(const std::string& name, const std::string& text) {
    const std::string path = std::string(std::getenv("BRENIK_ROOT")) + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        const std::string lines = "0x0240,0x1E6B,0x8021,Bench adapter,TRUE\n0x0240,0x1E6B,0x8031,Bench adapter,TRUE\n";
        if (!bring_up_bench_host(bench_host().dump(), lines, out.error)) return out;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            if (d->DeviceChipProperty.PortNumber != 1) continue;
            if (d->DeviceChipProperty.DeviceID == kK4x && out.k4x == nullptr) out.k4x = d;
            if (d->DeviceChipProperty.DeviceID == kWenna) out.wenna = d;
        }
        if (out.k4x == nullptr || out.wenna == nullptr) {
            out.error = "the adapters did not come up";
            return out;
        }
        out.defaults_file = put("bench-iscsi-defaults.dat",
                                iscsitest::factory_defaults_file(famhost::kConfigTableSubVendor, kSubSystem).text);
        out.parameters_file =
            put("bench-iscsi-parameters.dat", iscsitest::parameters_file(famhost::kIscsiParamsPlace.size).text);
        return out;
    }();
    return s;
}

// The operation as the benchmark's iterations, with the virtual seconds
// they slept, then once more under the journal for the traffic counters.
void run_operations(benchmark::State& state, const std::function<bool()>& operation, const char* failure) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The region writes and the erase's settle wait on the virtual clock.
    const brenik::testing::ClockFollower follower;
    bool ok = true;
    const std::int64_t virtual_start = brenik::timeseam::now_ns();
    for (auto _ : state) ok = operation() && ok;
    const double slept =
        static_cast<double>(brenik::timeseam::now_ns() - virtual_start) / 1e9 / static_cast<double>(state.iterations());
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    state.counters["virtual_s"] = slept;
    count_flash_traffic(state, operation, "op", "the operation failed under the journal");
}

void BM_FactoryDefaultsUpdatePort(benchmark::State& state) {
    const bool k4x = state.range(0) == 0;
    state.SetLabel(k4x ? "K4X" : "Wenna");
    const auto update = [k4x] {
        const Setup& s = setup();
        return FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort(k4x ? s.k4x : s.wenna, s.defaults_file.c_str(),
                                                                  k4x ? kK4xFamily : kWennaFamily) == 0;
    };
    run_operations(state, update, "a factory-defaults update failed");
}
BENCHMARK(BM_FactoryDefaultsUpdatePort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParametersUpdatePort(benchmark::State& state) {
    const bool k4x = state.range(0) == 0;
    state.SetLabel(k4x ? "K4X" : "Wenna");
    const auto update = [k4x] {
        const Setup& s = setup();
        return FABWERKUpdateiSCSIParametersFromFileToHBAPort(k4x ? s.k4x : s.wenna, s.parameters_file.c_str(),
                                                             k4x ? kK4xFamily : kWennaFamily) == 0;
    };
    run_operations(state, update, "a parameters update failed");
}
BENCHMARK(BM_ParametersUpdatePort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EraseWalkEightK4xAdapters(benchmark::State& state) {
    const auto walk = [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kK4xFamily, 0xFFFF) == 0; };
    run_operations(state, walk, "an erase walk failed");
}
BENCHMARK(BM_EraseWalkEightK4xAdapters)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
