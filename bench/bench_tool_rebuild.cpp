// What the inventory rebuild (TUVOReinitializeDevices) costs over the
// simulated host, per driver path ("vmw" under an ESX kernel release, the
// other path under a Linux one), with target and LUN discovery on: the
// generated host of ports two to an adapter, each with one NPIV port that
// the VMware driver lists beside it.
// - 16 ports x 64 targets x 32 LUNs and 16 x 128 x 64: real time per
//   rebuild and per LUN; the driver callbacks of one rebuild per physical
//   port, per target and per LUN; the VPD reads per physical port; the FC
//   library's virtual-port queries (answered without a driver call) per
//   physical port.
// The pauses run on the virtual clock, so they cost no real time. Run the
// program through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/sd_answers.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using bktest::json;

constexpr std::uint64_t kCbScsi = 30;
// Callback 30's record: the CDB, whose first byte is the command.
constexpr std::size_t kCdbAt = 42;

std::atomic<long> g_vpd_reads{0};

}  // namespace

// Counts the VPD reads (the serial numbers above chip type 7).
extern "C" SDStatusCode SDGetVpd(int Device, SD_UINT16 port, SD_UINT8* buffer, SD_UINT32* size) {
    ++g_vpd_reads;
    using Entry = SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32*);
    static const auto next = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "SDGetVpd"));
    return next == nullptr ? SD_ERR_NOT_SUPPORTED : next(Device, port, buffer, size);
}

namespace {

struct Shape {
    std::size_t ports;    // physical
    std::size_t targets;  // per physical port
    std::size_t luns;     // per target
    double total_targets() const { return static_cast<double>(ports * targets); }
    double total_luns() const { return static_cast<double>(ports * targets * luns); }
};

// The generated host with an NPIV port (id 1) on every physical port: the
// same function, domain and area, so the VMware driver's rule pairs them.
json host_with_vports(const Shape& shape) {
    json host = bktest::inventory_host(shape.ports, shape.targets, shape.luns);
    std::uint32_t p = 0;
    for (json& adapter : host["adapters"])
        for (json& function : adapter["functions"]) {
            json& ports = function["ports"];
            const std::uint32_t host_no = ports[0]["host_no"];
            const std::uint32_t port_id = ports[0]["port_id"];
            ports.push_back(bktest::virt_port(1000 + p++, 1,
                                              {{"wwnn", bktest::wwn(0x28, host_no)},
                                               {"wwpn", bktest::wwn(0x29, host_no)},
                                               {"port_id", port_id + 1}}));
        }
    return host;
}

void pin_release(const char* release) {
    morix::seams::set_host_facts_source([release] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "bench", release, "x86_64"});
    });
}

// The host loaded afresh (every handle closed first, so the library reads
// the new description) and one rebuild made; false when not every port
// came up.
bool load_host(const Shape& shape) {
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(host_with_vports(shape).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    TUVOReinitializeDevices();
    return GetDeviceList()->Count == 2 * shape.ports;
}

void BM_ToolRebuild(benchmark::State& state) {
    const bool vmware = state.range(0) != 0;
    const Shape shape{static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(2)),
                      static_cast<std::size_t>(state.range(3))};
    pin_release(vmware ? "7.0.3" : "5.1.0");
    if (!load_host(shape)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const brenik::testing::ClockFollower pauses;
    for (auto _ : state) TUVOReinitializeDevices();

    // One more rebuild, outside the timing, for what it asked.
    sdanswers::vport_info_calls = 0;
    g_vpd_reads = 0;
    bksim::start_journal();
    TUVOReinitializeDevices();
    // SCSI commands by operation code, per LUN; the other callbacks by id,
    // per physical port and per target.
    std::map<std::string, double> scsi;
    std::map<std::uint64_t, double> others;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.callback_id != kCbScsi) {
            ++others[e.callback_id];
            continue;
        }
        char name[16] = "op?";
        if (e.head.size() > kCdbAt) std::snprintf(name, sizeof name, "op%02X", e.head[kCdbAt]);
        ++scsi[name];
    }
    const double ports = static_cast<double>(shape.ports);
    for (const auto& [name, count] : scsi) state.counters[name + "/lun"] = count / shape.total_luns();
    for (const auto& [id, count] : others) {
        state.counters["cb" + std::to_string(id) + "/port"] = count / ports;
        state.counters["cb" + std::to_string(id) + "/tgt"] = count / shape.total_targets();
    }
    state.counters["listed"] = static_cast<double>(GetMyDeviceList()->Count);
    state.counters["vpd/port"] = static_cast<double>(g_vpd_reads.load()) / ports;
    state.counters["vportq/port"] = static_cast<double>(sdanswers::vport_info_calls.load()) / ports;
    state.counters["per_lun"] = benchmark::Counter(
        shape.total_luns(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    morix::seams::set_host_facts_source({});
}

void rebuild_shapes(benchmark::internal::Benchmark* b) {
    for (const int vmware : {1, 0}) {
        b->Args({vmware, 16, 64, 32});
        b->Args({vmware, 16, 128, 64});
    }
    b->ArgNames({"vmw", "ports", "targets", "luns"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ToolRebuild)->Apply(rebuild_shapes);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
