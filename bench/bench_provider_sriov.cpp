// The SR-IOV classes through the provider's C tables over the test broker,
// on one adapter of 4 NIC ports of 64 VFs each: enumInstances of
// BrenikNIC_EthernetPort_VirtualFunction and of
// BrenikNIC_EthernetPort_VirtualPort, and the get of the last VF (items are
// instances; the counter "nic_calls" is the NIC-library calls per
// instance: nothing is cached, and a get queries the port's physical
// function and its VF again).
#include "bench_provider_nic_calls.h"
#include "bench_provider_root.h"
#include "provider_broker.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/timeseam.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kPorts = 4;
constexpr std::size_t kVfs = 64;

cmpitest::Broker& broker() { return nic_bench_broker(); }

bktest::json sriov_host() {
    bktest::json nics = bktest::json::array();
    for (std::size_t p = 0; p < kPorts; ++p) {
        bktest::json vfs = bktest::json::array();
        for (std::size_t v = 0; v < kVfs; ++v) vfs.push_back({{"vf_id", 100 + v}, {"vm_name", "vm" + std::to_string(v)}});
        nics.push_back(bktest::nic_function(0x40, 0, static_cast<int>(p), "vmnic" + std::to_string(p),
                                            {{"physical_port", p % 2}, {"vfs", vfs}}));
    }
    return bktest::host(bktest::json::array({bktest::nic_adapter("BENCH", 0x8020, nics)}));
}

// Runs `request` each iteration: `expected` instances, NIC calls counted.
template <class Request>
void measure(benchmark::State& state, std::size_t expected, Request request) {
    const brenik::testing::ClockFollower follow;
    broker().enumerate_names(providertest::kProvider, {broker().path("Brenik_Server")});
    measure_nic_calls(state, expected, request);
}

void BM_VirtualFunctionEnumInstances(benchmark::State& state) {
    measure(state, kPorts * kVfs, [] {
        return broker().enumerate(providertest::kProvider, {broker().path("BrenikNIC_EthernetPort_VirtualFunction")});
    });
}

void BM_VirtualPortEnumInstances(benchmark::State& state) {
    measure(state, kPorts * (kVfs + 1), [] {
        return broker().enumerate(providertest::kProvider, {broker().path("BrenikNIC_EthernetPort_VirtualPort")});
    });
}

void BM_VirtualFunctionGetLast(benchmark::State& state) {
    const std::string key = "vmnic" + std::to_string(kPorts - 1) + "##" + std::to_string(kVfs - 1) + "##" +
                            std::to_string(100 + kVfs - 1);
    measure(state, 1, [&] {
        return broker().get(providertest::kProvider,
                            {broker().path("BrenikNIC_EthernetPort_VirtualFunction",
                                           {{"InstanceID", key}, {"PFInstanceID", "vmnic3"}})});
    });
}

int run(int argc, char** argv) {
    brenik::timeseam::enable_virtual();
    if (const std::string failure = brenik::testing::snia::mount_fixture_copy(); !failure.empty()) {
        std::fprintf(stderr, "bench_provider_sriov: %s (run it through cmake/ctest-launcher)\n", failure.c_str());
        return 1;
    }
    bktest::use_host(sriov_host());
    bksim::reset_state();
    benchmark::RegisterBenchmark("BM_VirtualFunctionEnumInstances", BM_VirtualFunctionEnumInstances)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VirtualPortEnumInstances", BM_VirtualPortEnumInstances)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VirtualFunctionGetLast", BM_VirtualFunctionGetLast)
        ->Unit(benchmark::kMicrosecond);
    return run_registered(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (!use_private_root()) return 1;
    return run_in_child([&] {
               const int status = run(argc, argv);
               broker().unload(providertest::kProvider);
               return status;
           })
               ? 0
               : 1;
}
