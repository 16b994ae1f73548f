// The NIC port classes through the provider's C tables over the test
// broker: enumInstances of BrenikNIC_EthernetPort and of
// BrenikNIC_Port_XGMAC_Stats on one adapter of 4 and of 32 NIC functions
// (items are instances; the counter "nic_calls" is the NIC-library calls
// per instance: every instance refreshes its whole adapter), and the save
// and restore of the eSwitch settings of 64 NIC partitions (the counter
// "bytes" is the save file's size). Each host runs in a process of its own.
#include "bench_provider_nic_calls.h"
#include "bench_provider_root.h"
#include "provider_broker.h"

#include "eswitch_store.h"
#include "preference_files.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/files.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/timeseam.h"
#include "morix/morix_api.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

// Runs two sets of benchmark bodies against one simulated adapter per process. main forks a child
// for each host; run_for builds the host, registers the bodies that fit it and runs them. The
// bodies receive only the benchmark state, so they read the host's size from this variable, which
// run_for sets before anything is registered. The broker is made on its first use, after the host
// is in place.
std::size_t g_functions = 0;

cmpitest::Broker& broker() { return nic_bench_broker(); }

// One adapter of `functions` NIC functions; with `npar` its partitions too.
bktest::json nic_host(std::size_t functions, bool npar) {
    // The index is spread eight to the first number, four to the second: i = 13 gives 0x41, 1, 1,
    // the name vmnic13 and physical port 1. Only i = 1 carries the management mark.
    bktest::json nics = bktest::json::array();
    bktest::json partitions = bktest::json::array();
    for (std::size_t i = 0; i < functions; ++i) {
        bktest::json extra = {{"physical_port", i % 2}};
        if (i == 1) extra["mgmt_function"] = true;
        nics.push_back(bktest::nic_function(0x40 + static_cast<int>(i / 8), static_cast<int>(i % 8) / 4,
                                            static_cast<int>(i % 4), "vmnic" + std::to_string(i), extra));
        partitions.push_back({{"id", i}, {"type", "NIC"}, {"port", i % 2}, {"min_bw", 0}, {"max_bw", 100}});
    }
    bktest::json reported = bktest::json::object();
    if (npar) reported["npar"] = {{"functions", partitions}, {"pci_bus_id", "0000:40:00.0"}};
    return bktest::host(bktest::json::array({bktest::nic_adapter("BENCH", 0x8020, nics, reported)}));
}

// The names are enumerated once before the timed loop, so making the broker and the first
// request's setup are not measured. Both classes must answer one instance per function, otherwise
// measure_nic_calls stops the run with an error.
void enumerate(benchmark::State& state, const char* class_name) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(class_name)};
    b.enumerate_names(providertest::kProvider, request);
    measure_nic_calls(state, g_functions, [&] { return b.enumerate(providertest::kProvider, request); });
    state.counters["functions"] = static_cast<double>(g_functions);
}

void BM_EthernetPortEnumInstances(benchmark::State& state) { enumerate(state, "BrenikNIC_EthernetPort"); }
void BM_XgmacStatsEnumInstances(benchmark::State& state) { enumerate(state, "BrenikNIC_Port_XGMAC_Stats"); }

void BM_ESwitchSave(benchmark::State& state) {
    broker().enumerate_names(providertest::kProvider, {broker().path("Brenik_Server")});
    for (auto _ : state) SaveAllESwitchConfiguration();
    char path[1024];
    provider::GetPrefFileFullPath(provider::eswitch::kFileName, path);
    // Read after the loop, so this is the size of the last save; a file that cannot be read counts
    // as 0 bytes.
    state.counters["bytes"] = static_cast<double>(brenik::files::read_file(path).value_or("").size());
    state.counters["functions"] = static_cast<double>(g_functions);
}

// One save before the loop gives each restore a file taken from this same host; a nonzero result
// ends the run.
void BM_ESwitchRestore(benchmark::State& state) {
    broker().enumerate_names(providertest::kProvider, {broker().path("Brenik_Server")});
    SaveAllESwitchConfiguration();
    for (auto _ : state)
        if (RestoreESwitchConfiguration() != 0) {
            state.SkipWithError("restore failed");
            return;
        }
    state.counters["functions"] = static_cast<double>(g_functions);
}

// Returns the child's exit status; 1 when the fixture copy cannot be mounted. The size becomes
// part of each name, as in BM_ESwitchSave/functions:64, which keeps the hosts' results apart.
int run_for(std::size_t functions, bool npar, int argc, char** argv) {
    g_functions = functions;
    brenik::timeseam::enable_virtual();
    if (const std::string failure = brenik::testing::snia::mount_fixture_copy(); !failure.empty()) {
        std::fprintf(stderr, "bench_provider_nic_classes: %s (run it through cmake/ctest-launcher)\n",
                     failure.c_str());
        return 1;
    }
    bktest::use_host(nic_host(functions, npar));
    bksim::reset_state();
    const std::string suffix = "/functions:" + std::to_string(functions);
    if (npar) {
        benchmark::RegisterBenchmark(("BM_ESwitchSave" + suffix).c_str(), BM_ESwitchSave)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ESwitchRestore" + suffix).c_str(), BM_ESwitchRestore)
            ->Unit(benchmark::kMicrosecond);
    } else {
        benchmark::RegisterBenchmark(("BM_EthernetPortEnumInstances" + suffix).c_str(), BM_EthernetPortEnumInstances)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_XgmacStatsEnumInstances" + suffix).c_str(), BM_XgmacStatsEnumInstances)
            ->Unit(benchmark::kMicrosecond);
    }
    return run_registered(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (!use_private_root()) return 1;
    const std::pair<std::size_t, bool> hosts[] = {{4, false}, {32, false}, {64, true}};
    for (const auto& host : hosts) {
        // Registration and argument parsing change only the child's copy of memory, so the next
        // host starts with no benchmarks registered and the full command line. The provider is
        // unloaded here by hand because the child leaves through _exit, which runs no exit
        // handlers or static destructors.
        const bool ran = run_in_child([&] {
            const int status = run_for(host.first, host.second, argc, argv);
            broker().unload(providertest::kProvider);
            return status;
        });
        if (!ran) return 1;
    }
    return 0;
}
