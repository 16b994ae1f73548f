// What libbksdm costs as the port list grows, beside its floor: the same
// driver callbacks, in the same order, through the channel stand-in to the
// simulated driver, with no library work (replayed from the simulator's call
// journal of one run). Over generated hosts of 1 to 4096 ports:
// - load + unload (the first open and the last close: enumeration, flash
//   layout and image-status reads, shared file and event thread);
// - open + close of the last port while another open keeps the list loaded
//   (no driver callback: its floor is nothing, so it is compared across
//   sizes instead);
// - the SNIA attribute walk of every port through the host's libHBAAPI
//   (name, open, adapter and port attributes, close), which needs the
//   registry set-up of a private mount namespace: run the program through
//   cmake/ctest-launcher.
// At the end a summary gives each result as a multiple of its floor.
#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/testing/snia_registry.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string wwn(unsigned first, unsigned n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:00:00:1e:6b:%02x:%02x:%02x", first, (n >> 16) & 0xff, (n >> 8) & 0xff,
                  n & 0xff);
    return text;
}

// `ports` physical ports, two per adapter (one per PCI function), each
// seeing two remote targets.
std::string generated_host(int ports) {
    json adapters = json::array();
    for (int first = 0; first < ports; first += 2) {
        json functions = json::array();
        for (int n = first; n < std::min(ports, first + 2); ++n) {
            const unsigned id = static_cast<unsigned>(n + 1);
            json remotes = json::array();
            for (unsigned r = 0; r < 2; ++r)
                remotes.push_back({{"kind", "scsi_target"},
                                   {"wwnn", wwn(0x50, id * 4 + r)},
                                   {"wwpn", wwn(0x51, id * 4 + r)},
                                   {"port_id", 0x020000 + (id << 8) + r}});
            functions.push_back({{"bus", first / 2 % 256},
                                 {"device", first / 512},
                                 {"function", n - first},
                                 {"ports", json::array({{{"host_no", id},
                                                         {"wwnn", wwn(0x20, id)},
                                                         {"wwpn", wwn(0x21, id)},
                                                         {"port_id", 0x010000 + id},
                                                         {"remote_ports", remotes}}})}});
        }
        adapters.push_back({{"serial", "BENCH" + std::to_string(first / 2)},
                            {"model", "BK2772"},
                            {"device_id", "0x2261"},
                            {"functions", functions}});
    }
    return json{{"driver", {{"version", "2.1.90.0"}}}, {"adapters", adapters}}.dump();
}

// Uses the generated host; false when the library does not list all ports.
bool use_host(int ports) {
    bksim::use_description(generated_host(ports));
    int handle = 0;
    if (SDOpenDevice(0, &handle) != SD_ERR_NONE) return false;
    const bool all = SDGetNumberOfAdapters() == static_cast<SD_UINT32>(ports);
    SDCloseDevice(handle);
    return all;
}

// ---------------------------------------------------------------------------
// The floor: a journal of driver calls replayed through the channel.

using bench_replay::Channel;
using bench_replay::journal_of;
using bench_replay::Replay;

// ---------------------------------------------------------------------------
// Load and unload

// First open loads, last close unloads.
void BM_LoadUnload(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    if (!use_host(ports)) {
        state.SkipWithError("the generated host did not load");
        return;
    }
    for (auto _ : state) {
        int handle = 0;
        if (SDOpenDevice(0, &handle) != SD_ERR_NONE) {
            state.SkipWithError("open failed");
            break;
        }
        SDCloseDevice(handle);
    }
    state.counters["ports"] = ports;
}

// The load's callbacks with the interfaces opened and closed around them.
void BM_LoadUnloadFloor(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    if (!use_host(ports)) {
        state.SkipWithError("the generated host did not load");
        return;
    }
    Replay replay(journal_of([] {
        int handle = 0;
        (void)SDOpenDevice(0, &handle);
        SDCloseDevice(handle);
    }));
    for (auto _ : state) {
        const Channel channel;
        if (!channel.open() || !replay.run(channel)) {
            state.SkipWithError("replay failed");
            break;
        }
    }
    state.counters["ports"] = ports;
    state.counters["calls"] = static_cast<double>(replay.calls());
}

// ---------------------------------------------------------------------------
// Open and close

// Open and close of the last port while another open keeps the list loaded.
void BM_OpenClose(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    if (!use_host(ports)) {
        state.SkipWithError("the generated host did not load");
        return;
    }
    int anchor = 0;
    if (SDOpenDevice(0, &anchor) != SD_ERR_NONE) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        int handle = 0;
        SDOpenDevice(static_cast<SD_UINT32>(ports - 1), &handle);
        SDCloseDevice(handle);
    }
    SDCloseDevice(anchor);
    state.counters["ports"] = ports;
}

// ---------------------------------------------------------------------------
// The SNIA attribute walk

brenik::testing::snia::Hbaapi* hbaapi() {
    static const std::string why = brenik::testing::snia::mount_fixture();
    static brenik::testing::snia::Hbaapi api;
    static const bool opened = why.empty() && api.open();
    return opened ? &api : nullptr;
}

// Every adapter of the SNIA library: its name, an open by that name, the
// adapter and port attributes, the close.
bool snia_walk(brenik::testing::snia::Hbaapi& api) {
    const HBA_UINT32 adapters = api.GetNumberOfAdapters();
    for (HBA_UINT32 i = 0; i < adapters; ++i) {
        char name[256] = {};
        if (api.GetAdapterName(i, name) != HBA_STATUS_OK) return false;
        const HBA_HANDLE handle = api.OpenAdapter(name);
        if (handle == 0) return false;
        HBA_ADAPTERATTRIBUTES adapter{};
        HBA_PORTATTRIBUTES port{};
        const bool ok = api.GetAdapterAttributes(handle, &adapter) == HBA_STATUS_OK &&
                        api.GetAdapterPortAttributes(handle, 0, &port) == HBA_STATUS_OK;
        api.CloseAdapter(handle);
        if (!ok) return false;
    }
    return true;
}

// Loads the SNIA library over the generated host; null with the reason in
// `state` when it cannot.
brenik::testing::snia::Hbaapi* snia_over(benchmark::State& state, int ports) {
    brenik::testing::snia::Hbaapi* api = hbaapi();
    if (api == nullptr) {
        state.SkipWithError("no libHBAAPI registry: run through cmake/ctest-launcher");
        return nullptr;
    }
    if (!use_host(ports) || api->LoadLibrary() != HBA_STATUS_OK ||
        api->GetNumberOfAdapters() < static_cast<HBA_UINT32>(ports)) {
        state.SkipWithError("the SNIA library did not list the generated host");
        return nullptr;
    }
    return api;
}

void BM_SniaWalk(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    brenik::testing::snia::Hbaapi* api = snia_over(state, ports);
    if (api == nullptr) return;
    for (auto _ : state) {
        if (!snia_walk(*api)) {
            state.SkipWithError("walk failed");
            break;
        }
    }
    api->FreeLibrary();
    state.counters["ports"] = ports;
}

void BM_SniaWalkFloor(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    brenik::testing::snia::Hbaapi* api = snia_over(state, ports);
    if (api == nullptr) return;
    Replay replay(journal_of([api] { (void)snia_walk(*api); }));
    api->FreeLibrary();
    const Channel channel;
    for (auto _ : state) {
        if (!channel.open() || !replay.run(channel)) {
            state.SkipWithError("replay failed");
            break;
        }
    }
    state.counters["ports"] = ports;
    state.counters["calls"] = static_cast<double>(replay.calls());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int ports : {1, 16, 256, 1024, 4096}) b->Arg(ports);
    // The event thread's work is the library's too.
    b->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_LoadUnload)->Apply(sizes);
BENCHMARK(BM_LoadUnloadFloor)->Apply(sizes);
BENCHMARK(BM_OpenClose)->Apply(sizes);
BENCHMARK(BM_SniaWalk)->Apply(sizes);
BENCHMARK(BM_SniaWalkFloor)->Apply(sizes);

// ---------------------------------------------------------------------------
// Summary: each result as a multiple of its floor.

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                cpu_ns_[run.benchmark_name()] = run.GetAdjustedCPUTime() * unit_ns(run.time_unit);
    }
    // Each result beside its floor; one without a floor beside the same
    // benchmark at 16 ports.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nper run, process CPU time, as a multiple of its floor (or of 16 ports):\n");
        for (const auto& [name, ns] : cpu_ns_) {
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string base = name.substr(0, slash);
            const std::string rest = name.substr(slash);
            if (base.ends_with("Floor")) continue;
            const std::string label = base + rest.substr(0, rest.find('/', 1));
            const auto floor = cpu_ns_.find(base + "Floor" + rest);
            const auto at16 = cpu_ns_.find(base + "/16" + rest.substr(rest.find('/', 1)));
            if (floor != cpu_ns_.end() && floor->second > 0)
                std::printf("  %-20s %12.1f us  %5.2fx floor (%.1f us)\n", label.c_str(), ns / 1e3, ns / floor->second,
                            floor->second / 1e3);
            else if (at16 != cpu_ns_.end() && at16->second > 0)
                std::printf("  %-20s %12.3f us  %5.2fx 16 ports\n", label.c_str(), ns / 1e3, ns / at16->second);
            else
                std::printf("  %-20s %12.1f us\n", label.c_str(), ns / 1e3);
        }
    }

private:
    static double unit_ns(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }
    std::map<std::string, double> cpu_ns_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep the library's files and state out of the host's own folders.
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        char dir[] = "/tmp/bench-bksdm-XXXXXX";
        if (mkdtemp(dir) == nullptr) return 1;
        setenv("BRENIK_ROOT", dir, 1);
    }
    // Outside the test launcher, a private IPC namespace (where allowed)
    // keeps the library's fixed semaphore keys off the host's.
    if (!brenik::testing::in_test_namespace()) (void)unshare(CLONE_NEWIPC);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
