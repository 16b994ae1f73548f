// Cost of loading the port list (first open and last close: enumeration,
// shared file and event thread) and of an open/close pair on a loaded list,
// over generated hosts of 1, 16 and 256 ports. The per-port load cost at 256
// ports should stay within about twice that at 16.
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>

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
    state.counters["per_port"] =
        benchmark::Counter(ports, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadUnload)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_OpenClose)->Arg(1)->Arg(16)->Arg(256);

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
    if (std::getenv("BRENIK_TEST_NAMESPACE") == nullptr) (void)unshare(CLONE_NEWIPC);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
