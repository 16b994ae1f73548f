// enumInstances and enumInstanceNames of BrenikFC_Port through the
// provider's C tables over the test broker, on hosts of 16 and 1024 FC
// ports (bktest::inventory_host, no targets), each host in a process of its
// own. Beside them: the unified API's own cost, the same MORIX_* calls per
// port made directly over the provider's port list, and the broker's cost,
// a provider of plain C entries returning as many instances of as many
// properties of the class's declared types. Items are ports: the time per
// item is the time per instance.
#include "bench_provider_floor.h"
#include "bench_provider_root.h"
#include "provider_broker.h"

#include "fc_chip_types.h"
#include "fc_port_list.h"

#include "bk_inventory_host.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/timeseam.h"
#include "morix/hbaparamsinfo.h"
#include "morix/morix_api.h"

#include <cmpi/cmpimacs.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kFCPort = "BrenikFC_Port";
std::size_t g_ports = 0;

// ---- The plain provider ----

using benchfloor::g_broker;
const cmpitest::ClassDecl* g_port_class = nullptr;

void set_floor_property(CMPIInstance* instance, const cmpitest::PropertyDecl& property, std::size_t index) {
    const std::string key = "FLOOR_" + std::to_string(index);
    if ((property.type & CMPI_ARRAY) != 0) return;
    CMPIValue value{};
    switch (property.type) {
    case CMPI_string: CMSetProperty(instance, property.name.c_str(), key.c_str(), CMPI_chars); return;
    case CMPI_uint8: value.uint8 = 1; break;
    case CMPI_uint16: value.uint16 = 1; break;
    case CMPI_uint32: value.uint32 = 1; break;
    case CMPI_uint64: value.uint64 = 1; break;
    case CMPI_sint32: value.sint32 = 1; break;
    default: return;
    }
    CMSetProperty(instance, property.name.c_str(), &value, property.type);
}

CMPIStatus floor_enum(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                      const char**) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const char* name_space = CMGetCharsPtr(CMGetNameSpace(op, nullptr), nullptr);
    const char* class_name = CMGetCharsPtr(CMGetClassName(op, nullptr), nullptr);
    for (std::size_t i = 0; i < g_ports; ++i) {
        const std::string key = "FLOOR_" + std::to_string(i);
        CMPIObjectPath* path = CMNewObjectPath(g_broker, name_space, class_name, &rc);
        CMAddKey(path, "InstanceID", key.c_str(), CMPI_chars);
        CMPIInstance* instance = CMNewInstance(g_broker, path, &rc);
        for (const cmpitest::PropertyDecl& property : g_port_class->properties)
            set_floor_property(instance, property, i);
        CMReturnInstance(rslt, instance);
    }
    CMReturnDone(rslt);
    return rc;
}

// ---- The benchmarks ----

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        cmpitest::Broker& b = benchfloor::floor_broker(floor_enum, nullptr);
        g_port_class = b.schema().find(kFCPort);
        return &b;
    }();
    return *made;
}

void finish(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_ports));
    state.counters["ports"] = static_cast<double>(g_ports);
}

void BM_FCPortEnumInstances(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate(providertest::kProvider, request);
        if (outcome.instances.size() != g_ports) {
            state.SkipWithError("not every port");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

void BM_FCPortEnumInstanceNames(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate_names(providertest::kProvider, request);
        if (outcome.paths.size() != g_ports) {
            state.SkipWithError("not every port");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

// The unified API's calls an instance makes, per port of the list.
void BM_LibraryCallsPerPort(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    // The first request waits for the provider's first inventory.
    broker().enumerate_names(providertest::kProvider, {broker().path(kFCPort)});
    for (auto _ : state) {
        for (const FCPortListEntry& entry : g_FCPortList) {
            MORIX_SDMDevice* device = entry.pDevice;
            benchmark::DoNotOptimize(MORIX_CheckWennaPersonalityChangeOption(device));
            char* text = nullptr;
            std::uint32_t length = 0;
            MORIX_GetFwPreloadTablesVersion(device, &text, &length);
            MORIX_FreeMem(text);
            struct {
                HBAParamsInfo info;
                std::uint8_t spare[HBA_PARAMS_INFO_BUFFER_SIZE - sizeof(HBAParamsInfo)];
            } record{};
            std::uint8_t work[96] = {};
            MORIX_GetHBAParamsInfo(device, &record.info, work, 1);
            MORIX_GetBootDeviceInfo(device, &record.info, 1);
            std::uint8_t byte = 0, configured = 0, status = 0, negotiated = 0;
            const int chip_type = GetYDQType(device);
            if (chip_type == 21 || chip_type == 24) MORIX_GetPersonalityType(device, &byte);
            std::uint32_t option = 0;
            MORIX_FCGetFECSupportInfo(device, &option);
            MORIX_IsMezzAdapter(device, &byte);
            char reason[64];
            MORIX_FCGetBBCSupportInfoEx(device, &byte, &configured, &status, &negotiated, reason, sizeof reason);
            std::uint32_t vlan = 0;
            MORIX_GetFCFPrimVLANConfig(device, &vlan, &byte);
            MORIX_FCIsConfigureToBootFromSAN(device, &byte);
            MORIX_FCoEGeneralInfo info{};
            MORIX_GetFCoEGeneralInfo(device, &info);
            benchmark::DoNotOptimize(record);
        }
    }
    finish(state);
}

void BM_BrokerFloorEnumInstances(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate("Floor", request);
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

// One host size in a process of its own: the provider and the library are
// the process's.
int run_for(std::size_t ports, int argc, char** argv) {
    g_ports = ports;
    brenik::timeseam::enable_virtual();
    if (const std::string failure = brenik::testing::snia::mount_fixture_copy(); !failure.empty()) {
        std::fprintf(stderr, "bench_provider_enum: %s (run it through cmake/ctest-launcher)\n", failure.c_str());
        return 1;
    }
    bktest::use_host(bktest::inventory_host(ports, 0, 0));
    bksim::reset_state();
    const std::string suffix = "/ports:" + std::to_string(ports);
    benchmark::RegisterBenchmark(("BM_FCPortEnumInstances" + suffix).c_str(), BM_FCPortEnumInstances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_FCPortEnumInstanceNames" + suffix).c_str(), BM_FCPortEnumInstanceNames)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_LibraryCallsPerPort" + suffix).c_str(), BM_LibraryCallsPerPort)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_BrokerFloorEnumInstances" + suffix).c_str(), BM_BrokerFloorEnumInstances)
        ->Unit(benchmark::kMicrosecond);
    return run_registered(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // The provider's log, settings and the simulated host's state stay out
    // of the host's folders.
    if (!use_private_root()) return 1;
    for (const std::size_t ports : {std::size_t{16}, std::size_t{1024}}) {
        const bool ran = run_in_child([&] {
            // Unloaded here, while this thread's state in the simulated
            // host still lives (the exit would unload it after).
            const int status = run_for(ports, argc, argv);
            broker().unload(providertest::kProvider);
            return status;
        });
        if (!ran) return 1;
    }
    return 0;
}
