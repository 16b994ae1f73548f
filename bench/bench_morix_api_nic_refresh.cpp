// What the NIC refreshes cost over the simulated host, on one adapter with
// 16 NIC functions partitioned into 16 PCI functions:
// - an enumeration as the provider makes one: every NIC port instance
//   refreshes its whole adapter's link properties and Ethernet statistics
//   (MORIX_RefreshLinkProps and MORIX_RefreshEthernetStats once per
//   instance): NIC library calls and real time per enumeration;
// - MORIX_RefreshNPARInfo of the adapter: NIC library calls and the bytes
//   the record's parts allocate per refresh (CoreZMalloc, counted through
//   the linker's --wrap).
// Run the program through cmake/ctest-launcher (private mount and IPC
// namespaces; the start registers the FC library in /etc/hba.conf).
#include "morix/morix_api.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" void* __real_CoreZMalloc(std::size_t size);

namespace {

constexpr int kFunctions = 16;
constexpr const char* kSerial = "BKNBENCH16";
double g_alloc_bytes = 0;

}  // namespace

extern "C" void* __wrap_CoreZMalloc(std::size_t size) {
    g_alloc_bytes += static_cast<double>(size);
    return __real_CoreZMalloc(size);
}

namespace {

bktest::json sixteen_function_host() {
    bktest::json functions = bktest::json::array();
    bktest::json partitions = bktest::json::array();
    for (int i = 0; i < kFunctions; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bench%02d", i);
        bktest::json nic = {{"physical_port", i % 2}};
        if (i == 0) nic["mgmt_function"] = true;
        functions.push_back(bktest::nic_function(0x31, i / 8, i % 8, name, nic));
        partitions.push_back({{"id", i}, {"type", "NIC"}, {"port", i % 2}, {"min_bw", 5}, {"max_bw", 100}});
    }
    return bktest::host(bktest::json::array({bktest::nic_adapter(
        kSerial, 0x8020, functions, {{"npar", {{"functions", partitions}, {"pci_bus_id", "0000:31:00.0"}}}})}));
}

// The adapter entry, the library started once over the host; null when it
// could not be.
_morix_adapter_t* adapter() {
    static _morix_adapter_t* entry = [] () -> _morix_adapter_t* {
        if (!brenik::testing::snia::mount_fixture_copy().empty()) return nullptr;
        bksim::use_description(sixteen_function_host().dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        if (MORIX_Initialize(0, nullptr) != MORIX_SUCCESS) return nullptr;
        for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
            if (std::string(a->SerialNumber) == kSerial) return a;
        return nullptr;
    }();
    return entry;
}

// The NIC library calls of one run.
template <class Run>
double library_calls(Run run) {
    bksim::start_journal();
    run();
    (void)bksim::stop_journal();
    return static_cast<double>(bksim::nic_journal().size());
}

void enumerate(_morix_adapter_t* entry) {
    for (int instance = 0; instance < kFunctions; ++instance) {
        MORIX_RefreshLinkProps(entry);
        MORIX_RefreshEthernetStats(entry);
    }
}

void BM_NicPortEnumeration(benchmark::State& state) {
    _morix_adapter_t* entry = adapter();
    if (entry == nullptr) {
        state.SkipWithError("the library did not start over the host");
        return;
    }
    for (auto _ : state) enumerate(entry);
    state.counters["cna_calls/enumeration"] = library_calls([&] { enumerate(entry); });
}
BENCHMARK(BM_NicPortEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshNPARInfo(benchmark::State& state) {
    _morix_adapter_t* entry = adapter();
    if (entry == nullptr || entry->npar_mgmt.PciFunctionConfig.max_pci_func != kFunctions) {
        state.SkipWithError("the adapter's partitions were not read");
        return;
    }
    for (auto _ : state) MORIX_RefreshNPARInfo(entry);
    g_alloc_bytes = 0;
    state.counters["cna_calls/refresh"] = library_calls([&] { MORIX_RefreshNPARInfo(entry); });
    state.counters["alloc_bytes/refresh"] = g_alloc_bytes;
}
BENCHMARK(BM_RefreshNPARInfo)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
