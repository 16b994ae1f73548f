// What the DCBX settings cost per converged port: the read that each
// enumeration of the FC port DCB class makes for every converged port it
// reports, on 16 ports of one family: chip type 15 (0x8001, two ports an
// adapter, both in the 64 KiB management-processor table of region 0x41:
// GetMpiConfigTableParams with the port's index as access port) and chip
// type 21 (0x8031, four ports an adapter, a 1 KiB E-port region each:
// GetWennaEPortConfigTableParams). Adapters and regions as the
// configuration-table test hosts describe them; the shipped templates in
// the installation folder, whose adapter properties support the adapters.
// Counters: real time per read, and per read the region bytes moved over
// the management channel (callback 21 chunks) and the callback-21 calls,
// from the driver's journal of one round of 16 reads. Run through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/dcbxparams.h"
#include "mpiutils_internal.h"
#include "morix/multiport.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "config_table_hosts.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

constexpr std::uint64_t kFlashCallback = 21;
constexpr std::size_t kPorts = 16;
constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kMpiFamily = 0x8001;    // chip type 15
constexpr std::uint16_t kEPortFamily = 0x8031;  // chip type 21
// The 0x8001 adapters are chip type 15 from this chip revision on.
constexpr int kMpiChipRevision = 1;

// Adapters of each family, copies of its configuration-table adapter with
// serials, buses and host numbers of their own, until it has 16 ports.
bktest::json bench_host() {
    bktest::json adapters = bktest::json::array();
    std::uint32_t next_host = 1;
    int bus = 0x10;
    for (const std::uint16_t device_id : {kMpiFamily, kEPortFamily}) {
        const bktest::json model = famhost::config_table_description(
            device_id, kSubSystem,
            device_id == kMpiFamily ? std::optional<int>(kMpiChipRevision) : std::nullopt)["adapters"][0];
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

// The installation folder the provider runs with: the shipped templates
// and an adapter properties file that supports the host's adapters.
bool install() {
    const std::string dir = brenik::paths::resolve("/tmp/bench-dcbx-installation");
    if (!brenik::paths::make_dirs(dir, false)) return false;
    std::error_code failed;
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          failed);
    if (failed) return false;
    if (TUVOSetInstallationDir((dir + "/").c_str()) != 0) return false;
    TUVOSetReferenceFile();
    char supported[64];
    std::snprintf(supported, sizeof supported, "0x%04X,0x%04X,0x2261,Supported adapter,TRUE\n", kSubSystem,
                  famhost::kConfigTableSubVendor);
    return brenik::files::write_atomic(dir + "/" TUVO_CONFIG_FILE_NAME, std::string_view(), 0644) &&
           brenik::files::write_atomic(dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME, std::string_view(supported), 0644);
}

// The ports of each family in the tool's inventory; empty when the host did
// not come up.
const std::map<std::uint16_t, std::vector<SDMDevice*>>& bench_ports() {
    static const std::map<std::uint16_t, std::vector<SDMDevice*>> ports = [] {
        std::map<std::uint16_t, std::vector<SDMDevice*>> out;
        if (!install()) return out;
        bksim::clear_injections();
        bksim::use_description(bench_host().dump());
        bksim::reset_state();
        if (OSSInitCriticalSection() != 0) return out;
        {
            const brenik::testing::ClockFollower pauses;
            TUVOReinitializeDevices();
        }
        // The tool's list, whose adapter entries say which are supported.
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            out[d->DeviceChipProperty.DeviceID].push_back(d);
        return out;
    }();
    return ports;
}

// One read per port into a fresh record, as the DCB class's enumeration
// makes it; the first failed read's status, else 0.
std::uint32_t one_round(std::uint16_t device_id, const std::vector<SDMDevice*>& ports) {
    std::uint32_t first_failure = 0;
    for (SDMDevice* port : ports) {
        MORIX_DataCenterBridgingParams record{};
        const std::uint32_t status =
            device_id == kMpiFamily
                ? GetMpiConfigTableParams(port, &record, static_cast<std::uint32_t>(GetPortIndex(port) - 1))
                : GetWennaEPortConfigTableParams(port, &record);
        benchmark::DoNotOptimize(record);
        if (first_failure == 0) first_failure = status;
    }
    return first_failure;
}

void BM_DcbxReadPerPort(benchmark::State& state) {
    const auto device_id = static_cast<std::uint16_t>(state.range(0));
    const auto found = bench_ports().find(device_id);
    if (found == bench_ports().end() || found->second.size() != kPorts) {
        state.SkipWithError("the host's ports did not come up");
        return;
    }
    const std::vector<SDMDevice*>& ports = found->second;
    std::uint32_t failure = 0;
    for (auto _ : state)
        if (const std::uint32_t st = one_round(device_id, ports); failure == 0) failure = st;
    bksim::start_journal();
    if (const std::uint32_t st = one_round(device_id, ports); failure == 0) failure = st;
    double calls = 0, moved = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged || e.callback_id != kFlashCallback) continue;
        ++calls;
        moved += static_cast<double>(flash_chunk_len(e));
    }
    if (failure != 0) {
        state.SkipWithError(("a DCBX read failed with status " + std::to_string(failure)).c_str());
        return;
    }
    state.counters["cb21/read"] = calls / kPorts;
    state.counters["bytes_read/read"] = moved / kPorts;
    state.counters["time/read"] = benchmark::Counter(
        static_cast<double>(kPorts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DcbxReadPerPort)
    ->ArgName("device")
    ->Arg(kMpiFamily)
    ->Arg(kEPortFamily)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
